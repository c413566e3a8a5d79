// Where imported questions go: one rule for the editor and the bank tool, told here through
// the bank tool's side (the editor's test drives its own).

#include "exchange/bankio.h"
#include "exchange/gift.h"
#include "exchange/importer.h"
#include "exchange/placement.h"
#include "readerutil.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "tests/bench/bankgen.h"

#include <QTest>

using namespace kv;
using namespace kv::exchange;
using namespace kv::exchange::test;

// Registers QList<NoteKind> as a type QFETCH and QCOMPARE can use.
Q_DECLARE_METATYPE(QList<kv::exchange::NoteKind>)

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void sameAnswersAreSkipped_data();
    void sameAnswersAreSkipped();
    void wrongAnswersAlikeAreNoted();
    void duplicatesAreNamed();
    void reportNamesEachSection();
    void deepCategoryIsCut();
};

// In every row the right answer matches a wrong one under some comparison: exact ("."), case
// folded ("Да" and "да"), after trimming (" а") or after π and √ both become "?" with replacement
// on.
void TestPlacement::sameAnswersAreSkipped_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("replace");
    QTest::newRow("all four a full stop") << "Вопрос{=. ~. ~. ~.}" << false;
    QTest::newRow("right answer among the wrong") << "Вопрос{=Да ~да ~Нет ~Может}" << false;
    QTest::newRow("alike once trimmed") << "Вопрос{=а ~б  ~ а ~г}" << false;
    QTest::newRow("alike once \"?\" is put in") << "Вопрос{=π ~√ ~б ~в}" << true;
}

void TestPlacement::sameAnswersAreSkipped()
{
    QFETCH(QString, file);
    QFETCH(bool, replace);
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift, { replace });
    QCOMPARE(r.report.taken, 0);
    QCOMPARE(skipLines(r), QStringList { "Строка 1: ответы совпадают" });
}

void TestPlacement::wrongAnswersAlikeAreNoted()
{
    const ImportResult r
        = importBytes(QString("\nВопрос{=Да ~Нет ~нет ~Нет}").toUtf8(), Format::Gift);
    QCOMPARE(r.report.taken, 1);
    QCOMPARE(noteKinds(r), QList<NoteKind> { NoteKind::WrongAnswersAlike });
    QVERIFY(r.report.russianText().split(u'\n').contains("Строка 2: неверные ответы совпадают"));
}

void TestPlacement::duplicatesAreNamed()
{
    SectionTree tree;
    LineList lines;
    bench::generateBank(tree, lines, 1, 1, 0, false);
    SectionNode *section = findPath(tree, { "Предмет 1", "Раздел 1.1" });
    ImportedQuestion had { { "Столица Франции?", { "Париж", "Лион", "Ницца", "Рим" } }, 1, {} };
    placeInBank(tree, lines, { had }, section);

    // The same in another letter case and order of wrong answers; again within the file;
    // and one that differs in its right answer only.
    const QString file = "столица франции?{=ПАРИЖ ~Рим ~Лион ~Ницца}\n\n"
                         "Новый{=а ~б ~в ~г}\n\nНовый{=а ~б ~в ~г}\n\n"
                         "Столица Франции?{=Лион ~Париж ~Ницца ~Рим}\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    ImportReport report = r.report;
    placeInBank(tree, lines, r.questions, section, &report);
    QCOMPARE(report.duplicates.size(), size_t(2));
    QCOMPARE(report.duplicates[0].line, 1);
    QCOMPARE(report.duplicates[1].line, 5);
    // Noted, and taken all the same: the teacher decides.
    QCOMPARE(exportSections(tree, lines, section)[0].questions.size(), size_t(5));
    const QStringList text = report.russianText().split(u'\n');
    QVERIFY(text.contains("Строка 1: такой вопрос уже есть в разделе «Предмет 1 / Раздел 1.1»"));
    QVERIFY(text.contains("Строка 5: такой вопрос уже есть в разделе «Предмет 1 / Раздел 1.1»"));
}

// A null target lets the GIFT categories choose the sections. received holds one entry per section
// that got questions, with its count, and the report joins path names with " / ".
void TestPlacement::reportNamesEachSection()
{
    SectionTree tree;
    LineList lines;
    bench::generateBank(tree, lines, 1, 1, 0, true);
    const QString file = "$CATEGORY: $course$/top/Физика/Оптика\nЛинза?{=а ~б ~в ~г}\n"
                         "Фокус?{=а ~б ~в ~г}\n\n$CATEGORY: $course$/top/Химия\n"
                         "Кислота?{=а ~б ~в ~г}\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    ImportReport report = r.report;
    placeInBank(tree, lines, r.questions, nullptr, &report);
    QCOMPARE(report.received.size(), size_t(2));
    const QStringList text = report.russianText().split(u'\n');
    const qsizetype at = text.indexOf("Добавлено в разделы:");
    QVERIFY2(at > 0, qPrintable(report.russianText()));
    QCOMPARE(text.mid(at + 1, 2), (QStringList { "«Физика / Оптика»: 2", "«Химия»: 1" }));
    QVERIFY(report.englishText().contains("added to \"Физика / Оптика\": 2"));
    // In a control work's bank, every node made has a check box and no picture, top or not.
    for (SectionNode *n : { findPath(tree, { "Физика" }), findPath(tree, { "Физика", "Оптика" }),
             findPath(tree, { "Химия" }) }) {
        QVERIFY(n);
        QCOMPARE(n->checkboxType(), quint8(SectionNode::CheckBox));
        QCOMPARE(n->imageIndex(), -2);
    }
}

// The category has kMaxTreeDepth + 1 names. The tree stops at kMaxTreeDepth and the question goes
// into the deepest node that was kept. Only this category is cut, not "мелко". The report names
// the question's line (2) and shortens the path with "…" after its first two names.
void TestPlacement::deepCategoryIsCut()
{
    SectionTree tree;
    LineList lines;
    bench::generateBank(tree, lines, 1, 1, 0, false);
    QStringList names;
    for (int i = 1; i <= kMaxTreeDepth + 1; ++i)
        names << QString::number(i);
    const QString file = "$CATEGORY: " + names.join(u'/')
        + "\nГлубоко{=а ~б ~в ~г}\n\n"
          "$CATEGORY: мелко\nМелко{=а ~б ~в ~г}\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    QCOMPARE(r.questions.size(), size_t(2));
    ImportReport report = r.report;
    placeInBank(tree, lines, r.questions, nullptr, &report);
    QCOMPARE(tree.depth(), kMaxTreeDepth);
    SectionNode *deepest = findPath(tree, names.mid(0, kMaxTreeDepth));
    QVERIFY(deepest);
    QCOMPARE(exportSections(tree, lines, deepest)[0].questions[0].text, QString("Глубоко"));
    QCOMPARE(report.cutCategories.size(), size_t(1));
    QVERIFY2(report.russianText().contains(
                 QStringLiteral("Строка 2: категория «1 / 2 / … / %1» вложена глубже %2 уровней")
                     .arg(kMaxTreeDepth + 1)
                     .arg(kMaxTreeDepth)),
        qPrintable(report.russianText().right(300)));
}

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
