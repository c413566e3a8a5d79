/*
 * Checks a bank before it is saved. It walks the tree's nodes in order and looks up each node's
 * block to count its questions. It warns about sections that need questions and have none, and
 * about the first empty cell of each question row. A separate pass over the open grid reports rows
 * that hold answers under an empty question, since questionLines() drops those rows.
 */
#include "editor/session/savecheck.h"

#include "editor/session/questgrid.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"

namespace kv {

namespace {

QString nodeName(const SectionNode &node)
{
    const QString name = cp1251::decode(node.text());
    // A node without text gets a placeholder name, so a message never shows empty quotes.
    return name.isEmpty() ? QStringLiteral("(без имени)") : name;
}

// How many questions the block holds: the question lines of whole and partial rows.
qsizetype questionCount(const BlockStore::Range &range)
{
    if (!range.found())
        return 0;
    // Rounds up: 12 question lines make 3 questions, the third with only two lines.
    return (range.count() + QuestGrid::Columns - 1) / QuestGrid::Columns;
}

} // namespace

int questionsIn(const BlockStore &lines, QByteArrayView id)
{
    return int(questionCount(lines.find(id)));
}

std::vector<SaveWarning> saveWarnings(
    const SectionTree &tree, const BlockStore &lines, bool control)
{
    std::vector<SaveWarning> warnings;
    bool anyTickedQuestions = false;
    for (SectionNode *n = tree.GetFirstNode(); n; n = n->GetNext()) {
        const BlockStore::Range range = lines.find(n->id());
        const qsizetype questions = questionCount(range);
        // In control mode the work has questions when any ticked node, heading or not, holds at
        // least one.
        if (control && n->checked())
            anyTickedQuestions = anyTickedQuestions || questions > 0;
        // A ticked subject with sections is a heading: its sections carry the questions.
        const bool ticked = control && n->checked() && !n->GetFirstChild();
        const bool inUse = !control && n->hasMark("Work");
        if (questions == 0 && (ticked || inUse)) {
            warnings.push_back({ n->id(), 0, 0,
                (ticked ? QStringLiteral("Раздел «%1» отмечен для контрольной, но в нём нет "
                                         "вопросов.")
                        : QStringLiteral("Раздел «%1» используется в игре, но в нём нет "
                                         "вопросов."))
                    .arg(nodeName(*n)) });
        }
        for (qsizetype q = 0; q < questions; ++q) {
            const qsizetype first = range.first + q * QuestGrid::Columns;
            for (int c = 0; c < QuestGrid::Columns; ++c) {
                const qsizetype at = first + c;
                // A cell past the block's end counts as empty, which is how a short last row gets
                // reported.
                if (at < range.end && !lines.at(at).isEmpty())
                    continue;
                const QString what = c == 0
                    ? QStringLiteral("нет текста вопроса")
                    : QStringLiteral("пустой ответ (столбец %1)").arg(c + 1);
                warnings.push_back({ n->id(), int(q) + 1, c,
                    QStringLiteral("Раздел «%1», строка %2: %3.")
                        .arg(nodeName(*n), QString::number(q + 1), what) });
                // Only the first empty cell of a row is reported.
                break;
            }
        }
    }
    if (control && !anyTickedQuestions) {
        // The bank-wide warning goes first, with an empty id.
        warnings.insert(warnings.begin(),
            { QByteArray(), 0, 0,
                QStringLiteral("Контрольная работа: не отмечен ни один раздел с вопросами, "
                               "ученики увидят: «В выбранных разделах нет вопросов».") });
    }
    return warnings;
}

std::vector<SaveWarning> droppedRowWarnings(const QuestGrid &grid, const SectionNode &node)
{
    std::vector<SaveWarning> dropped;
    for (int r = 1; r < grid.gridRowCount(); ++r) {
        // The bytes are tested rather than the text, so a question cell holding unencodable text
        // counts as filled, just as it does for questionLines().
        if (!grid.cellBytes(0, r).isEmpty())
            continue;
        for (int c = 1; c < QuestGrid::Columns; ++c) {
            if (grid.cellText(c, r).isEmpty())
                continue;
            // The warning points at column 0, the question cell that needs filling.
            dropped.push_back({ node.id(), r, 0,
                QStringLiteral("Раздел «%1», строка %2: есть ответы, но нет вопроса, "
                               "строка не сохранится.")
                    .arg(nodeName(node), QString::number(r)) });
            break;
        }
    }
    return dropped;
}

} // namespace kv
