/*
 * Checks the text ImportReport builds, in Russian and English. The parts checked are one Skip line
 * with plural agreement, a whole report with counts, skips and notes, notes of one kind merged
 * onto a single line, and the cap at MaxListed on listed skips. A Skip is built as { line, reason,
 * argument }, and for AnswerCount the argument carries the answer count as text.
 */
#include "exchange/importer.h"
#include "exchange/importreport.h"

#include <QTest>

using namespace kv::exchange;

class TestImportReport : public QObject
{
    Q_OBJECT

private slots:
    void answerCounts_data();
    void answerCounts();
    void wholeReport();
    void notesOfOneKindGoTogether();
    void longListsAreCut();
};

// The Russian form follows the last digits: 1 and 21 take "ответ", 3 and 22 take "ответа", and 0,
// 5, 11 and 12 take "ответов". English uses the singular only for exactly 1, so 21 reads
// "answers".
void TestImportReport::answerCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("english");
    QTest::newRow("0") << 0 << "у вопроса 0 ответов, нужно 4" << "the question has 0 answers, 4 needed";
    QTest::newRow("1") << 1 << "у вопроса 1 ответ, нужно 4" << "the question has 1 answer, 4 needed";
    QTest::newRow("3") << 3 << "у вопроса 3 ответа, нужно 4" << "the question has 3 answers, 4 needed";
    QTest::newRow("5") << 5 << "у вопроса 5 ответов, нужно 4" << "the question has 5 answers, 4 needed";
    QTest::newRow("11") << 11 << "у вопроса 11 ответов, нужно 4" << "the question has 11 answers, 4 needed";
    QTest::newRow("12") << 12 << "у вопроса 12 ответов, нужно 4" << "the question has 12 answers, 4 needed";
    QTest::newRow("21") << 21 << "у вопроса 21 ответ, нужно 4" << "the question has 21 answers, 4 needed";
    QTest::newRow("22") << 22 << "у вопроса 22 ответа, нужно 4" << "the question has 22 answers, 4 needed";
}

void TestImportReport::answerCounts()
{
    QFETCH(int, count);
    QFETCH(QString, russian);
    QFETCH(QString, english);
    const Skip s { 14, SkipReason::AnswerCount, QString::number(count) };
    QCOMPARE(ImportReport::russian(s), "Строка 14: " + russian);
    QCOMPARE(ImportReport::english(s), "line 14: " + english);
}

// The skipped count of 2 comes from the size of skips. Russian puts the counts on two lines and a
// blank line before the "Замечания:" header. English uses one summary line and prefixes each note
// with "note: ".
void TestImportReport::wholeReport()
{
    ImportReport r;
    r.taken = 12;
    r.skips = { { 14, SkipReason::AnswerCount, "3" }, { 20, SkipReason::TrueFalse, {} } };
    r.notes = { { 3, NoteKind::HtmlFlattened } };
    QCOMPARE(r.russianText(),
        QString("Принято вопросов: 12\nПропущено вопросов: 2\n"
                "Строка 14: у вопроса 3 ответа, нужно 4\n"
                "Строка 20: вопрос «верно/неверно», нужен выбор из четырёх ответов\n\n"
                "Замечания:\nСтрока 3: HTML сведён к простому тексту"));
    QCOMPARE(r.englishText(),
        QString("12 questions imported, 2 skipped\n"
                "line 14: the question has 3 answers, 4 needed\n"
                "line 20: true/false question, multiple choice of four needed\n"
                "note: line 3: HTML flattened to plain text"));
}

// Twelve lines each carry two kinds of note. Each kind merges onto one "Строки" line that names
// the first ten line numbers and then "и ещё 2", with the kinds in the order they first appear.
// mid(3) skips the two count lines and the blank line.
void TestImportReport::notesOfOneKindGoTogether()
{
    ImportReport r;
    r.taken = 15;
    for (int line = 1; line <= 12; ++line) {
        r.notes.push_back({ line * 7, NoteKind::HtmlFlattened });
        r.notes.push_back({ line * 7, NoteKind::FeedbackDropped });
    }
    const QStringList lines = r.russianText().split('\n');
    QCOMPARE(lines.mid(3),
        (QStringList { "Замечания:",
            "Строки 7, 14, 21, 28, 35, 42, 49, 56, 63, 70 и ещё 2: HTML сведён к простому тексту",
            "Строки 7, 14, 21, 28, 35, 42, 49, 56, 63, 70 и ещё 2: отзывы к ответам отброшены" }));
}

void TestImportReport::longListsAreCut()
{
    // A file of nothing but faulty rows: every one counted, the first thousand named.
    const int rows = int(ImportReport::MaxListed) + 200;
    const ImportResult r = importBytes(QByteArray("Вопрос;а\n").repeated(rows), Format::Csv);
    QCOMPARE(r.report.skippedCount(), rows);
    QCOMPARE(r.report.skips.size(), ImportReport::MaxListed);
    const QStringList text = r.report.russianText().split('\n');
    QCOMPARE(text.value(1), QStringLiteral("Пропущено вопросов: %1").arg(rows));
    QCOMPARE(text.value(int(ImportReport::MaxListed) + 1),
        QStringLiteral("Строка 1000: у вопроса 1 ответ, нужно 4"));
    QCOMPARE(text.value(int(ImportReport::MaxListed) + 2), QString("и ещё 200"));
}

QTEST_GUILESS_MAIN(TestImportReport)
#include "tst_importreport.moc"
