/*
 * Converts a bank, a SectionTree and a LineList, to and from a JSON document, and reads and writes
 * a bank directory, turning every failure into a BankError whose message names the file, node or
 * line. Export walks the tree recursively with nodeToJson. Import first parses the JSON, then
 * rejects duplicate keys and a wrong top-level shape, then readSiblings reads and checks each
 * level with readNode, building a scratch tree and keeping a chain of NodePlace links so that
 * messages can name the node. Only when everything has passed are the caller's lines and tree
 * replaced. readBank and writeBankWhole wrap the store's file functions and translate their
 * exceptions.
 */
#include "bankjson.h"

#include "store/cp1251.h"
#include "store/diskfile.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace kv::bank {

namespace {

// Every check in this file throws through here; [[noreturn]] lets callers skip any value after a
// refusal.
[[noreturn]] void refuse(const QString &message)
{
    throw BankError(message.toStdString());
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// --- export --------------------------------------------------------------------------

QJsonObject nodeToJson(const SectionNode &node, int depth)
{
    // Depth is 1 for a top-level node, so a tree of exactly kMaxTreeDepth levels passes and one
    // level more is refused, which also bounds this recursion.
    if (depth > kMaxTreeDepth)
        refuse(QStringLiteral("the tree is nested deeper than %1 levels").arg(kMaxTreeDepth));
    QJsonArray children;
    for (int i = 0; i < node.childCount(); ++i)
        children.append(nodeToJson(*node.child(i), depth + 1));
    // The three texts are decoded from Windows-1251 into JSON strings; checkboxType goes out as a
    // plain integer.
    return QJsonObject {
        { "text", cp1251::decode(node.text()) },
        { "id", cp1251::decode(node.id()) },
        { "marks", cp1251::decode(node.marks()) },
        { "checkboxType", int(node.checkboxType()) },
        { "checked", node.checked() },
        { "grayed", node.grayed() },
        { "imageIndex", node.imageIndex() },
        { "selectedIndex", node.selectedIndex() },
        { "stateIndex", node.stateIndex() },
        { "overlayIndex", node.overlayIndex() },
        { "data", node.data() },
        { "children", children },
    };
}

// --- import --------------------------------------------------------------------------

// Where a node stands, for messages: a link to its parent's place and the node's own JSON.
// Its names from the top and its JSON path are put together only when a message needs them,
// so that a deep tree costs no more than its input.
struct NodePlace
{
    // Points at the caller's NodePlace on the stack of readSiblings, so a place is valid only
    // while that call runs.
    const NodePlace *parent = nullptr; // none: the top of the tree, not a node
    QJsonValue node;
    // Position among its siblings, from 0.
    qsizetype index = -1;

    // Collects places from this one up to, but not counting, the top sentinel, then walks them
    // from the top down. A node with no string "text" is named by its 1-based position. Example:
    // the second child (index 1) of a top node "A", itself named "B", gives: node "A/B"
    // (tree[0].children[1]).
    QString describe() const
    {
        std::vector<const NodePlace *> chain;
        for (const NodePlace *p = this; p && p->parent; p = p->parent)
            chain.push_back(p);
        QStringList names;
        QString pointer = QStringLiteral("tree");
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const NodePlace *p = *it;
            const QJsonValue text = p->node.toObject().value(QLatin1String("text"));
            names.append(
                text.isString() ? text.toString() : QStringLiteral("#%1").arg(p->index + 1));
            pointer
                += (p->parent->parent ? QStringLiteral(".children[%1]") : QStringLiteral("[%1]"))
                       .arg(p->index);
        }
        return QStringLiteral("node %1 (%2)").arg(quoted(names.join(QLatin1Char('/'))), pointer);
    }
};

// One node of the JSON, checked and converted, before it goes into a tree.
struct NodeValues
{
    // text, id and marks hold Windows-1251 bytes, already encoded.
    QByteArray text;
    QByteArray id;
    QByteArray marks;
    // A new node's values.
    qint64 checkboxType = SectionNode::NoCheckbox;
    bool checked = false;
    bool grayed = false;
    qint64 imageIndex = 0;
    qint64 selectedIndex = 0;
    qint64 stateIndex = -1;
    qint64 overlayIndex = -1;
    qint64 data = 0;
    // Kept as raw JSON and read at the next level by readSiblings.
    QJsonArray children;
};

QByteArray encodeText(const QJsonValue &value, const QString &key, const NodePlace &place)
{
    if (!value.isString())
        refuse(place.describe() + QStringLiteral(": \"%1\" is not a string").arg(key));
    // A string with a character outside Windows-1251 is refused rather than replaced.
    std::optional<QByteArray> bytes = cp1251::encode(value.toString());
    if (!bytes)
        refuse(place.describe()
            + QStringLiteral(": \"%1\" has characters that Windows-1251 cannot hold").arg(key));
    return *bytes;
}

qint64 integer(const QJsonValue &value, const QString &key, const NodePlace &place, qint64 lowest,
    qint64 highest)
{
    // NaN is the fallback for non-numbers, but isDouble rejects those anyway; floor rejects
    // fractions and the bounds are compared as doubles. Example: 2.5 is refused, 3.0 gives 3, and
    // 1e10 is above the int32 bound.
    const double d = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || d != std::floor(d) || d < double(lowest) || d > double(highest))
        refuse(place.describe()
            + QStringLiteral(": \"%1\" is not an integer from %2 to %3")
                  .arg(key)
                  .arg(lowest)
                  .arg(highest));
    // The value is a whole number within bounds, so the conversion is exact.
    return qint64(d);
}

