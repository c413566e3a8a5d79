/*
 * Exercises printing of multiple-choice test papers. PaperVariant::shuffled must rebuild the same
 * question order and answer shuffle from a seed. TestPaper lays the questions out through a
 * QPdfWriter and reports, per variant, the pages each question, paper start and key land on.
 * Data-driven cases vary question length, variant count, key placement and how many questions each
 * paper draws. Some cases read the printed PDF back as text through the external pdftotext tool,
 * so they need it installed; one inspects the QTextDocument from layout() to check how a wrapped
 * answer is indented.
 */
#include "editor/paper.h"

#include <QPdfWriter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace kv::exchange;

// Registers KeyPlacement with Qt's meta-type system so QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(kv::exchange::KeyPlacement)

namespace {

// Builds n questions whose text grows with the words count, repeating one filler phrase, so layout
// cases can push questions across page breaks. Answer 0 is the right one, as the shuffle test's
// check that the position rightLetter(i) holds 0 relies on. Every answer carries i, so all answer
// texts in the set are distinct.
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

bool isPermutation(const std::vector<int> &v, int n)
{
    QSet<int> seen;
    for (int x : v) {
        if (x < 0 || x >= n)
            return false;
        seen.insert(x);
    }
    // Values outside 0..n-1 fail at once; comparing both the vector's size and the set's size with
    // n then rejects duplicates and gaps, e.g. {0,2,2} for n=3 has size 3 but only 2 distinct
    // values.
    return int(v.size()) == n && seen.size() == n;
}

} // namespace

// QTest runs each private slot as a test function; a slot with a _data partner runs once per row
// that the partner adds.
class TestPrintedPaper : public QObject
{
    Q_OBJECT

private slots:
    void shuffleFollowsTheSeed();
    void pages_data();
    void pages();
    void printsTheQuestionsAndTheKey();
    void questionsPerVariant_data();
    void questionsPerVariant();
    void keysInRowsFitAThirdOfAPage();
    void wrappedAnswerHangsUnderItsText();
    void codeLinesOnlyAtTheTopOfAPage();
};

// The same seed must give the same question order and answer orders, and a different seed a
// different order. Each question's answer list must be a permutation of 0..3 in which the position
// rightLetter(i) holds answer 0, the right one.
void TestPrintedPaper::shuffleFollowsTheSeed()
{
    const PaperVariant a = PaperVariant::shuffled(20, 4711);
    const PaperVariant b = PaperVariant::shuffled(20, 4711);
    const PaperVariant c = PaperVariant::shuffled(20, 4712);
    QCOMPARE(a.order, b.order);
    QCOMPARE(a.answers, b.answers);
    // The seed differs by only one from 4711, so a shuffle that ignored small seed changes would
    // fail here.
    QVERIFY(a.order != c.order);
    QVERIFY(isPermutation(a.order, 20));
    QSet<int> rightLetters;
    for (int i = 0; i < 20; ++i) {
        const auto &ans = a.answers[size_t(i)];
        // The answer array is copied into a vector so isPermutation can check it.
        QVERIFY(isPermutation({ ans.begin(), ans.end() }, 4));
        QCOMPARE(ans[size_t(a.rightLetter(i))], 0);
        rightLetters.insert(a.rightLetter(i));
    }
    // Over twenty questions the right answer does not keep one letter.
    QVERIFY(rightLetters.size() > 1);
}

// Rows give question count, filler words per question, number of variants and where keys go. Forty
// questions of 40 words and 25 of 25 are long enough to span pages, as the last check of pages()
// confirms, while five short ones fit on one.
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

// Seeds 1000, 1001, … give one variant each. pages() reports, per variant, a (first, last) page
// pair for every question, the page each paper starts on and the page of its key.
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
    // Last page holding any question of an earlier paper; -1 lets the first paper start on page 0
    // or later.
    int lastQuestionPage = -1;
    for (int v = 0; v < variants; ++v) {
        const auto &qs = p.questions[size_t(v)];
        QCOMPARE(qs.size(), size_t(count));
        // Equal first and last pages mean the question sits wholly on one page.
        for (const auto &[from, to] : qs)
            QCOMPARE(from, to); // never split
        const int paperEnd = qs.back().second;
        // A paper starts on a page of its own, after everything before it.
        QVERIFY(p.paperStarts[size_t(v)] > lastQuestionPage);
        // With keys after each paper, paper v must start after the key of paper v-1, and its own
        // key must sit on the page right after its last question, e.g. questions ending on page 4
        // put the key on page 5.
        if (v > 0 && keys == KeyPlacement::AfterEachPaper)
            QVERIFY(p.paperStarts[size_t(v)] > p.keys[size_t(v - 1)]);
        if (keys == KeyPlacement::AfterEachPaper)
            QCOMPARE(p.keys[size_t(v)], paperEnd + 1);
        lastQuestionPage = paperEnd;
    }
    // With all keys at the end, every key must come after the last question page of the last
    // paper.
    if (keys == KeyPlacement::AllAtEnd) {
        for (int v = 0; v < variants; ++v)
            QVERIFY(p.keys[size_t(v)] > lastQuestionPage);
    }
    if (words >= 25)
        QVERIFY(p.questions[0].back().first > 0); // the case did reach more than one page
}

