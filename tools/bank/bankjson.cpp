#include "bankjson.h"

#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <vector>

namespace kv::bank {

namespace {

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
    if (depth > kMaxTreeDepth)
        refuse(QStringLiteral("the tree is nested deeper than %1 levels").arg(kMaxTreeDepth));
    QJsonArray children;
    for (int i = 0; i < node.childCount(); ++i)
        children.append(nodeToJson(*node.child(i), depth + 1));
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

// Where a node stands, for messages: its names from the top and its place in the JSON.
struct NodePlace
{
    QStringList names;
    QString pointer;

    QString describe() const
    {
        return QStringLiteral("node %1 (%2)").arg(quoted(names.join(QLatin1Char('/'))), pointer);
    }
};

// One node of the JSON, checked and converted, before it goes into a tree.
struct NodeValues
{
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
    QJsonArray children;
};

QByteArray encodeText(const QJsonValue &value, const QString &key, const NodePlace &place)
{
    if (!value.isString())
        refuse(place.describe() + QStringLiteral(": \"%1\" is not a string").arg(key));
    std::optional<QByteArray> bytes = cp1251::encode(value.toString());
    if (!bytes)
        refuse(place.describe()
            + QStringLiteral(": \"%1\" has characters that Windows-1251 cannot hold").arg(key));
    return *bytes;
}

qint64 integer(const QJsonValue &value, const QString &key, const NodePlace &place, qint64 lowest,
    qint64 highest)
{
    const double d = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || d != std::floor(d) || d < double(lowest) || d > double(highest))
        refuse(place.describe()
            + QStringLiteral(": \"%1\" is not an integer from %2 to %3")
                  .arg(key)
                  .arg(lowest)
                  .arg(highest));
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
            v.checkboxType = integer(field, key, place, 0, 255);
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

// Reads one list of siblings under `parent` (none: the top level). The fields are set in the
// order the tree file's reader sets them, so the tree is what the program would load.
void readSiblings(
    const QJsonArray &array, SectionTree &tree, SectionNode *parent, const NodePlace &parentPlace)
{
    std::vector<NodeValues> values;
    std::vector<NodePlace> places;
    values.reserve(size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        NodePlace place;
        place.names = parentPlace.names;
        place.pointer = parentPlace.pointer
            + (parent ? QStringLiteral(".children[%1]") : QStringLiteral("[%1]")).arg(i);
        // Named before its fields are read, so that errors in them name it.
        const QJsonValue text = array.at(i).toObject().value(QLatin1String("text"));
        place.names.append(text.isString() ? text.toString() : QStringLiteral("#%1").arg(i + 1));
        values.push_back(readNode(array.at(i), place));
        places.push_back(std::move(place));
    }

    // A checked radio button clears the siblings before it; working that out first keeps a
    // long list of radio siblings linear.
    std::vector<bool> checked(values.size());
    bool radioAfter = false;
    for (size_t i = values.size(); i-- > 0;) {
        checked[i] = values[i].checked && !radioAfter;
        if (values[i].checked && values[i].checkboxType == SectionNode::RadioButton)
            radioAfter = true;
    }

    for (size_t i = 0; i < values.size(); ++i) {
        const NodeValues &v = values[i];
        SectionNode *node = tree.AddChild(parent, v.text);
        node->setId(v.id);
        node->setMarks(v.marks);
        node->setImageIndex(qint32(v.imageIndex));
        node->setSelectedIndex(qint32(v.selectedIndex));
        node->setStateIndex(qint32(v.stateIndex));
        node->setOverlayIndex(qint32(v.overlayIndex));
        node->setData(qint32(v.data));
        node->setCheckboxType(quint8(v.checkboxType));
        node->setChecked(checked[i]);
        node->setGrayed(v.grayed);
        readSiblings(v.children, tree, node, places[i]);
    }
}

LineList readLines(const QJsonArray &array)
{
    std::vector<QByteArray> lines;
    lines.reserve(size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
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
        if (bytes->contains('\0'))
            refuse(where + QStringLiteral(": holds a zero byte"));
        lines.push_back(std::move(*bytes));
    }
    return LineList::fromVector(lines);
}

QString describeFile(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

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
    if (!doc.isObject())
        refuse(QStringLiteral("the JSON is not an object {\"tree\": [...], \"lines\": [...]}"));
    const QJsonObject top = doc.object();
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != u"tree" && it.key() != u"lines")
            refuse(QStringLiteral("unknown key %1 at the top level").arg(quoted(it.key())));
    }
    for (const char *key : { "tree", "lines" }) {
        if (!top.value(QLatin1String(key)).isArray())
            refuse(QStringLiteral("\"%1\" is missing or not an array").arg(QLatin1String(key)));
    }

