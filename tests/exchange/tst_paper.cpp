/*
 * Checks the printed test papers. PaperVariant::shuffled reorders the questions and the answer
 * positions from a seed, and repeats the same result for the same seed. TestPaper::pages reports,
 * for each variant, the page span of every question, the page where each paper starts and the page
 * of each key. The layout is checked both with keys after each paper and with all keys at the end.
 * The last test prints two variants to PDF and reads the text back with the external pdftotext
 * tool, which must be on the path.
 */
#include "exchange/paper.h"

#include <QPdfWriter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace kv::exchange;

// Lets KeyPlacement be a QTest data column.
Q_DECLARE_METATYPE(kv::exchange::KeyPlacement)

namespace {

// words repeats a filler phrase so that long questions force the layout across pages. Answer 0,
// "Верно i", is the right one, and every answer carries its question number so it is unique across
// the paper.
std::vector<Question> questions(int n, int words = 4)
{
    std::vector<Question> qs;
    for (int i = 1; i <= n; ++i) {
        QString text = QStringLiteral("Вопрос %1:").arg(i);
        for (int w = 0; w < words; ++w)
            text += QStringLiteral(" длинное слово");
        qs.push_back({ text, { QStringLiteral("Верно %1").arg(i), QStringLiteral("Неверно %1а").arg(i),
                                 QStringLiteral("Неверно %1б").arg(i), QStringLiteral("Неверно %1в").arg(i) } });
    }
    return qs;
}

// Out-of-range values fail at once. After that, matching both the size and the set size rules out
// repeated values, so every value from 0 to n-1 appears exactly once.
bool isPermutation(const std::vector<int> &v, int n)
{
    QSet<int> seen;
    for (int x : v) {
        if (x < 0 || x >= n)
            return false;
        seen.insert(x);
    }
    return int(v.size()) == n && seen.size() == n;
}

} // namespace

class TestPrintedPaper : public QObject
{
    Q_OBJECT

private slots:
    void shuffleFollowsTheSeed();
    void pages_data();
    void pages();
    void printsTheQuestionsAndTheKey();
};

// answers[i] lists, for each letter position, the index of the original answer shown there.
// rightLetter(i) must point at the position that holds 0, the right answer. Seeds 4711 and 4712
// must give different question orders for twenty questions.
void TestPrintedPaper::shuffleFollowsTheSeed()
{
    const PaperVariant a = PaperVariant::shuffled(20, 4711);
    const PaperVariant b = PaperVariant::shuffled(20, 4711);
    const PaperVariant c = PaperVariant::shuffled(20, 4712);
    QCOMPARE(a.order, b.order);
    QCOMPARE(a.answers, b.answers);
    QVERIFY(a.order != c.order);
    QVERIFY(isPermutation(a.order, 20));
    QSet<int> rightLetters;
    for (int i = 0; i < 20; ++i) {
        const auto &ans = a.answers[size_t(i)];
        QVERIFY(isPermutation({ ans.begin(), ans.end() }, 4));
        QCOMPARE(ans[size_t(a.rightLetter(i))], 0);
        rightLetters.insert(a.rightLetter(i));
    }
    // Over twenty questions the right answer does not keep one letter.
    QVERIFY(rightLetters.size() > 1);
}

// Columns: number of questions, filler words per question, number of variants and where the keys
// go.
void TestPrintedPaper::pages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("variants");
    QTest::addColumn<KeyPlacement>("keys");
    QTest::newRow("one short paper") << 5 << 2 << 1 << KeyPlacement::AfterEachPaper;
    QTest::newRow("long questions over pages") << 40 << 40 << 1 << KeyPlacement::AfterEachPaper;
    QTest::newRow("three papers, keys after each") << 25 << 25 << 3 << KeyPlacement::AfterEachPaper;
    QTest::newRow("three papers, keys at the end") << 25 << 25 << 3 << KeyPlacement::AllAtEnd;
}