// Prints two variants with keys at the end and checks the text pdftotext extracts: the joined
// subject and topic heading, each variant line with its seed as code, the name field, a footer
// whose total equals print()'s return value, and every right answer.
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
    // Two papers, each starting on a page of its own, plus a key page after them give at least
    // three pages.
    QVERIFY(pages >= 3);

    // -layout keeps the printed line arrangement, so a letter and its answer stay on one line; the
    // trailing "-" sends the text to standard output.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    // Fails with a hint if the tool cannot start or runs longer than a minute.
    QVERIFY2(text.waitForFinished(60000), "pdftotext (poppler-utils) is needed");
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(out.contains(QStringLiteral("Физика — Оптика")));
    QVERIFY(out.contains(QStringLiteral("Вариант 1 · код 48213")));
    QVERIFY(out.contains(QStringLiteral("Вариант 2 · код 777")));
    QVERIFY(out.contains(QStringLiteral("Фамилия, имя:")));
    // With N pages, the last page's footer reads page N of N, e.g. "Страница 3 из 3".
    QVERIFY(out.contains(QStringLiteral("Страница %1 из %1").arg(pages)));
    for (const Question &q : qs)
        QVERIFY2(out.contains(q.answers[0]), qPrintable(q.answers[0]));

    // Each paper's question 1 and its key line agree on where the right answer stands.
    const PaperVariant &v = paper.variants()[0];
    // Displayed question 1 is source question order[0]; its right answer, answers[0], is printed
    // after the letter at position rightLetter(0) of PaperLetters, e.g. rightLetter(0)=2 picks the
    // third letter.
    const QChar letter(PaperLetters[size_t(v.rightLetter(0))]);
    const QString firstRight = qs[size_t(v.order[0])].answers[0];
    QVERIFY2(out.contains(QStringLiteral("%1) %2").arg(letter).arg(firstRight)), qPrintable(out.left(2000)));
    // Only text after the first key heading counts, so "1. <letter>" found earlier in the
    // questions cannot satisfy the key check.
    const qsizetype keyAt = out.indexOf(QStringLiteral("Ключ"));
    QVERIFY(keyAt > 0);
    QVERIFY(out.indexOf(QStringLiteral("1. %1").arg(letter), keyAt) > keyAt);
}

// Each paper draws the count asked for from the section, its own shuffle of it.
void TestPrintedPaper::questionsPerVariant_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("drawn");
    QTest::newRow("twelve of thirty") << 30 << 12 << 12;
    // Asking for none and asking for more than the section holds both fall back to the whole
    // section.
    QTest::newRow("none asked: all") << 10 << 0 << 10;
    QTest::newRow("more than there are: all") << 10 << 25 << 10;
    QTest::newRow("one") << 5 << 1 << 1;
}

// For each of three seeded variants, order must name drawn distinct questions of the section,
// answers must have one entry per drawn question, and shuffled(section, seed, drawn) must rebuild
// the same variant. pages() must then lay out exactly drawn questions per paper.
void TestPrintedPaper::questionsPerVariant()
{
    QFETCH(int, section);
    QFETCH(int, asked);
    QFETCH(int, drawn);
    kv::exchange::TestPaper paper(
        QStringLiteral("Физика"), QStringLiteral("Оптика"), questions(section, 2));
    paper.setVariants({ 11, 12, 13 });
    paper.setQuestionsPerVariant(asked);
    QCOMPARE(paper.questionsPerVariant(), drawn);
    QSet<QList<int>> orders;
    for (const PaperVariant &v : paper.variants()) {
        QCOMPARE(int(v.order.size()), drawn);
        QCOMPARE(int(v.answers.size()), drawn);
        const QSet<int> distinct(v.order.begin(), v.order.end());
        QCOMPARE(int(distinct.size()), drawn);
        for (int i : v.order)
            QVERIFY(i >= 0 && i < section);
        // The seed alone still names the paper.
        const PaperVariant again = PaperVariant::shuffled(section, v.seed, drawn);
        QCOMPARE(again.order, v.order);
        QCOMPARE(again.answers, v.answers);
        orders.insert(QList<int>(v.order.begin(), v.order.end()));
    }
    // With one question drawn, two seeds may pick the same one, so three distinct orders are
    // required only above one.
    if (drawn > 1)
        QCOMPARE(orders.size(), 3);
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath("p.pdf"));
    const auto p = paper.pages(writer);
    for (const auto &qs : p.questions)
        QCOMPARE(int(qs.size()), drawn);
}

