/*
 * Checks a question bank from outside the editor, given as its section tree and its store lines,
 * and reports the first problem as one line of English, or an empty string. The settings lines are
 * checked first, then the tree's ids against the id counter, then duplicate blocks, so this order
 * decides which problem is reported.
 */
#include "store/bankcheck.h"

#include "store/cp1251.h"
#include "store/linelist.h"
#include "store/number.h"
#include "store/sectiontree.h"

#include <QHash>

#include <optional>

namespace kv {

namespace {

// Decodes the raw CP1251 bytes and puts them in quotes for the message.
QString shown(QByteArrayView line)
{
    return QLatin1Char('"') + cp1251::decode(line) + QLatin1Char('"');
}

QString lineAt(qsizetype index)
{
    return QStringLiteral("line %1: ").arg(index + 1);
}

// The node's path of names from its subject down, as the tool names nodes.
QString pathOf(const SectionNode *node)
{
    // Walks up through the parents and puts each name in front, so a section "Algebra" under the
    // subject "Maths" gives "Maths/Algebra".
    QString path;
    for (; node; node = node->Parent())
        path = path.isEmpty() ? cp1251::decode(node->text())
                              : cp1251::decode(node->text()) + QLatin1Char('/') + path;
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// A whole number as the store's settings lines hold it (blanks before it and a sign allowed).
std::optional<int> number(QByteArrayView text)
{
    // toInteger throws ConvertError on text it cannot read, and that becomes an empty result.
    try {
        return toInteger(text);
    } catch (const ConvertError &) {
        return std::nullopt;
    }
}

// The editor's time box: two digits or blanks for the hours, ".", the same for the minutes,
// ".", two digits for the seconds.
bool isEditorTime(QByteArrayView text)
{
    // Only the shape is checked, not the ranges: " 0.25.00" passes, while "00.25.0 " fails because
    // the seconds must both be digits.
    if (text.size() != 8 || text[2] != '.' || text[5] != '.')
        return false;
    for (int i : { 0, 1, 3, 4 }) {
        if (text[i] != ' ' && (text[i] < '0' || text[i] > '9'))
            return false;
    }
    for (int i : { 6, 7 }) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// An id as the editor hands them out: 10, 20, 30, ... written plainly.
std::optional<int> sectionId(const QByteArray &id)
{
    const std::optional<int> value = number(id);
    // The text must round-trip through QByteArray::number: "010" or " 10" fail, as do "15" (not a
    // multiple of 10) and "0" (below 10).
    if (!value || *value < 10 || *value % 10 != 0 || QByteArray::number(*value) != id)
        return std::nullopt;
    return value;
}

} // namespace

QString bankProblem(const SectionTree &tree, const LineList &lines)
{
    const QString settings = QStringLiteral(
        "the last three lines must be the settings: the question count (1 to 100), the exam "
        "time (hh.mm.ss, e.g. 00.25.00) and the id counter");
    const qsizetype count = lines.count();
    // A count of 0 or 2 gives "only 0 lines" or "only 2 lines"; a count of 1 uses the singular.
    if (count < 3)
        return (count == 1 ? QStringLiteral("only 1 line: ")
                           : QStringLiteral("only %1 lines: ").arg(count))
            + settings;
    // A block start, a block end or a directive among the last three lines means the settings are
    // missing, so that is reported before any value is read.
    for (qsizetype i = count - 3; i < count; ++i) {
        const QByteArrayView line = lines.at(i);
        if (line.startsWith("*Begin*") || line == "*End" || line.startsWith("#"))
            return lineAt(i) + shown(line) + QStringLiteral(" is not a settings line: ") + settings;
    }
    const QByteArrayView questions = lines.at(count - 3);
    if (const std::optional<int> n = number(questions); !n || *n < 1 || *n > 100)
        return lineAt(count - 3) + QStringLiteral("the question count ") + shown(questions)
            + QStringLiteral(" is not a whole number from 1 to 100 (") + settings
            + QLatin1Char(')');
    const QByteArrayView time = lines.at(count - 2);
    if (!isEditorTime(time))
        return lineAt(count - 2) + QStringLiteral("the exam time ") + shown(time)
            + QStringLiteral(" is not of the form hh.mm.ss, e.g. 00.25.00 (") + settings
            + QLatin1Char(')');
    const QByteArrayView counterLine = lines.at(count - 1);
    const std::optional<int> counter = number(counterLine);
    if (!counter || *counter < 0)
        return lineAt(count - 1) + QStringLiteral("the id counter ") + shown(counterLine)
            + QStringLiteral(" is not a whole number from 0 up (") + settings + QLatin1Char(')');

    // Maps each id to the first node that had it, so that a duplicate can name both nodes.
    QHash<QByteArray, const SectionNode *> ids;
    int largest = 0;
    for (const SectionNode *node = tree.GetFirstNode(); node; node = node->GetNext()) {
        const std::optional<int> id = sectionId(node->id());
        if (!id)
            return QStringLiteral("node %1: the id %2 is not a multiple of 10 from 10 up")
                .arg(pathOf(node), shown(node->id()));
        // value() gives nullptr for an id not seen yet.
        if (const SectionNode *first = ids.value(node->id()))
            return QStringLiteral("node %1: the id %2 is also the id of %3")
                .arg(pathOf(node), shown(node->id()), pathOf(first));
        ids.insert(node->id(), node);
        largest = std::max(largest, *id);
    }
    // A counter equal to the largest id is allowed; only a lower one would hand out ids already in
    // use.
    if (*counter < largest)
        return lineAt(count - 1)
            + QStringLiteral("the id counter %1 is below the largest id in the tree, %2: new "
                             "sections would take ids already in use")
                  .arg(*counter)
                  .arg(largest);

    QHash<QByteArray, qsizetype> blocks;
    // The three settings lines are left out; a block's id is the text after the seven characters
    // of "*Begin*", and the index of its first line is kept for the message.
    for (qsizetype i = 0; i < count - 3; ++i) {
        const QByteArrayView line = lines.at(i);
        if (!line.startsWith("*Begin*"))
            continue;
        const QByteArray id = line.sliced(7).toByteArray();
        if (const auto first = blocks.constFind(id); first != blocks.constEnd())
            return lineAt(i)
                + QStringLiteral("a second block for the id %1 (the first begins "
                                 "at line %2)")
                      .arg(shown(id))
                      .arg(*first + 1);
        blocks.insert(id, i);
    }
    return {};
}

} // namespace kv
