#pragma once

#include "store/linelist.h"

#include <QByteArray>
#include <QString>

namespace kv {

class SectionTree;

inline constexpr const char *kStoreFileName = "qovrad.dat";
inline constexpr const char *kTreeFileName = "qovraz.dat";

QString storePathIn(const QString &dir);
QString treePathIn(const QString &dir);

// The whole file's bytes, opened for reading only (a bank that the account may only
// read is read normally). A file that can't be opened gives no bytes.
QByteArray Loadbuf(const QString &path);

// Loadbuf, Untransform and split. Throws StoreDamagedError when the signature is missing
// or the file could not be read.
LineList readStore(const QString &path);

// The password lines, as the main window takes them out: the line after the first
// "#Pass" (any case) is the password; then the first line equal to "#Pass" and the first
// line equal to the password (both ignoring case) are removed. Empty when there is no
// "#Pass". Throws ListIndexError when "#Pass" is the last line.
QByteArray takePassword(LineList &lines);

// The bank-wide settings that the editor saves around the section blocks.
struct BankSettings
{
    bool control = false;       // "#Control": the bank is a control work
    bool allowReview = false;   // "#AllowQ"
    QByteArray password;        // "#Pass" and the line after it, when not empty
    QByteArray questionCount = "15";
    QByteArray time = "00.25.00";
    QByteArray idCounter = "0";
};

// The directive lines, the blocks and the trailer in the order the store keeps them.
LineList composeStore(const LineList &blocks, const BankSettings &settings);

// Signature followed by the scrambled joined text: the file's exact bytes.
QByteArray encodeStore(const LineList &lines);

// Writes the tree file, then the store file. Each is replaced only once its new content
// is complete; a failure throws (StreamError for the tree, Error for the store) and
// leaves the files not yet written as they were.
void writeBank(const QString &dir, const SectionTree &tree, const LineList &storeLines);

} // namespace kv
