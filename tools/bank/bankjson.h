#pragma once

#include "store/errors.h"
#include "store/linelist.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

namespace kv {

class SectionTree;

namespace bank {

// A refusal of the tool: the message names the file, node or line and the problem.
class BankError : public Error
{
public:
    using Error::Error;
};

// Deeper trees are refused on export and on import: the bank's own bound.
using kv::kMaxTreeDepth;

// {"tree": [NODE...], "lines": [TEXT...]}, texts decoded from Windows-1251.
QJsonDocument toJson(const SectionTree &tree, const LineList &lines);

// The tree and the lines of a JSON bank. Everything is checked before anything is
// returned: throws BankError naming the node (its path of names) or line (from 1).
void fromJson(const QByteArray &json, SectionTree &tree, LineList &lines);

// Reads the tree file and the store file of `dir` (both of one save); throws BankError naming
// the file. Returns the stamp of what was read.
BankStamp readBank(const QString &dir, SectionTree &tree, LineList &lines);

// writeBank (both files change together or not at all) over the files stamped `read`; throws
// BankError naming the file, or the folder when another program changed the bank since.
void writeBankWhole(
    const QString &dir, const SectionTree &tree, const LineList &lines, const BankStamp &read);

// $KORVANELITH_DATA_DIR when set, else the generic data location + "/korvanelith".
QString defaultDataDirectory();

} // namespace bank
} // namespace kv
