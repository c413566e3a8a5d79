#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// Windows-1251, the single-byte code page of every text the bank holds.
namespace kv::cp1251 {

// Each byte through the table built once from Qt's codec: the program's one Windows-1251
// table, fast enough for a file of any size line by line.
QString decode(QByteArrayView bytes);
// The same, appended to `out` (no string of its own is made).
void decodeAppend(QByteArrayView bytes, QString &out);

// True when the code page has a place for the UTF-16 unit.
bool holds(QChar c);

// The bytes of the text, or nothing when a character has no place in the code page.
std::optional<QByteArray> encode(const QString &text);

// Lower-case fold of every byte, built from the codec itself (decode, lower, encode).
const std::array<unsigned char, 256> &foldTable();

// Whole-text comparison that ignores letter case, Cyrillic included.
bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b);

} // namespace kv::cp1251