bool flag(const QJsonValue &value, const QString &key, const NodePlace &place)
{
    if (!value.isBool())
        refuse(place.describe() + QStringLiteral(": \"%1\" is not true or false").arg(key));
    return value.toBool();
}

NodeValues readNode(const QJsonValue &value, const NodePlace &place)
{
    if (!value.isObject())
        refuse(place.describe() + QStringLiteral(": not an object"));
    constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();
    constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
    const QJsonObject object = value.toObject();
    NodeValues v;
    // Every key present is examined, so an unknown key is caught; a missing key leaves the
    // NodeValues default.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue field = it.value();
        if (key == u"text") {
            v.text = encodeText(field, key, place);
            // The tree file keeps a name's length in one byte.
            if (v.text.size() > 255)
                refuse(place.describe() + QStringLiteral(": \"text\" is longer than 255 bytes"));
        } else if (key == u"id") {
            v.id = encodeText(field, key, place);
        } else if (key == u"marks") {
            v.marks = encodeText(field, key, place);
        } else if (key == u"checkboxType") {
            // checkboxType must lie between the enum values NoCheckbox and RadioButton.
            v.checkboxType
                = integer(field, key, place, SectionNode::NoCheckbox, SectionNode::RadioButton);
        } else if (key == u"checked") {
            v.checked = flag(field, key, place);
        } else if (key == u"grayed") {
            v.grayed = flag(field, key, place);
        } else if (key == u"imageIndex") {
            v.imageIndex = integer(field, key, place, kInt32Min, kInt32Max);
        } else if (key == u"selectedIndex") {
            v.selectedIndex = integer(field, key, place, kInt32Min, kInt32Max);
        } else if (key == u"stateIndex") {
            v.stateIndex = integer(field, key, place, kInt32Min, kInt32Max);
        } else if (key == u"overlayIndex") {
            v.overlayIndex = integer(field, key, place, kInt32Min, kInt32Max);
        } else if (key == u"data") {
            v.data = integer(field, key, place, kInt32Min, kInt32Max);
        } else if (key == u"children") {
            if (!field.isArray())
                refuse(place.describe() + QStringLiteral(": \"children\" is not an array"));
            v.children = field.toArray();
        } else {
            // A misspelt key would otherwise quietly give the default.
            refuse(place.describe() + QStringLiteral(": unknown key %1").arg(quoted(key)));
        }
    }
    return v;
}

// Reads one list of siblings under `parent` (none: the top level), at `depth` (1: the top).
// The fields are set in the order the tree file's reader sets them, so the tree is what the
// program would load.
void readSiblings(const QJsonArray &array, SectionTree &tree, SectionNode *parent,
    const NodePlace &parentPlace, int depth)
{
    // All siblings of this level are read and checked before any is added, because the radio pass
    // below needs the whole list.
    std::vector<NodeValues> values;
    values.reserve(size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        const NodePlace place { &parentPlace, array.at(i), i };
        // As export: a deeper tree could not be written out again.
        if (depth > kMaxTreeDepth)
            refuse(place.describe()
                + QStringLiteral(": the tree is nested deeper than %1 levels").arg(kMaxTreeDepth));
        values.push_back(readNode(array.at(i), place));
    }

    // A checked radio button clears the siblings before it; working that out first keeps a
    // long list of radio siblings linear.
    std::vector<bool> checked(values.size());
    // Scans from the end: once a checked radio button is seen, every earlier sibling, of any
    // checkbox type, loses its check. Example: three checked radio siblings leave only the last
    // one checked.
    bool radioAfter = false;
    for (size_t i = values.size(); i-- > 0;) {
        checked[i] = values[i].checked && !radioAfter;
        if (values[i].checked && values[i].checkboxType == SectionNode::RadioButton)
            radioAfter = true;
    }

    for (size_t i = 0; i < values.size(); ++i) {
        const NodeValues &v = values[i];
        // AddChild appends, so nodes keep the array's order.
        SectionNode *node = tree.AddChild(parent, v.text);
        node->setId(v.id);
        node->setMarks(v.marks);
        node->setImageIndex(qint32(v.imageIndex));
        node->setSelectedIndex(qint32(v.selectedIndex));
        node->setStateIndex(qint32(v.stateIndex));
        node->setOverlayIndex(qint32(v.overlayIndex));
        node->setData(qint32(v.data));
        node->setCheckboxType(quint8(v.checkboxType));
        // The check comes from the precomputed list, not from v.checked.
        node->setChecked(checked[i]);
        node->setGrayed(v.grayed);
        // The place is rebuilt for the child level; that call checks depth + 1 against
        // kMaxTreeDepth before reading anything.
        const NodePlace place { &parentPlace, array.at(qsizetype(i)), qsizetype(i) };
        readSiblings(v.children, tree, node, place, depth + 1);
    }
}

