/*
 * Tests the CSV reader and writer. Table rows fed as UTF-8 through importBytes check the cells
 * taken and the Russian skip lines. Other tests cover a Windows-1251 file from Excel, line
 * counting across a quoted line break, and header detection both through csvFirstRowIsHeader and
 * inside an import. The remaining tests cover the teacher's header override, the separator that
 * csvSeparator picks, and how the writer quotes cells for spreadsheets.
 */
#include "exchange/csv.h"
#include "exchange/importer.h"
#include "readerutil.h"
#include "store/cp1251.h"

#include <QBuffer>
#include <QTest>

using namespace kv::exchange;
using namespace kv::exchange::test;

class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void windows1251FromExcel();
    void quotedLineBreakCountsLines();
    void header_data();
    void header();
    void headerChosenByTheTeacher();
    void separator_data();
    void separator();
    void writesForSpreadsheets();
};

// Rows before "three answers" expect one question taken. The rest expect a skip, and some of them
// also take a good first row.
void TestCsv::reads_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("question");
    QTest::addColumn<QStringList>("skips");

    const QStringList abcd { "Вопрос", "а", "б", "в", "г" };
    QTest::newRow("semicolons with a header")
        << "Вопрос;Правильный ответ;Неверный 1;Неверный 2;Неверный 3\nВопрос;а;б;в;г\n" << abcd
        << QStringList();
    QTest::newRow("english header") << "Question,Right answer,Wrong,Wrong,Wrong\nВопрос,а,б,в,г"
                                    << abcd << QStringList();
    QTest::newRow("no header") << "Вопрос;а;б;в;г" << abcd << QStringList();
    QTest::newRow("commas, quoted separator")
        << "\"Москва, Киев или Минск?\",\"Москва, столица\",Киев,Минск,Рига"
        << QStringList { "Москва, Киев или Минск?", "Москва, столица", "Киев", "Минск", "Рига" }
        << QStringList();
    QTest::newRow("semicolon inside quotes") << "\"а;б?\";а;б;в;г"
                                             << QStringList { "а;б?", "а", "б", "в", "г" } << QStringList();
    QTest::newRow("tabs") << "Вопрос\tа\tб\tв\tг" << abcd << QStringList();
    QTest::newRow("doubled quotes")
        << "\"Кто написал \"\"Онегина\"\"?\";Пушкин;Лермонтов;Гоголь;Толстой"
        << QStringList { "Кто написал \"Онегина\"?", "Пушкин", "Лермонтов", "Гоголь", "Толстой" }
        << QStringList();
    // A line break inside quotes becomes a single space in the text.
    QTest::newRow("line break inside quotes") << "\"Первая\nвторая\";а;б;в;г"
                                              << QStringList { "Первая вторая", "а", "б", "в", "г" }
                                              << QStringList();
    // Empty trailing cells, and a row of separators only, are ignored without a skip.
    QTest::newRow("empty columns after the last") << "Вопрос;а;б;в;г;;;\n;;;;\n" << abcd
                                                  << QStringList();
    // Blanks around each cell are trimmed.
    QTest::newRow("blanks around cells") << "  Вопрос ; а ;б;в;г  " << abcd << QStringList();
    // A quote that does not start a cell is kept as plain text.
    QTest::newRow("quotes inside a cell are its text")
        << "Слово \"в кавычках\" и a \"b \";а;б;в;г"
        << QStringList { "Слово \"в кавычках\" и a \"b \"", "а", "б", "в", "г" } << QStringList();
    // A quote after leading blanks still opens a quoted cell.
    QTest::newRow("blanks, then a quoted cell")
        << "   \"Во;прос\";а;б;в;г" << QStringList { "Во;прос", "а", "б", "в", "г" }
        << QStringList();

    QTest::newRow("three answers") << "Вопрос;а;б;в\n" << QStringList()
                                   << QStringList { "Строка 1: у вопроса 3 ответа, нужно 4" };
    // An empty wrong answer counts as missing, so this question has 3 answers, not 4.
    QTest::newRow("an empty wrong answer") << "Вопрос;а;;в;г\n" << QStringList()
                                           << QStringList { "Строка 1: у вопроса 3 ответа, нужно 4" };
    // A cell of NUL characters only counts as empty as well.
    QTest::newRow("an answer of zero characters only")
        << QString("Вопрос;а;") + QChar(0) + QChar(0) + QString(";в;г\n") << QStringList()
        << QStringList { "Строка 1: у вопроса 3 ответа, нужно 4" };
    QTest::newRow("five answers") << "Вопрос;а;б;в;г;д\n" << QStringList()
                                  << QStringList { "Строка 1: у вопроса 5 ответов, нужно 4" };
    QTest::newRow("no question") << "Вопрос;а;б;в;г\n;а;б;в;г\n" << abcd
                                 << QStringList { "Строка 2: нет текста вопроса" };
    QTest::newRow("unclosed quote") << "Вопрос;а;б;в;г\n\"Вопрос;а;б;в;г\n" << abcd
                                    << QStringList { "Строка 2: кавычка не закрыта" };
    QTest::newRow("character outside Windows-1251")
        << "Вопрос;а;б;в;г\nx ≤ 2?;да;нет;не знаю;может\n" << abcd
        << QStringList { "Строка 2: символ «≤» (U+2264) нельзя сохранить в кодировке Windows-1251" };
    QTest::newRow("directive as a text") << "#Pass;а;б;в;г" << QStringList()
                                         << QStringList { "Строка 1: текст «#Pass» нельзя сохранить в базе" };
}

