/*
 * Moves questions between the section tree and the store's lines. For export, blockStarts indexes
 * the first "*Begin*" line of each id, collect walks the tree, and questionsFrom reads groups of
 * five lines up to "*End". For import, placeInBank runs placeQuestions through LinesBank, which
 * adds tree nodes and queues an empty block for each one. It then splices those blocks in before
 * the three trailing settings lines and inserts each target's question lines before its block's
 * "*End". The last line holds the id counter, which is written back from the bank.
 */
#include "exchange/bankio.h"

#include "exchange/placement.h"
#include "exchange/textlines.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/number.h"
#include "store/sectiontree.h"

#include <QHash>

#include <algorithm>

namespace kv::exchange {

namespace {

constexpr QByteArrayView BeginMark = "*Begin*";

// The first start line of every id, as the store's readers find a block.
QHash<QByteArray, qsizetype> blockStarts(const LineList &lines)
{
    QHash<QByteArray, qsizetype> starts;
    const auto &fold = cp1251::foldTable();
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QByteArrayView l = lines.at(i);
        // A line shorter than the mark cannot start a block, and the check keeps the comparison
        // from reading past the line.
        if (l.size() < BeginMark.size())
            continue;
        bool begins = true;
        for (qsizetype k = 0; k < BeginMark.size() && begins; ++k)
            begins = fold[uchar(l[k])] == fold[uchar(BeginMark[k])];
        if (!begins)
            continue;
        // Ids are compared ignoring letter case, as the whole line is.
        QByteArray id = l.sliced(BeginMark.size()).toByteArray();
        for (char &c : id)
            c = char(fold[uchar(c)]);
        // Only the first start of an id is kept; later lines with the same id are ignored.
        if (!starts.contains(id))
            starts.insert(id, i);
    }
    return starts;
}

// Folds with the same table as blockStarts, so a lookup finds an id whatever letter case its block
// was written in.
QByteArray foldedId(const QByteArray &id)
{
    QByteArray out = id;
    const auto &fold = cp1251::foldTable();
    for (char &c : out)
        c = char(fold[uchar(c)]);
    return out;
}

std::vector<Question> questionsFrom(const LineList &lines, qsizetype start)
{
    std::vector<Question> out;
    // `start` is the "*Begin*" line itself, so reading begins on the line after it.
    qsizetype p = start + 1;
    const auto isEnd = [&](qsizetype i) { return i >= lines.count() || lines.at(i) == "*End"; };
    while (!isEnd(p)) {
        Question q;
        q.text = cp1251::decode(lines.at(p++));
        // A question takes up to five lines: its text, then four answers. A block cut short leaves
        // the remaining answers empty; seven lines give one full question and one with a text and
        // one answer.
        for (int a = 0; a < 4 && !isEnd(p); ++a)
            q.answers[size_t(a)] = cp1251::decode(lines.at(p++));
        out.push_back(std::move(q));
    }
    return out;
}

void collect(const SectionNode *node, const LineList &lines,
    const QHash<QByteArray, qsizetype> &starts, std::vector<ExportSection> &out)
{
    // Depth-first without recursion: a bank may be deep.
    std::vector<const SectionNode *> stack { node };
    while (!stack.empty()) {
        const SectionNode *n = stack.back();
        stack.pop_back();
        // A node with no block adds nothing itself, but its children are still visited.
        const auto start = starts.constFind(foldedId(n->id()));
        if (start != starts.cend()) {
            std::vector<Question> qs = questionsFrom(lines, *start);
            if (!qs.empty())
                out.push_back({ pathOf(n), std::move(qs) });
        }
        // Children are pushed last to first so that the first child is popped first, which gives
        // the same order as recursive pre-order.
        for (int i = n->childCount() - 1; i >= 0; --i)
            stack.push_back(n->child(i));
    }
}

QByteArray encoded(const QString &text)
{
    // Text that Windows-1251 cannot hold becomes an empty line.
    return cp1251::encode(text).value_or(QByteArray());
}

} // namespace

QStringList pathOf(const SectionNode *node)
{
    QStringList path;
    // Walks up through Parent and prepends each name, so the subject comes first.
    for (const SectionNode *n = node; n; n = n->Parent())
        path.prepend(cp1251::decode(n->text()));
    return path;
}

SectionNode *findPath(const SectionTree &tree, const QStringList &path)
{
    SectionNode *found = nullptr;
    for (const QString &name : path) {
        // Names are compared as stored bytes, so a name that cannot be encoded matches no node. An
        // empty path leaves `found` null.
        const std::optional<QByteArray> bytes = cp1251::encode(name);
        if (!bytes)
            return nullptr;
        SectionNode *next = nullptr;
        const int count = found ? found->childCount() : tree.topLevelCount();
        for (int i = 0; i < count && !next; ++i) {
            SectionNode *c = found ? found->child(i) : tree.topLevel(i);
            // An exact byte comparison, so letter case matters here, unlike for block ids.
            if (c->text() == *bytes)
                next = c;
        }
        if (!next)
            return nullptr;
        found = next;
    }
    return found;
}

QStringList splitPath(const QString &text)
{
    QStringList parts = text.split(u'/');
    for (QString &p : parts)
        p = p.trimmed();
    // Drops the empty parts left by "//" or by a slash at either end: " A / B /" gives "A", "B".
    parts.removeAll(QString());
    return parts;
}