LineList readLines(const QJsonArray &array)
{
    std::vector<QByteArray> lines;
    lines.reserve(size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Messages number lines from 1.
        const QString where = QStringLiteral("line %1").arg(i + 1);
        const QJsonValue value = array.at(i);
        if (!value.isString())
            refuse(where + QStringLiteral(": not a string"));
        std::optional<QByteArray> bytes = cp1251::encode(value.toString());
        if (!bytes)
            refuse(where + QStringLiteral(": has characters that Windows-1251 cannot hold"));
        // The store has no escaping: these would split or end the line.
        if (bytes->contains('\r') || bytes->contains('\n'))
            refuse(where + QStringLiteral(": holds a line break (CR or LF)"));
        // A zero byte is refused as well as CR and LF.
        if (bytes->contains('\0'))
            refuse(where + QStringLiteral(": holds a zero byte"));
        lines.push_back(std::move(*bytes));
    }
    return LineList::fromVector(lines);
}

// QJsonDocument keeps the last of two equal keys without a word; they are refused like
// unknown keys. Runs over JSON that has parsed already, so only brackets, commas and strings
// need looking at, and it keeps the keys of the objects still open and no more.
void refuseDuplicateKeys(const QByteArray &json)
{
    // The stack holds a key set for each open object and nullopt for each open array, so memory
    // grows with nesting, not with the size of the document.
    std::vector<std::optional<QSet<QByteArray>>> open; // one per bracket; arrays hold none
    // True right after '{' or after a ',' inside an object: the next string is then a key. It is
    // cleared once the key is taken, so value strings are never recorded.
    bool keyNext = false;
    const qsizetype size = json.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Strings are jumped over whole, so brackets, commas and quotes inside them are never
        // taken as structure.
        switch (json[i]) {
        case '{':
            open.emplace_back(QSet<QByteArray>());
            keyNext = true;
            break;
        case '[':
            open.emplace_back(std::nullopt);
            keyNext = false;
            break;
        case '}':
        case ']':
            if (!open.empty())
                open.pop_back();
            keyNext = false;
            break;
        case ',':
            keyNext = !open.empty() && open.back().has_value();
            break;
        case '"': {
            qsizetype end = i + 1;
            bool escaped = false;
            while (end < size && json[end] != '"') {
                // A backslash skips the byte after it, so \" does not end the string.
                if (json[end] == '\\') {
                    escaped = true;
                    ++end;
                }
                ++end;
            }
            if (keyNext && !open.empty() && open.back()) {
                // Without escapes the raw bytes are the key; with escapes the string is wrapped in
                // an array and decoded by QJsonDocument, so two spellings of one key compare
                // equal.
                QByteArray key = json.mid(i + 1, end - i - 1);
                if (escaped) // "te\u0078t" is "text"
                    key = QJsonDocument::fromJson("[" + json.mid(i, end - i + 1) + "]")
                              .array()
                              .at(0)
                              .toString()
                              .toUtf8();
                if (open.back()->contains(key))
                    refuse(QStringLiteral("duplicate key %1 at byte %2")
                               .arg(quoted(QString::fromUtf8(key)))
                               .arg(i));
                open.back()->insert(key);
                keyNext = false;
            }
            // i rests on the closing quote, and the loop's ++i moves past it.
            i = end;
            break;
        }
        default:
            break;
        }
    }
}

