// Every reader accounts for every question of a file: taken and skipped add up to what the
// file holds, whatever shape other people's files give it.

#include "exchange/importer.h"
#include "readerutil.h"
#include "store/cp1251.h"

#include <QTest>

using namespace kv::exchange;
using namespace kv::exchange::test;

// Registers Format with Qt's meta-type system so the data table below can hold it in a column.
Q_DECLARE_METATYPE(kv::exchange::Format)

class TestQuestionCount : public QObject
{
    Q_OBJECT

private slots:
    void everyQuestionAccounted_data();
    void everyQuestionAccounted();
    void questionUnderCategoryLine();
    void damagedUtf8FileIsReadAsUtf8();
};

// Each row gives a file, how many questions it holds and how many the reader is expected to take;
// the difference must come back as skips.
void TestQuestionCount::everyQuestionAccounted_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("taken");

    // Gives the bytes of a UTF-8 literal, which is what the reader gets from a file.
    const auto utf8 = [](const char *text) { return QString::fromUtf8(text).toUtf8(); };

    QTest::newRow("gift: question right under its category line")
        << Format::Gift
        << utf8("$CATEGORY: $course$/top/Управление проектами\n"
                "Что такое проект?{=Временное предприятие ~Отдел ~Процесс ~Склад}\n\n"
                "$CATEGORY: $course$/top/Риски\n"
                "Что такое риск?{=Неопределённое событие ~Затрата ~Срок ~План}\n")
        << 2 << 2;
    // Five questions: the first, second and fourth (written across several lines) have four
    // answers and are taken. The three-answer one and "Пятый{T}" are counted and skipped, giving 3
    // of 5.
    QTest::newRow("gift: questions with no blank line between")
        << Format::Gift
        << utf8("Первый{=а ~б ~в ~г}\nВторой{=а ~б ~в ~г}\n::T3::Третий{=а ~б ~в}\n"
                "Четвёртый{\n=а\n~б\n~в\n~г\n}\nПятый{T}\n")
        << 5 << 3;
    // The comment lines and $CATEGORY lines are not questions. "::Q::Вопрос" is taken and
    // "Вопрос{#3}" is counted but skipped, giving 2 and 1.
    QTest::newRow("gift: comments and categories between questions")
        << Format::Gift
        << utf8("// question: 1 name: a\n$CATEGORY: A\n// question: 2\n"
                "::Q::Вопрос{=а ~б ~в ~г}\n// конец\n$CATEGORY: B\nВопрос{#3}\n")
        << 2 << 1;
    // The text that goes on after the answer block, on the next line, belongs to the same question
    // rather than starting a new one; that one question is skipped.
    QTest::newRow("gift: missing word stays one question")
        << Format::Gift << utf8("Москва {=столица ~деревня ~река ~гора}\nРоссии.\n") << 1 << 0;
    // The first question has four answers and a key. The second has three answers, and the third
    // has no ANSWER line, so only one of the three is taken.
    QTest::newRow("aiken: questions with no blank line between")
        << Format::Aiken
        << utf8("Первый\nA) а\nB) б\nC) в\nD) г\nANSWER: A\nВторой\nA) а\nB) б\nC) в\n"
                "ANSWER: B\nТретий\nA) а\nB) б\nC) в\nD) г\n")
        << 3 << 1;
    // The stray leading key line, the five-answer question and the "A."-marked one count as three
    // questions, and only one is taken.
    QTest::newRow("aiken: five answers, answer key first")
        << Format::Aiken
        << utf8("ANSWER: A\nВопрос\nA) а\nB) б\nC) в\nD) г\nE) д\nANSWER: E\n\n"
                "Вопрос\nA. а\nB. б\nC. в\nD. г\nANSWER: D\n")
        << 3 << 1;
    // The header row is not counted. The second row has only three answers and is skipped.
    QTest::newRow("csv: english header with numbers")
        << Format::Csv
        << utf8("Question,Right,Wrong 1,Wrong 2,Wrong 3\nВопрос,а,б,в,г\nВопрос 2,а,б,в\n") << 2
        << 1;
    // Semicolons, CR LF line ends and Windows-1251 bytes together; the Russian header is
    // recognised and both rows are taken.
    QTest::newRow("csv: windows-1251 with a russian header")
        << Format::Csv
        << *kv::cp1251::encode(
               QStringLiteral("Вопрос;Правильный;Неверный 1;Неверный 2;Неверный 3\r\n"
                              "Сколько?;Четыре;Три;Пять;Два\r\n"
                              "Где?;Тут;Там;Здесь;Везде\r\n"))
        << 2 << 2;
    // The row of empty fields and the blank line are no questions. The quoted field that spans two
    // lines is one question, and the row with an empty question field is counted and skipped: 3
    // and 2.
    QTest::newRow("csv: empty rows are no questions")
        << Format::Csv
        << utf8("Вопрос;а;б;в;г\n;;;;\n\n\"Второй\nв две строки\";а;б;в;г\n;а;б;в;г\n") << 3 << 2;
}