std::vector<ExportSection> exportSections(
    const SectionTree &tree, const LineList &lines, const SectionNode *top)
{
    // The index is built once and used for every node visited.
    const QHash<QByteArray, qsizetype> starts = blockStarts(lines);
    std::vector<ExportSection> out;
    if (top) {
        collect(top, lines, starts, out);
    } else {
        for (int i = 0; i < tree.topLevelCount(); ++i)
            collect(tree.topLevel(i), lines, starts, out);
    }
    return out;
}

std::vector<QByteArray> questionLines(const Question &q)
{
    return { encoded(q.text), encoded(q.answers[0]), encoded(q.answers[1]),
        encoded(q.answers[2]), encoded(q.answers[3]) };
}

namespace {

// The bank tool's bank: the tree and the store lines, new blocks kept aside until the end.
class LinesBank : public PlacementBank
{
public:
    // m_starts indexes the lines as given, so a node queued in newBlocks has no block in it.
    LinesBank(SectionTree &tree, const LineList &lines, int idCounter)
        : m_tree(tree)
        , m_lines(lines)
        , m_starts(blockStarts(lines))
        , m_idCounter(idCounter)
        , m_control(lines.contains("#Control"))
    {
    }

    const SectionTree &tree() const override { return m_tree; }
    // Each node made is recorded so that undo can delete it.
    SectionNode *addChild(SectionNode *parent, const QByteArray &name) override
    {
        SectionNode *node = m_tree.AddChild(parent, name);
        m_made.push_back(node);
        return node;
    }
    void nodeMade(SectionNode *node) override
    {
        newBlocks.push_back("*Begin*" + node->id());
        newBlocks.push_back("*End");
    }
    std::vector<Question> questionsOf(const SectionNode *node) const override
    {
        const auto start = m_starts.constFind(foldedId(node->id()));
        return start == m_starts.cend() ? std::vector<Question>() : questionsFrom(m_lines, *start);
    }
    int &idCounter() override { return m_idCounter; }
    bool controlMode() const override { return m_control; }

    // Takes the made nodes out again: the bank stays as it was.
    void undo()
    {
        // Nodes are deleted newest first, so a node made under another made node goes before its
        // parent.
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
            m_tree.Delete(*it);
    }

    std::vector<QByteArray> newBlocks;

private:
    SectionTree &m_tree;
    const LineList &m_lines;
    QHash<QByteArray, qsizetype> m_starts;
    int m_idCounter;
    bool m_control;
    std::vector<SectionNode *> m_made;
};

} // namespace

void placeInBank(SectionTree &tree, LineList &lines, const std::vector<ImportedQuestion> &questions,
    SectionNode *into, ImportReport *report)
{
    // The trailer is the last three lines, and the last of them is the id counter.
    if (lines.count() < 3)
        throw Error("the question store has no settings lines at its end");
    std::vector<QByteArray> all = lines.toVector();
    const qsizetype trailer = qsizetype(all.size()) - 3;

    LinesBank bank(tree, lines, toInteger(all.back()));
    // Takes the report when the caller passes none.
    ImportReport scratch;
    std::vector<PlacementTarget> targets;
    try {
        targets
            = placeQuestions(bank, questions, into, into == nullptr, report ? *report : scratch);
    } catch (...) {
        bank.undo();
        throw;
    }
    std::vector<QByteArray> &newBlocks = bank.newBlocks;

    // New blocks stand after the others, before the settings at the end; a node whose block
    // went missing (the two files out of step) gets one there too.
    {
        const QHash<QByteArray, qsizetype> before = blockStarts(lines);
        for (const PlacementTarget &t : targets) {
            const QByteArray start = "*Begin*" + t.node->id();
            // Also skips ids already queued, so each node gets only one block.
            if (!before.contains(foldedId(t.node->id()))
                && std::find(newBlocks.begin(), newBlocks.end(), start) == newBlocks.end()) {
                newBlocks.push_back(start);
                newBlocks.push_back("*End");
            }
        }
    }
    // The new blocks go right before the three settings lines.
    all.insert(all.begin() + trailer, newBlocks.begin(), newBlocks.end());
    // Writes back the counter as placement advanced it.
    all.back() = QByteArray::number(bank.idCounter());

    // Rebuilt on the new vector because positions have shifted and the new blocks now exist.
    const QHash<QByteArray, qsizetype> starts = blockStarts(LineList::fromVector(all));
    // Insert from the last block to the first, so that earlier positions stay put.
    std::vector<std::pair<qsizetype, const PlacementTarget *>> places;
    for (const PlacementTarget &t : targets)
        places.emplace_back(starts.value(foldedId(t.node->id())), &t);
    std::sort(places.begin(), places.end(),
        [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[start, target] : places) {
        qsizetype end = start + 1;
        // The search stops short of the trailer, so a block without "*End" gets its questions just
        // before the settings lines.
        while (end < qsizetype(all.size()) - 3 && all[size_t(end)] != "*End")
            ++end;
        std::vector<QByteArray> add;
        for (const ImportedQuestion *q : target->questions) {
            for (QByteArray &l : questionLines(q->question))
                add.push_back(std::move(l));
        }
        // The questions go before "*End", after those the block already holds.
        all.insert(all.begin() + end, add.begin(), add.end());
    }
    // `lines` is replaced only once every step has succeeded.
    lines = LineList::fromVector(all);
}

} // namespace kv::exchange