void TestCsv::reads()
{
    QFETCH(QString, file);
    QFETCH(QStringList, question);
    QFETCH(QStringList, skips);
    const ImportResult r = importBytes(file.toUtf8(), Format::Csv);
    QCOMPARE(skipLines(r), skips);
    QCOMPARE(takenWords(r), question);
    // taken must be 1 when a question is expected and 0 otherwise.
    QCOMPARE(r.report.taken, question.isEmpty() ? 0 : 1);
}

void TestCsv::windows1251FromExcel()
{
    // The encoding is guessed as Windows-1251. The «» quotes and Ё are in that code page and must
    // come through unchanged.
    const QByteArray file = *kv::cp1251::encode(
        "Вопрос;Правильный ответ;Неправильный ответ 1;Неправильный ответ 2;Неправильный ответ 3\r\n"
        "Сколько будет «два плюс два»?;Четыре;Три;Пять;Ёлка\r\n");
    const ImportResult r = importBytes(file, Format::Csv);
    QCOMPARE(r.encoding, Encoding::Windows1251);
    QCOMPARE(skipLines(r), QStringList());
    QCOMPARE(takenWords(r),
        (QStringList { "Сколько будет «два плюс два»?", "Четыре", "Три", "Пять", "Ёлка" }));
}

void TestCsv::quotedLineBreakCountsLines()
{
    const QString file = "\"Первый\nвопрос\";а;б;в;г\nВторой;а;б;в\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Csv);
    QCOMPARE(r.questions.size(), size_t(1));
    QCOMPARE(skipLines(r), QStringList { "Строка 3: у вопроса 3 ответа, нужно 4" });
}

// Names such as question, right or wrong count as a header, numbered or not and in any case. A
// real question, a question that mentions answers, a single named cell and a number among the
// names do not.
void TestCsv::header_data()
{
    QTest::addColumn<QString>("firstRow");
    QTest::addColumn<bool>("header");
    QTest::newRow("english, numbered") << "Question,Right,Wrong 1,Wrong 2,Wrong 3" << true;
    QTest::newRow("lower case, numbers joined") << "question,correct,wrong1,wrong2,wrong3" << true;
    QTest::newRow("russian, short") << "Вопрос;Правильный;Неверный 1;Неверный 2;Неверный 3" << true;
    QTest::newRow("russian, our own export")
        << "Вопрос;Правильный ответ;Неправильный ответ 1;Неправильный ответ 2;Неправильный ответ 3"
        << true;
    QTest::newRow("upper case, верный") << "ВОПРОС;ВЕРНЫЙ ОТВЕТ;ОТВЕТ 2;ОТВЕТ 3;ОТВЕТ 4" << true;
    QTest::newRow("quoted cells") << "\"Question\",\"Correct answer\",\"Wrong\",\"Wrong\",\"Wrong\""
                                  << true;
    QTest::newRow("a question") << "Сколько будет 2+2?;4;3;5;22" << false;
    QTest::newRow("a question about answers")
        << "Какой ответ верный?;Первый;Второй;Третий;Четвёртый" << false;
    QTest::newRow("one named cell only") << "Вопрос;;;;" << false;
    QTest::newRow("a number among names") << "Вопрос;Ответ;1;2;3" << false;
}