// Seeds 1000, 1001 and so on give one variant each. Every question must start and end on the same
// page. Each paper must start after the last question page of the paper before it, and also after
// the previous key when keys follow each paper. That key must land on the page right after its
// paper. With AllAtEnd, every key comes after the last paper.
void TestPrintedPaper::pages()
{
    QFETCH(int, count);
    QFETCH(int, words);
    QFETCH(int, variants);
    QFETCH(KeyPlacement, keys);
    kv::exchange::TestPaper paper(QStringLiteral("Физика"), QStringLiteral("Оптика"), questions(count, words));
    std::vector<quint32> seeds;
    for (int v = 0; v < variants; ++v)
        seeds.push_back(quint32(1000 + v));
    paper.setVariants(seeds);
    paper.setKeyPlacement(keys);
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath("p.pdf"));
    const auto p = paper.pages(writer);

    QCOMPARE(p.questions.size(), size_t(variants));
    QCOMPARE(p.keys.size(), size_t(variants));
    int lastQuestionPage = -1;
    for (int v = 0; v < variants; ++v) {
        const auto &qs = p.questions[size_t(v)];
        QCOMPARE(qs.size(), size_t(count));
        for (const auto &[from, to] : qs)
            QCOMPARE(from, to); // never split
        const int paperEnd = qs.back().second;
        // A paper starts on a page of its own, after everything before it.
        QVERIFY(p.paperStarts[size_t(v)] > lastQuestionPage);
        if (v > 0 && keys == KeyPlacement::AfterEachPaper)
            QVERIFY(p.paperStarts[size_t(v)] > p.keys[size_t(v - 1)]);
        if (keys == KeyPlacement::AfterEachPaper)
            QCOMPARE(p.keys[size_t(v)], paperEnd + 1);
        lastQuestionPage = paperEnd;
    }
    if (keys == KeyPlacement::AllAtEnd) {
        for (int v = 0; v < variants; ++v)
            QVERIFY(p.keys[size_t(v)] > lastQuestionPage);
    }
    // Page numbers start at 0, so a last question past page 0 shows the layout really spilled onto
    // more pages.
    if (words >= 25)
        QVERIFY(p.questions[0].back().first > 0); // the case did reach more than one page
}

// Two variants with seeds 48213 and 777, keys at the end. The writer is destroyed at the end of
// the inner block, before pdftotext reads the file.
void TestPrintedPaper::printsTheQuestionsAndTheKey()
{
    const std::vector<Question> qs = questions(12, 3);
    kv::exchange::TestPaper paper(QStringLiteral("Физика"), QStringLiteral("Оптика"), qs);
    paper.setVariants({ 48213, 777 });
    paper.setKeyPlacement(KeyPlacement::AllAtEnd);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("paper.pdf");
    int pages = 0;
    {
        QPdfWriter writer(pdf);
        pages = paper.print(writer);
    }
    QVERIFY(pages >= 4);

    QProcess text;
    text.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    // The process gets up to 60 seconds. The failure message names the tool when it is missing or
    // hangs.
    QVERIFY2(text.waitForFinished(60000), "pdftotext (poppler-utils) is needed");
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(out.contains(QStringLiteral("Физика — Оптика")));
    QVERIFY(out.contains(QStringLiteral("Вариант 1 · код 48213")));
    QVERIFY(out.contains(QStringLiteral("Вариант 2 · код 777")));
    QVERIFY(out.contains(QStringLiteral("Фамилия, имя:")));
    // The footer shows the page count returned by print, so the last page must read "N of N".
    QVERIFY(out.contains(QStringLiteral("Страница %1 из %1").arg(pages)));
    for (const Question &q : qs)
        QVERIFY2(out.contains(q.answers[0]), qPrintable(q.answers[0]));

    // Each paper's question 1 and its key line agree on where the right answer stands.
    const PaperVariant &v = paper.variants()[0];
    // order maps printed positions to original question indices, so order[0] is the question
    // printed first. The letter before its right answer must be the same one listed as "1." after
    // the "Ключ" heading.
    const QChar letter(PaperLetters[size_t(v.rightLetter(0))]);
    const QString firstRight = qs[size_t(v.order[0])].answers[0];
    QVERIFY2(out.contains(QStringLiteral("%1) %2").arg(letter).arg(firstRight)), qPrintable(out.left(2000)));
    const qsizetype keyAt = out.indexOf(QStringLiteral("Ключ"));
    QVERIFY(keyAt > 0);
    QVERIFY(out.indexOf(QStringLiteral("1. %1").arg(letter), keyAt) > keyAt);
}

// Unlike the other tests, this one uses QTEST_MAIN, so a GUI application object exists while the
// PDF is painted.
QTEST_MAIN(TestPrintedPaper)
#include "tst_paper.moc"
