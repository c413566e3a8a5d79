/*
 * Tests the Aiken reader and writer by feeding UTF-8 bytes to importBytes and comparing word lists
 * built by the readerutil helpers. Table rows expect either one taken question, with the keyed
 * answer moved first, or the exact Russian skip lines. Separate tests cover a CRLF file with a
 * BOM, a question without its key that must not swallow the next, input of hostile size that must
 * stay bounded, and the text the writer produces.
 */
#include "exchange/aiken.h"
#include "exchange/importer.h"
#include "exchange/textlines.h"
#include "readerutil.h"

#include <QTest>

using namespace kv::exchange;
using namespace kv::exchange::test;

class TestAiken : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void windowsFileWithBom();
    void missingKeyDoesNotSwallowTheNext();
    void hostileQuestionsAreLeftOut_data();
    void hostileQuestionsAreLeftOut();
    void writesLatinLetters();
};

// The first block of rows expects a taken question and no skips. From "three answers" on, rows
// expect nothing taken and exactly one skip line.
void TestAiken::reads_data()
{
    QTest::addColumn<QString>("file");
    // reads() also derives the expected taken count from this column: an empty list means 0 and a
    // filled one means 1.
    QTest::addColumn<QStringList>("question"); // empty: nothing taken
    QTest::addColumn<QStringList>("skips");

    QTest::newRow("latin, parenthesis")
        << "Столица Франции?\nA) Лион\nB) Париж\nC) Ницца\nD) Марсель\nANSWER: B"
        << QStringList { "Столица Франции?", "Париж", "Лион", "Ницца", "Марсель" } << QStringList();
    QTest::newRow("latin, full stop")
        << "Вопрос\nA. а\nB. б\nC. в\nD. г\nANSWER: A"
        << QStringList { "Вопрос", "а", "б", "в", "г" } << QStringList();
    // With Cyrillic letters the key В names the third answer (А, Б, В), so "в" moves to the front
    // and the other answers keep their file order.
    QTest::newRow("cyrillic: В is the third")
        << "Вопрос\nА) а\nБ) б\nВ) в\nГ) г\nANSWER: В"
        << QStringList { "Вопрос", "в", "а", "б", "г" } << QStringList();
    // A Latin B in the key is matched to the Cyrillic third letter, so this row gives the same
    // result as the one above.
    QTest::newRow("cyrillic answers, latin B typed in the key")
        << "Вопрос\nА) а\nБ) б\nВ) в\nГ) г\nANSWER: B"
        << QStringList { "Вопрос", "в", "а", "б", "г" } << QStringList();
    QTest::newRow("cyrillic, key Г")
        << "Вопрос\nА. а\nБ. б\nВ. в\nГ. г\nANSWER: Г"
        << QStringList { "Вопрос", "г", "а", "б", "в" } << QStringList();
    // A Cyrillic А in front of otherwise Latin letters is accepted, and key D still picks the
    // fourth answer.
    QTest::newRow("latin answers, cyrillic А typed first")
        << "Вопрос\nА) а\nB) б\nC) в\nD) г\nANSWER: D"
        << QStringList { "Вопрос", "г", "а", "б", "в" } << QStringList();
    QTest::newRow("lower-case key") << "Вопрос\nA) а\nB) б\nC) в\nD) г\nanswer: c"
                                    << QStringList { "Вопрос", "в", "а", "б", "г" } << QStringList();
    // The first line of the block is kept as question text even though "А. " looks like an answer
    // marker.
    QTest::newRow("question that starts like an answer")
        << "А. С. Пушкин родился в\nA) 1799\nB) 1812\nC) 1837\nD) 1700\nANSWER: A"
        << QStringList { "А. С. Пушкин родился в", "1799", "1812", "1837", "1700" } << QStringList();
    // The two question lines are joined with a single space.
    QTest::newRow("question over two lines")
        << "Какой город\nстолица?\nA) а\nB) б\nC) в\nD) г\nANSWER: A"
        << QStringList { "Какой город столица?", "а", "б", "в", "г" } << QStringList();

    // A skip names the question's first line. The blank line that opens the next row shifts that
    // to "Строка 2".
    QTest::newRow("three answers") << "Вопрос\nA) а\nB) б\nC) в\nANSWER: A" << QStringList()
                                   << QStringList { "Строка 1: у вопроса 3 ответа, нужно 4" };
    QTest::newRow("five answers") << "\nВопрос\nA) а\nB) б\nC) в\nD) г\nE) д\nANSWER: A"
                                  << QStringList()
                                  << QStringList { "Строка 2: у вопроса 5 ответов, нужно 4" };
    // An answer with no text counts as missing, so this question has 3 answers, not 4.
    QTest::newRow("an empty answer") << "Вопрос\nA) а\nB)\nC) в\nD) г\nANSWER: A" << QStringList()
                                     << QStringList { "Строка 1: у вопроса 3 ответа, нужно 4" };
    QTest::newRow("key names no answer") << "Вопрос\nA) а\nB) б\nC) в\nD) г\nANSWER: E"
                                         << QStringList()
                                         << QStringList { "Строка 1: в строке «ANSWER:» буква «E», такого ответа нет" };
    // Unlike the Latin B typed for В above, a Cyrillic Б is refused when the answers use Latin
    // letters.
    QTest::newRow("cyrillic key Б for latin answers")
        << "Вопрос\nA) а\nB) б\nC) в\nD) г\nANSWER: Б" << QStringList()
        << QStringList { "Строка 1: в строке «ANSWER:» буква «Б», такого ответа нет" };
    QTest::newRow("mixed alphabets") << "Вопрос\nA) а\nБ) б\nC) в\nD) г\nANSWER: A"
                                     << QStringList()
                                     << QStringList { "Строка 1: буквы ответов из разных алфавитов" };
    QTest::newRow("repeated letter") << "Вопрос\nA) а\nB) б\nB) в\nD) г\nANSWER: A"
                                     << QStringList()
                                     << QStringList { "Строка 4: буква ответа «B» повторяется" };
    QTest::newRow("no key at the end") << "Вопрос\nA) а\nB) б\nC) в\nD) г" << QStringList()
                                       << QStringList { "Строка 1: нет строки «ANSWER:»" };
    QTest::newRow("key without a question") << "ANSWER: A" << QStringList()
                                            << QStringList { "Строка 1: ответ без вопроса" };
    QTest::newRow("character outside Windows-1251")
        << "Вопрос\nA) 2 × 2\nB) б\nC) в\nD) г\nANSWER: A" << QStringList()
        << QStringList { "Строка 2: символ «×» (U+00D7) нельзя сохранить в кодировке Windows-1251" };
    QTest::newRow("marker-like answer") << "Вопрос\nA) *End\nB) б\nC) в\nD) г\nANSWER: B"
                                        << QStringList()
                                        << QStringList { "Строка 1: текст «*End» нельзя сохранить в базе" };
}