QString describeFile(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// Top-level nodes start at depth 1, the same count import uses.
QJsonDocument toJson(const SectionTree &tree, const LineList &lines)
{
    QJsonArray nodes;
    for (int i = 0; i < tree.topLevelCount(); ++i)
        nodes.append(nodeToJson(*tree.topLevel(i), 1));
    QJsonArray texts;
    for (qsizetype i = 0; i < lines.count(); ++i)
        texts.append(cp1251::decode(lines.at(i)));
    return QJsonDocument(QJsonObject { { "tree", nodes }, { "lines", texts } });
}

void fromJson(const QByteArray &json, SectionTree &tree, LineList &lines)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("malformed JSON at byte %1: %2")
                   .arg(error.offset)
                   .arg(error.errorString()));
    // Runs only after parsing has succeeded, which the key scan takes for granted.
    refuseDuplicateKeys(json);
    if (!doc.isObject())
        refuse(QStringLiteral("the JSON is not an object {\"tree\": [...], \"lines\": [...]}"));
    const QJsonObject top = doc.object();
    // Only "tree" and "lines" may appear at the top level.
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != u"tree" && it.key() != u"lines")
            refuse(QStringLiteral("unknown key %1 at the top level").arg(quoted(it.key())));
    }
    // Both keys are required and must be arrays, even when empty.
    for (const char *key : { "tree", "lines" }) {
        if (!top.value(QLatin1String(key)).isArray())
            refuse(QStringLiteral("\"%1\" is missing or not an array").arg(QLatin1String(key)));
    }

    // Built aside, so that a refusal leaves the caller's tree and lines as they were.
    SectionTree built;
    // The default place has no parent and marks the top of the tree.
    const NodePlace treeTop {};
    readSiblings(top.value(QLatin1String("tree")).toArray(), built, nullptr, treeTop, 1);
    // The caller's lines are replaced only if readLines returns, and the tree only after the whole
    // tree has been read into built.
    lines = readLines(top.value(QLatin1String("lines")).toArray());
    tree.Assign(built);
}

BankStamp readBank(const QString &dir, SectionTree &tree, LineList &lines)
{
    if (!QFileInfo(dir).isDir())
        refuse(describeFile(dir) + QStringLiteral(": no such directory"));

    // What a killed save left is finished first (or, in a folder this account may only read,
    // read through), so that the export shows one whole bank.
    QStringList setAside;
    // Leftover files that could not be applied are reported on stderr and not refused, so the
    // export still goes ahead.
    finishInterruptedSave(dir, &setAside);
    if (!setAside.isEmpty()) {
        QStringList names;
        for (const QString &path : setAside)
            names << describeFile(path);
        std::fprintf(stderr,
            "korvanelith-bank: %s: a cut save had left files for other bank files than those "
            "there now; they were not applied and are kept as %s\n",
            describeFile(dir).toUtf8().constData(),
            names.join(QStringLiteral(", ")).toUtf8().constData());
    }
    const BankRead read = readBankFiles(dir);
    // Both files must exist and be open before either is parsed.
    for (const BankFileRead *file : { &read.tree, &read.store }) {
        if (!file->exists)
            refuse(describeFile(file->path) + QStringLiteral(": no such file"));
        // Only a regular file: a FIFO would keep the tool waiting for a writer.
        if (!file->opened)
            refuse(describeFile(file->path) + QStringLiteral(": cannot open: ") + file->problem);
    }

    try {
        // A StreamError from parsing becomes a BankError that names the tree file.
        tree.loadFromBytes(read.tree.bytes);
    } catch (const StreamError &e) {
        refuse(describeFile(read.tree.path) + QStringLiteral(": ")
            + QString::fromStdString(e.what())
            + QStringLiteral(" (the tree file is truncated or damaged)"));
    }

    // A copy, because Untransform works in place; it returns false when the signature is missing.
    QByteArray buffer = read.store.bytes;
    if (!Untransform(buffer))
        refuse(describeFile(read.store.path)
            + QStringLiteral(": damaged or not a question store (its signature is missing)"));
    // The stamp returned is what writeBankWhole later checks against the files on disk.
    lines = LineList::split(std::move(buffer));
    return read.stamp;
}

void writeBankWhole(
    const QString &dir, const SectionTree &tree, const LineList &lines, const BankStamp &read)
{
    // mkpath also returns true when the directory already exists.
    if (!QDir().mkpath(dir))
        refuse(describeFile(dir) + QStringLiteral(": cannot create the directory"));
    // catch clauses are tried in order; if either specific exception derives from Error, putting
    // the Error handler first would swallow it.
    try {
        writeBank(dir, tree, lines, read);
    } catch (const BankChangedError &) {
        refuse(describeFile(dir)
            + QStringLiteral(": the bank was changed by another program while this one worked; "
                             "nothing was written, try again"));
    } catch (const StreamError &e) {
        // A StreamError is reported against the tree file, and any other Error against the store
        // file.
        refuse(describeFile(treePathIn(dir)) + QStringLiteral(": ")
            + QString::fromStdString(e.what()));
    } catch (const Error &e) {
        refuse(describeFile(storePathIn(dir)) + QStringLiteral(": ")
            + QString::fromStdString(e.what()));
    }
}

QString defaultDataDirectory()
{
    // A set but empty variable falls back to the standard location; a non-empty value is decoded
    // with the local 8-bit encoding.
    const QByteArray fromEnv = qgetenv("KORVANELITH_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("korvanelith"));
}

} // namespace kv::bank