void TestCsv::header()
{
    QFETCH(QString, firstRow);
    QFETCH(bool, header);
    const QByteArray file = (firstRow + "\nДва плюс два?;4;3;5;22\n").toUtf8();
    // QBuffer needs a non-const array, so the const file is copied.
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(csvFirstRowIsHeader(buffer), header);

    const ImportResult r = importBytes(file, Format::Csv);
    QCOMPARE(r.report.headerLine, header ? 1 : 0);
    // Dropping the header leaves one row to count. Keeping it as data leaves two, counting both
    // taken and skipped.
    QCOMPARE(r.report.taken + r.report.skippedCount(), header ? 1 : 2);
    QCOMPARE(r.report.russianText().split(u'\n').contains("строка 1: заголовок пропущен"), header);
}

// With csvHeader false, a row that looks like a header is read as data, so both rows are taken.
void TestCsv::headerChosenByTheTeacher()
{
    const QByteArray file = "Вопрос;Ответ;Верный;Неверный;Неправильный\nДва?;а;б;в;г\n";
    ImportOptions asData;
    asData.csvHeader = false;
    const ImportResult kept = importBytes(file, Format::Csv, asData);
    QCOMPARE(kept.report.taken, 2);
    QCOMPARE(kept.report.headerLine, 0);

    ImportOptions asHeader;
    asHeader.csvHeader = true;
    const ImportResult dropped
        = importBytes("\n\nДва?;а;б;в;г\nТри?;а;б;в;г\n", Format::Csv, asHeader);
    QCOMPARE(takenWords(dropped), (QStringList { "Три?", "а", "б", "в", "г" }));
    QCOMPARE(dropped.report.headerLine, 3);
}

// A separator that splits the line into five cells wins, even when the other candidate also
// appears in the text. Otherwise the most frequent one wins, and a line with none gives a
// semicolon.
void TestCsv::separator_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::newRow("five by semicolons, commas in text") << "Да, нет;а;б;в;г" << ";";
    QTest::newRow("five by commas, semicolon in quotes") << "\"а;б\",а,б,в,г" << ",";
    QTest::newRow("tabs") << "а\tб\tв\tг\tд" << "\t";
    QTest::newRow("most often") << "а;б;в" << ";";
    QTest::newRow("none: semicolon") << "просто текст" << ";";
}

void TestCsv::separator()
{
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QCOMPARE(QString(csvSeparator(line)), separator);
}

void TestCsv::writesForSpreadsheets()
{
    // The question holds a quote and a semicolon, one answer starts with a blank and another holds
    // a comma. The expected row shows each of those cells quoted, inner quotes doubled, and the
    // plain cells left bare.
    ExportSection s { { "Предмет" },
        { Question { "Кто написал \"Онегина\"; когда?", { "Пушкин", " с пробелом", "а,б", "г" } } } };
    const QByteArray bytes = writeCsv({ s });
    // The output starts with a UTF-8 BOM, then a Russian header row, with semicolons between cells
    // and CRLF at each line end.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(QString::fromUtf8(bytes.mid(3)),
        QString("Вопрос;Правильный ответ;Неправильный ответ 1;Неправильный ответ 2;"
                "Неправильный ответ 3\r\n"
                "\"Кто написал \"\"Онегина\"\"; когда?\";Пушкин;\" с пробелом\";\"а,б\";г\r\n"));
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
