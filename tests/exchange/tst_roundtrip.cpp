/*
 * Checks that questions written out in GIFT, Aiken and CSV read back unchanged, and how
 * placeInBank puts imported questions into a bank's SectionTree and LineList. Banks come from
 * bench::generateBank, and exportSections turns a tree and its lines back into sections of
 * questions for comparison. The placement tests check the line counts, new section ids, the id
 * counter kept as the last line, checkbox types, and that a refused import leaves the bank as it
 * was.
 */
#include "exchange/aiken.h"
#include "exchange/bankio.h"
#include "exchange/csv.h"
#include "exchange/gift.h"
#include "exchange/importer.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "tests/bench/bankgen.h"

#include <QTest>

using namespace kv;
using namespace kv::exchange;

Q_DECLARE_METATYPE(kv::exchange::Format)

namespace {

QByteArray cp(const QString &text)
{
    // The Windows-1251 bytes of a text, the form in which the bank's lines hold it.
    return *cp1251::encode(text);
}

// Texts each format has a character of its own for.
const std::vector<Question> &trickyQuestions()
{
    // Between them, these texts use GIFT's = ~ # { } : and backslash, CSV's separators and quotes,
    // and Aiken's "A)" and "ANSWER:" markers, so each writer has to escape or avoid them.
    static const std::vector<Question> qs {
        { "Сколько будет 2 + 2 = ?", { "4", "3", "5", "22" } },
        { "Что значит {x} и a~b?", { "Множество", "Тильда", "#1", "=равно" } },
        { "Путь C:\\Windows: верно?", { "Да: верно", "Нет", "\\\\", "::" } },
        { "«Ёлка»; \"кавычки\", запятая", { "a;b", "\"c\"", "d,e", "f g" } },
        { "// не комментарий", { "[html]<b>", "%50% скидка", "A) буква", "ANSWER: A" } },
        { "A) как будто ответ", { "а", "б", "в", "г" } },
    };
    return qs;
}

QByteArray write(Format format, const std::vector<ExportSection> &sections)
{
    // Dispatches to the writer for the format; a value outside the three cases falls through to an
    // empty result.
    switch (format) {
    case Format::Gift:
        return writeGift(sections);
    case Format::Aiken:
        return writeAiken(sections);
    case Format::Csv:
        return writeCsv(sections);
    }
    return {};
}

void emptyBank(SectionTree &tree, LineList &lines)
{
    // The bank is left with no sections and only the lines composeStore makes from default
    // settings.
    tree.Clear();
    lines = composeStore(LineList(), BankSettings());
}

} // namespace

class TestRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void tricky();
    void tricky_data() { formats_data(); }
    void generatedBank();
    void generatedBank_data() { formats_data(); }
    void giftRebuildsTheTree();
    void placesIntoExistingSection();
    void newSectionsFollowTheMode();
    void questionWithoutCategoryNeedsATarget();
};

void TestRoundTrip::formats_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("gift") << Format::Gift;
    QTest::newRow("aiken") << Format::Aiken;
    QTest::newRow("csv") << Format::Csv;
}

void TestRoundTrip::tricky()
{
    QFETCH(Format, format);
    std::vector<Question> qs = trickyQuestions();
    // Aiken can't carry a right answer that reads like a key line; its own table covers it.
    if (format == Format::Aiken)
        qs.back().answers[3] = "ответ";
    // Both edits apply to Aiken only; GIFT and CSV must carry the list exactly as given.
    if (format == Format::Aiken)
        qs[4].answers[3] = "ответ";
    // One section named "Предмет"; the file must read back with no skips and every question equal,
    // in order.
    const ImportResult r = importBytes(write(format, { { { "Предмет" }, qs } }), format);
    QCOMPARE(r.report.skips.size(), size_t(0));
    QCOMPARE(r.questions.size(), qs.size());
    for (size_t i = 0; i < qs.size(); ++i)
        QCOMPARE(r.questions[i].question, qs[i]);
}

void TestRoundTrip::generatedBank()
{
    QFETCH(Format, format);
    SectionTree tree;
    LineList lines;
    // The checks in these tests bear out the first three arguments as subjects, sections per
    // subject and questions per section: here 2, 3 and 20.
    bench::generateBank(tree, lines, 2, 3, 20, false);
    SectionNode *section = findPath(tree, { "Предмет 2", "Раздел 2.3" });
    QVERIFY(section);
    // Given a section, exportSections returns only that one.
    const std::vector<ExportSection> out = exportSections(tree, lines, section);
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].questions.size(), size_t(20));

    // Into an existing, empty section of another bank.
    SectionTree other;
    LineList otherLines;
    // Zero questions, so the target section starts out empty.
    bench::generateBank(other, otherLines, 1, 1, 0, false);
    SectionNode *target = findPath(other, { "Предмет 1", "Раздел 1.1" });
    const ImportResult r = importBytes(write(format, out), format);
    QCOMPARE(r.report.skips.size(), size_t(0));
    placeInBank(other, otherLines, r.questions, target);
    const std::vector<ExportSection> back = exportSections(other, otherLines, target);
    QCOMPARE(back.size(), size_t(1));
    // The imported questions land in the target in the same order they were exported.
    QCOMPARE(back[0].questions, out[0].questions);
}

