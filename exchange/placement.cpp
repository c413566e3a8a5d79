#include "exchange/placement.h"

#include "exchange/bankio.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/sectiontree.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace kv::exchange {

namespace {

// Two questions are the same when their texts and right answers are, and their wrong
// answers in any order, whatever the letter case.
QString sameness(const Question &q)
{
    QStringList wrong;
    for (size_t i = 1; i < q.answers.size(); ++i)
        wrong << q.answers[i].trimmed().toCaseFolded();
    wrong.sort();
    return q.text.trimmed().toCaseFolded() + u'\n' + q.answers[0].trimmed().toCaseFolded() + u'\n'
        + wrong.join(u'\n');
}

QString pathText(const QStringList &path)
{
    return path.join(QStringLiteral(" / "));
}

} // namespace

void setMadeNodeLook(SectionNode *node, bool control)
{
    if (control) {
        node->setCheckboxType(SectionNode::CheckBox);
        node->setImageIndex(-2);
    } else {
        node->setCheckboxType(node->Parent() ? SectionNode::NoCheckbox : SectionNode::RadioButton);
        node->setImageIndex(0);
        node->setSelectedIndex(0);
    }
}

std::vector<PlacementTarget> placeQuestions(PlacementBank &bank,
    const std::vector<ImportedQuestion> &questions, SectionNode *into, bool byCategories,
    ImportReport &report)
{
    if (!into) {
        for (const ImportedQuestion &q : questions) {
            if (!byCategories || q.category.isEmpty())
                throw Error(QStringLiteral("line %1: the question has no category; name a "
                                           "section to put such questions in")
                                .arg(q.line)
                                .toStdString());
        }
    }

    const SectionTree &tree = bank.tree();
    std::vector<PlacementTarget> targets;
    QHash<const SectionNode *, size_t> targetOf;
    // What each node holds, as sameness keys, read when the node first receives a question.
    QHash<const SectionNode *, QSet<QString>> held;
    QSet<int> cutLines;
    for (const ImportedQuestion &q : questions) {
        SectionNode *target = into;
        if (byCategories && !q.category.isEmpty()) {
            QStringList category = q.category;
            if (category.size() > kMaxTreeDepth) {
                if (!cutLines.contains(q.line)) {
                    cutLines.insert(q.line);
                    report.cutCategories.push_back({ q.line,
                        pathText(category.mid(0, 2)) + QStringLiteral(" / … / ")
                            + category.last() });
                }
                category = category.mid(0, kMaxTreeDepth);
            }
            SectionNode *parent = nullptr;
            for (const QString &name : category) {
                const QByteArray bytes = cp1251::encode(name).value_or(QByteArray()).left(255);
                SectionNode *next = nullptr;
                const int count = parent ? parent->childCount() : tree.topLevelCount();
                for (int i = 0; i < count && !next; ++i) {
                    SectionNode *c = parent ? parent->child(i) : tree.topLevel(i);
                    if (c->text() == bytes)
                        next = c;
                }
                if (!next) {
                    next = bank.addChild(parent, bytes);
                    bank.idCounter() += 10;
                    next->setId(QByteArray::number(bank.idCounter()));
                    setMadeNodeLook(next, bank.controlMode());
                    bank.nodeMade(next);
                }
                parent = next;
            }
            target = parent;
        }

        auto slot = targetOf.constFind(target);
        if (slot == targetOf.cend()) {
            slot = targetOf.insert(target, targets.size());
            targets.push_back({ target, {} });
            QSet<QString> keys;
            for (const Question &had : bank.questionsOf(target))
                keys.insert(sameness(had));
            held.insert(target, std::move(keys));
        }
        QSet<QString> &keys = held[target];
        const QString key = sameness(q.question);
        if (keys.contains(key)) {
            ++report.duplicated;
            if (report.duplicates.size() < ImportReport::MaxListed)
                report.duplicates.push_back({ q.line, pathText(pathOf(target)) });
        } else {
            keys.insert(key);
        }
        targets[*slot].questions.push_back(&q);
    }

    for (const PlacementTarget &t : targets)
        report.received.push_back({ pathText(pathOf(t.node)), int(t.questions.size()) });
    return targets;
}

} // namespace kv::exchange