void TestQuestionCount::everyQuestionAccounted()
{
    QFETCH(Format, format);
    QFETCH(QByteArray, file);
    QFETCH(int, questions);
    QFETCH(int, taken);
    const ImportResult r = importBytes(file, format);
    QCOMPARE(r.report.taken, taken);
    // The accounting rule itself: nothing the file holds may vanish between taken and skipped.
    QCOMPARE(r.report.taken + r.report.skippedCount(), questions);
}

void TestQuestionCount::questionUnderCategoryLine()
{
    // Each question sits directly under its $CATEGORY line with no blank line between them.
    const QString file = "$CATEGORY: $course$/top/Физика\nПервый{=а ~б ~в ~г}\n"
                         "$CATEGORY: $course$/top/Химия\nВторой{=а ~б ~в}\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    QCOMPARE(r.questions.size(), size_t(1));
    // Only the last part of the category path is kept; the "$course$/top" prefix is dropped.
    QCOMPARE(r.questions[0].category, QStringList { "Физика" });
    QCOMPARE(r.questions[0].line, 2);
    // The second question has three answers, so it is skipped at its own line, 4.
    QCOMPARE(skipLines(r), QStringList { "Строка 4: у вопроса 3 ответа, нужно 4" });
}

void TestQuestionCount::damagedUtf8FileIsReadAsUtf8()
{
    // A hundred questions, one bad byte in question 57 (line 57 * 2 - 1, a blank line after each).
    QByteArray file;
    for (int i = 1; i <= 100; ++i)
        file += QStringLiteral("Вопрос %1{=Верно ~Неверно ~Может быть ~Не знаю}\n\n")
                    .arg(i)
                    .toUtf8();
    // Puts 0xFF just after "Вопрос 57", before its brace.
    file.insert(file.indexOf("Вопрос 57{") + QByteArray("Вопрос 57").size(), '\xFF');
    const ImportResult r = importBytes(file, Format::Gift);
    // A single bad byte does not make the whole file count as another encoding.
    QCOMPARE(r.encoding, Encoding::Utf8);
    QCOMPARE(r.report.taken, 99);
    // Index 56 holds question 58, because question 57 was skipped.
    QCOMPARE(takenWords(r, 56),
        (QStringList { "Вопрос 58", "Верно", "Неверно", "Может быть", "Не знаю" }));
    // 57 * 2 - 1 = 113, since every question is followed by a blank line.
    QCOMPARE(skipLines(r), QStringList { "Строка 113: байты, которые не читаются как UTF-8" });
    QVERIFY(r.report.russianText().split(u'\n').contains(
        "Строка 113: байты, которые не читаются как UTF-8"));

    // With replacement on ({ true }), the bad byte becomes "?" and all 100 questions are taken.
    const ImportResult replaced = importBytes(file, Format::Gift, { true });
    QCOMPARE(replaced.report.taken, 100);
    QCOMPARE(replaced.questions[56].question.text, QString("Вопрос 57?"));
}

QTEST_GUILESS_MAIN(TestQuestionCount)
#include "tst_questioncount.moc"