void TestRoundTrip::giftRebuildsTheTree()
{
    SectionTree tree;
    LineList lines;
    bench::generateBank(tree, lines, 3, 2, 5, false);
    // 3 subjects with 2 sections each gives 6 sections.
    const std::vector<ExportSection> out = exportSections(tree, lines);
    QCOMPARE(out.size(), size_t(6));

    SectionTree fresh;
    LineList freshLines;
    emptyBank(fresh, freshLines);
    const ImportResult r = importBytes(writeGift(out), Format::Gift);
    // GIFT carries category paths, so a null target lets placeInBank build sections from them.
    QVERIFY(r.hasCategories);
    placeInBank(fresh, freshLines, r.questions, nullptr);
    const std::vector<ExportSection> back = exportSections(fresh, freshLines);
    QCOMPARE(back.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        QCOMPARE(back[i].path, out[i].path);
        QCOMPARE(back[i].questions, out[i].questions);
    }
    // Subjects and sections got ids of their own, and the counter followed them.
    QCOMPARE(fresh.count(), 9);
    // Ids go up by ten per node, so nine new nodes leave 90 as the counter on the last line.
    QCOMPARE(freshLines.last(), QByteArrayView("90"));
    // Subjects are made with radio buttons and sections with no checkbox when the generator's last
    // argument is false.
    QCOMPARE(fresh.topLevel(0)->checkboxType(), quint8(SectionNode::RadioButton));
    QCOMPARE(fresh.topLevel(0)->child(0)->checkboxType(), quint8(SectionNode::NoCheckbox));

    // A second import of the same file finds the sections it made and adds to them.
    placeInBank(fresh, freshLines, r.questions, nullptr);
    QCOMPARE(fresh.count(), 9);
    QCOMPARE(exportSections(fresh, freshLines)[0].questions.size(), size_t(10));
}

void TestRoundTrip::placesIntoExistingSection()
{
    // Questions go before the block's "*End", after the ones it had; other blocks stay.
    SectionTree tree;
    LineList lines;
    bench::generateBank(tree, lines, 1, 2, 2, true);
    SectionNode *first = findPath(tree, { "Предмет 1", "Раздел 1.1" });
    const LineList before = lines;
    ImportedQuestion q { { "Новый", { "а", "б", "в", "г" } }, 1, {} };
    placeInBank(tree, lines, { q }, first);
    // One question adds five lines: its text and four answers.
    QCOMPARE(lines.count(), before.count() + 5);
    const std::vector<ExportSection> sections = exportSections(tree, lines);
    QCOMPARE(sections[0].questions.size(), size_t(3));
    QCOMPARE(sections[0].questions.back(), q.question);
    QCOMPARE(sections[1].questions.size(), size_t(2));
    // The settings at the end are untouched.
    for (qsizetype i = 1; i <= 3; ++i)
        QCOMPARE(lines.at(lines.count() - i), before.at(before.count() - i));
}

void TestRoundTrip::newSectionsFollowTheMode()
{
    SectionTree tree;
    LineList lines;
    bench::generateBank(tree, lines, 1, 1, 1, true);
    // The category path names sections the bank does not have yet.
    ImportedQuestion q { { "Новый", { "а", "б", "в", "г" } }, 1, { "Физика", "Оптика" } };
    placeInBank(tree, lines, { q }, nullptr);
    SectionNode *made = findPath(tree, { "Физика", "Оптика" });
    QVERIFY(made);
    // With the generator's last argument true, new sections get CheckBox and image index -2.
    QCOMPARE(made->checkboxType(), quint8(SectionNode::CheckBox));
    QCOMPARE(made->imageIndex(), -2);
    // The generated subject and section hold ids 10 and 20, so Физика gets 30 and Оптика 40, and
    // the counter moves to 40.
    QCOMPARE(made->id(), QByteArray("40"));
    QCOMPARE(made->Parent()->id(), QByteArray("30"));
    QCOMPARE(lines.last(), QByteArrayView("40"));
    // The new section's block header is written into the lines.
    QVERIFY(lines.contains(cp("*Begin*40")));
}

void TestRoundTrip::questionWithoutCategoryNeedsATarget()
{
    SectionTree tree;
    LineList lines;
    emptyBank(tree, lines);
    const LineList before = lines;
    ImportedQuestion q { { "Новый", { "а", "б", "в", "г" } }, 7, {} };
    const std::vector<ImportedQuestion> qs { q };
    bool refused = false;
    try {
        placeInBank(tree, lines, qs, nullptr);
    } catch (const kv::Error &e) {
        // The error names the question's line so the user can find it.
        refused = QString::fromUtf8(e.what()).startsWith("line 7:");
    }
    QVERIFY(refused);
    // The refusal leaves both the lines and the tree untouched.
    QCOMPARE(lines, before);
    QVERIFY(tree.isEmpty());
}

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