// Thirty answers in rows of ten: three keys at the end share one page, each within a third.
void TestPrintedPaper::keysInRowsFitAThirdOfAPage()
{
    // Thirty short questions in three variants with keys at the end: all keys must start and end
    // on the same page, each at most a third of the page high, and that page must be the last
    // (count is one past its index).
    kv::exchange::TestPaper paper(
        QStringLiteral("Физика"), QStringLiteral("Оптика"), questions(30, 2));
    paper.setVariants({ 1, 2, 3 });
    paper.setKeyPlacement(KeyPlacement::AllAtEnd);
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath("p.pdf"));
    const auto p = paper.pages(writer);
    QCOMPARE(p.keys.size(), size_t(3));
    for (size_t k = 0; k < 3; ++k) {
        QCOMPARE(p.keys[k], p.keys[0]);
        QCOMPARE(p.keyEnds[k], p.keys[0]);
        QVERIFY2(p.keyHeights[k] <= 1.0 / 3, qPrintable(QString::number(p.keyHeights[k])));
    }
    QCOMPARE(p.count, p.keys[0] + 1);
}

// A thirty-word right answer wraps; every line after the first must start where the answer text
// starts on the first line, past the three-character letter prefix, so the letter hangs left of a
// block of text.
void TestPrintedPaper::wrappedAnswerHangsUnderItsText()
{
    std::vector<Question> qs = questions(1, 1);
    QString longAnswer = QStringLiteral("Верно:");
    for (int w = 0; w < 30; ++w)
        longAnswer += QStringLiteral(" слово");
    qs[0].answers[0] = longAnswer;
    kv::exchange::TestPaper paper(QStringLiteral("Физика"), QStringLiteral("Оптика"), qs);
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath("p.pdf"));
    const auto doc = paper.layout(writer);
    bool seen = false;
    // Only the block holding the long right answer is checked; seen proves it was found.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (!b.text().contains(QStringLiteral("Верно:")))
            continue;
        seen = true;
        QTextLayout *layout = b.layout();
        QVERIFY(layout->lineCount() > 1);
        const QString letter = b.text().left(3); // "А) "
        // x of the fourth character on the first line, where the answer text begins after the
        // prefix.
        const qreal textStart = layout->lineAt(0).cursorToX(3);
        // Within a hundredth of a millimetre (the writer's 1200 dots an inch).
        for (int l = 1; l < layout->lineCount(); ++l)
            QVERIFY2(qAbs(layout->lineAt(l).x() - textStart) < 0.5,
                qPrintable(QStringLiteral("%1: %2 vs %3")
                               .arg(letter)
                               .arg(layout->lineAt(l).x())
                               .arg(textStart)));
    }
    QVERIFY(seen);
}

// The line naming a paper or a key stands at the top of its page, never also clipped at the
// foot of the page before it (where a PDF's text would still hold it).
void TestPrintedPaper::codeLinesOnlyAtTheTopOfAPage()
{
    // Runs once per key placement, with 14 questions of 12 filler words in each of three variants.
    for (const KeyPlacement keys : { KeyPlacement::AfterEachPaper, KeyPlacement::AllAtEnd }) {
        kv::exchange::TestPaper paper(
            QStringLiteral("Физика"), QStringLiteral("Оптика"), questions(14, 12));
        paper.setVariants({ 101, 202, 303 });
        paper.setKeyPlacement(keys);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("paper.pdf");
        {
            QPdfWriter writer(pdf);
            paper.print(writer);
        }
        QProcess text;
        // Without -layout; pdftotext separates pages with form feeds, which the split below relies
        // on.
        text.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
        QVERIFY2(text.waitForFinished(60000), "pdftotext (poppler-utils) is needed");
        const QStringList pages
            = QString::fromUtf8(text.readAllStandardOutput()).split(QChar(u'\f'));
        int codes = 0;
        for (const QString &page : pages) {
            // Empty lines are dropped, so the first line with text on a page has index 0.
            const QStringList lines = page.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (qsizetype l = 0; l < lines.size(); ++l) {
                if (!lines[l].contains(QStringLiteral(" · код ")))
                    continue;
                ++codes;
                // At the end keys follow one another on a page; each begins with its line.
                const bool keyLine = keys == KeyPlacement::AllAtEnd && l + 1 < lines.size()
                    && lines[l + 1].startsWith(QStringLiteral("Ключ"));
                // A code line passes when it is its page's first line, or, with keys at the end,
                // when the next line begins a key, since those keys share a page.
                QVERIFY2(l == 0 || keyLine, qPrintable(page));
            }
        }
        QCOMPARE(codes, 6); // three papers, three keys
    }
}

// QTEST_MAIN creates a GUI application object, which the PDF writer's fonts and text layout need.
QTEST_MAIN(TestPrintedPaper)
#include "tst_paper.moc"