    // Built aside, so that a refusal leaves the caller's tree and lines as they were.
    SectionTree built;
    readSiblings(top.value(QLatin1String("tree")).toArray(), built, nullptr,
        NodePlace { {}, QStringLiteral("tree") });
    lines = readLines(top.value(QLatin1String("lines")).toArray());
    tree.Assign(built);
}

void readBank(const QString &dir, SectionTree &tree, LineList &lines)
{
    if (!QFileInfo(dir).isDir())
        refuse(describeFile(dir) + QStringLiteral(": no such directory"));

    const QString treePath = treePathIn(dir);
    const QString storePath = storePathIn(dir);
    for (const QString &path : { treePath, storePath }) {
        QFile file(path);
        if (!file.exists())
            refuse(describeFile(path) + QStringLiteral(": no such file"));
        if (!file.open(QIODevice::ReadOnly))
            refuse(describeFile(path) + QStringLiteral(": cannot open: ") + file.errorString());
    }

    try {
        tree.LoadFromFile(treePath);
    } catch (const StreamError &e) {
        refuse(describeFile(treePath) + QStringLiteral(": ") + QString::fromStdString(e.what())
            + QStringLiteral(" (the tree file is truncated or damaged)"));
    }

    QByteArray buffer = Loadbuf(storePath);
    if (!Untransform(buffer))
        refuse(describeFile(storePath)
            + QStringLiteral(": damaged or not a question store (its signature is missing)"));
    lines = LineList::split(std::move(buffer));
}

void writeBankWhole(const QString &dir, const SectionTree &tree, const LineList &lines)
{
    if (!QDir().mkpath(dir))
        refuse(describeFile(dir) + QStringLiteral(": cannot create the directory"));
    const QString treePath = treePathIn(dir);
    QFile oldTree(treePath);
    const bool hadTree = oldTree.exists();
    QByteArray oldTreeBytes;
    if (hadTree) {
        if (!oldTree.open(QIODevice::ReadOnly))
            refuse(
                describeFile(treePath) + QStringLiteral(": cannot open: ") + oldTree.errorString());
        oldTreeBytes = oldTree.readAll();
        oldTree.close();
    }

    try {
        writeBank(dir, tree, lines);
    } catch (const StreamError &e) {
        // The tree file failed: nothing was written.
        refuse(describeFile(treePath) + QStringLiteral(": ") + QString::fromStdString(e.what()));
    } catch (const Error &e) {
        // The store failed after the tree was replaced: put the old tree back.
        if (hadTree) {
            QSaveFile back(treePath);
            if (back.open(QIODevice::WriteOnly)) {
                back.write(oldTreeBytes);
                back.commit();
            }
        } else {
            QFile::remove(treePath);
        }
        refuse(describeFile(storePathIn(dir)) + QStringLiteral(": ")
            + QString::fromStdString(e.what()));
    }
}

QString defaultDataDirectory()
{
    const QByteArray fromEnv = qgetenv("KORVANELITH_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("korvanelith"));
}

} // namespace kv::bank