void TestAiken::reads()
{
    QFETCH(QString, file);
    QFETCH(QStringList, question);
    QFETCH(QStringList, skips);
    // The format is given explicitly here. The file goes in as its UTF-8 bytes.
    const ImportResult r = importBytes(file.toUtf8(), Format::Aiken);
    QCOMPARE(skipLines(r), skips);
    QCOMPARE(takenWords(r), question);
    QCOMPARE(r.report.taken, question.isEmpty() ? 0 : 1);
}

void TestAiken::windowsFileWithBom()
{
    const QByteArray file = "\xEF\xBB\xBF"
        + QString("Вопрос один   \r\nA) а  \r\nB) б\r\nC) в\r\nD) г\r\nANSWER: C  \r\n\r\n\r\n"
                  "Вопрос два\r\nA) а\r\nB) б\r\nC) в\r\nD) г\r\nANSWER: D\r\n")
              .toUtf8();
    const ImportResult r = importBytes(file, Format::Aiken);
    QCOMPARE(skipLines(r), QStringList());
    QCOMPARE(r.questions.size(), size_t(2));
    QCOMPARE(words(r.questions[0].question), (QStringList { "Вопрос один", "в", "а", "б", "г" }));
    QCOMPARE(r.questions[1].line, 9);
    QCOMPARE(r.encoding, Encoding::Utf8Bom);
}

void TestAiken::missingKeyDoesNotSwallowTheNext()
{
    const QString file = "Первый\nA) а\nB) б\nC) в\nD) г\n\n"
                         "Второй\nA) а\nB) б\nC) в\nD) г\nANSWER: A\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Aiken);
    QCOMPARE(skipLines(r), QStringList { "Строка 1: нет строки «ANSWER:»" });
    QCOMPARE(r.questions.size(), size_t(1));
    QCOMPARE(r.questions[0].question.text, QString("Второй"));
    QCOMPARE(r.questions[0].line, 7);
}

// Each head is a malformed question of extreme size. hostileQuestionsAreLeftOut appends a good
// question after it.
void TestAiken::hostileQuestionsAreLeftOut_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("skip");
    // Past 26 answers they are only counted, and the count is told.
    QTest::newRow("thirty thousand answers")
        << QByteArray("Вопрос\n") + QByteArray("A) x\n").repeated(30000) + "ANSWER: A\n"
        << "Строка 1: у вопроса 30000 ответов, нужно 4";
    // A question of a hundred thousand lines: its text is no longer kept once too long.
    QTest::newRow("a question of 100,000 long lines") << QByteArray("Вопрос\n")
            + (QByteArray(100, 'x') + '\n').repeated(100000) + "A) а\nB) б\nC) в\nD) г\nANSWER: A\n"
                                                      << "Строка 1: слишком длинный текст";
    // "A) " followed by MaxLineBytes bytes pushes the line past the bound. The length skip is the
    // one reported, although this question also has five answers.
    QTest::newRow("an answer past the bound") << QByteArray("Вопрос\nA) ")
            + QByteArray(TextLines::MaxLineBytes, 'y') + "\nB) б\nC) в\nD) г\nE) д\nANSWER: A\n"
                                              << "Строка 1: слишком длинный текст";
}

void TestAiken::hostileQuestionsAreLeftOut()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, skip);
    // The question after it is read as usual.
    const QByteArray file
        = head + QString("\nСледующий\nA) а\nB) б\nC) в\nD) г\nANSWER: B\n").toUtf8();
    const ImportResult r = importBytes(file, Format::Aiken);
    QCOMPARE(skipLines(r), QStringList { skip });
    // Key B moves "б" to the front, which shows the good question survived the hostile one intact.
    QCOMPARE(takenWords(r), (QStringList { "Следующий", "б", "а", "в", "г" }));
}

void TestAiken::writesLatinLetters()
{
    // The answers are listed right one first, so the writer gives Latin letters, "ANSWER: A" and a
    // blank line after the question. The section path does not appear in the output.
    ExportSection s { { "Предмет" }, { Question { "Вопрос", { "Да", "Нет", "Не знаю", "Может" } } } };
    QCOMPARE(QString::fromUtf8(writeAiken({ s })),
        QString("Вопрос\nA) Да\nB) Нет\nC) Не знаю\nD) Может\nANSWER: A\n\n"));
}

QTEST_GUILESS_MAIN(TestAiken)
#include "tst_aiken.moc"
