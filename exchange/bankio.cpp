#include "exchange/bankio.h"

#include "exchange/textlines.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/number.h"
#include "store/sectiontree.h"

#include <QHash>

#include <algorithm>
#include <map>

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
        if (!starts.contains(id))
            starts.insert(id, i);
    }
    return starts;
}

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
    qsizetype p = start + 1;
    const auto isEnd = [&](qsizetype i) { return i >= lines.count() || lines.at(i) == "*End"; };
    while (!isEnd(p)) {
        Question q;
        q.text = decodeWindows1251(lines.at(p++));
        for (int a = 0; a < 4 && !isEnd(p); ++a)
            q.answers[size_t(a)] = decodeWindows1251(lines.at(p++));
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
        const auto start = starts.constFind(foldedId(n->id()));
        if (start != starts.cend()) {
            std::vector<Question> qs = questionsFrom(lines, *start);
            if (!qs.empty())
                out.push_back({ pathOf(n), std::move(qs) });
        }
        for (int i = n->childCount() - 1; i >= 0; --i)
            stack.push_back(n->child(i));
    }
}

QByteArray encoded(const QString &text)
{
    return cp1251::encode(text).value_or(QByteArray());
}

} // namespace

QStringList pathOf(const SectionNode *node)
{
    QStringList path;
    for (const SectionNode *n = node; n; n = n->Parent())
        path.prepend(decodeWindows1251(n->text()));
    return path;
}

SectionNode *findPath(const SectionTree &tree, const QStringList &path)
{
    SectionNode *found = nullptr;
    for (const QString &name : path) {
        const std::optional<QByteArray> bytes = cp1251::encode(name);
        if (!bytes)
            return nullptr;
        SectionNode *next = nullptr;
        const int count = found ? found->childCount() : tree.topLevelCount();
        for (int i = 0; i < count && !next; ++i) {
            SectionNode *c = found ? found->child(i) : tree.topLevel(i);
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
    parts.removeAll(QString());
    return parts;
}

std::vector<ExportSection> exportSections(
    const SectionTree &tree, const LineList &lines, const SectionNode *top)
{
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

void placeInBank(SectionTree &tree, LineList &lines, const std::vector<ImportedQuestion> &questions,
    SectionNode *into)
{
    if (lines.count() < 3)
        throw Error("the question store has no settings lines at its end");
    std::vector<QByteArray> all = lines.toVector();
    int idCounter = toInteger(all.back());
    const bool control = lines.contains("#Control");
    const qsizetype trailer = qsizetype(all.size()) - 3;
    std::vector<QByteArray> newBlocks;

    // Which node each question goes to, made along its category where it is missing.
    std::map<SectionNode *, std::vector<QByteArray>> added;
    std::vector<SectionNode *> order;
    for (const ImportedQuestion &q : questions) {
        SectionNode *target = into;
        if (!target) {
            if (q.category.isEmpty())
                throw Error(QStringLiteral("line %1: the question has no category; name a section "
                                           "to put such questions in")
                                .arg(q.line)
                                .toStdString());
            SectionNode *parent = nullptr;
            for (const QString &name : q.category) {
                const QByteArray bytes = encoded(name).left(255);
                SectionNode *next = nullptr;
                const int count = parent ? parent->childCount() : tree.topLevelCount();
                for (int i = 0; i < count && !next; ++i) {
                    SectionNode *c = parent ? parent->child(i) : tree.topLevel(i);
                    if (c->text() == bytes)
                        next = c;
                }
                if (!next) {
                    next = tree.AddChild(parent, bytes);
                    idCounter += 10;
                    next->setId(QByteArray::number(idCounter));
                    if (control) {
                        next->setCheckboxType(SectionNode::CheckBox);
                        next->setImageIndex(-2);
                    } else {
                        next->setCheckboxType(
                            parent ? SectionNode::NoCheckbox : SectionNode::RadioButton);
                        next->setImageIndex(0);
                        next->setSelectedIndex(0);
                    }
                    newBlocks.push_back("*Begin*" + next->id());
                    newBlocks.push_back("*End");
                }
                parent = next;
            }
            target = parent;
        }
        auto [it, fresh] = added.try_emplace(target);
        if (fresh)
            order.push_back(target);
        for (QByteArray &l : questionLines(q.question))
            it->second.push_back(std::move(l));
    }

    // New blocks stand after the others, before the settings at the end; a node whose block
    // went missing (the two files out of step) gets one there too.
    {
        const QHash<QByteArray, qsizetype> before = blockStarts(lines);
        for (SectionNode *node : order) {
            if (!before.contains(foldedId(node->id()))
                && std::find(newBlocks.begin(), newBlocks.end(), "*Begin*" + node->id())
                    == newBlocks.end()) {
                newBlocks.push_back("*Begin*" + node->id());
                newBlocks.push_back("*End");
            }
        }
    }
    all.insert(all.begin() + trailer, newBlocks.begin(), newBlocks.end());
    all.back() = QByteArray::number(idCounter);

    const QHash<QByteArray, qsizetype> starts = blockStarts(LineList::fromVector(all));
    // Insert from the last block to the first, so that earlier positions stay put.
    std::vector<std::pair<qsizetype, SectionNode *>> places;
    for (SectionNode *node : order)
        places.emplace_back(starts.value(foldedId(node->id())), node);
    std::sort(places.begin(), places.end(),
        [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[start, node] : places) {
        qsizetype end = start + 1;
        while (end < qsizetype(all.size()) - 3 && all[size_t(end)] != "*End")
            ++end;
        const std::vector<QByteArray> &add = added[node];
        all.insert(all.begin() + end, add.begin(), add.end());
    }
    lines = LineList::fromVector(all);
}

} // namespace kv::exchange
