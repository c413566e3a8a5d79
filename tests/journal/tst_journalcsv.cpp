// CSV for spreadsheets: what LibreOffice Calc and Excel need to open it with the Cyrillic whole.

#include "journal/csv.h"

#include <QTimeZone>
#include <QtTest>

using namespace kv;

// Each private slot is one QtTest case; field runs once for every row that field_data adds, while
// sittings and summary build their own input and check the bytes written.
class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void field_data();
    void field();
    void sittings();
    void summary();
};

void TestCsv::field_data()
{
    // Each row pairs a text with the exact bytes csvField must give. A field is quoted only when
    // it holds ';', '"', a line break or a carriage return, and inner quotes are doubled; a comma
    // is not the separator, so it stays bare.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("csv");
    QTest::newRow("plain") << "Петрова Анна" << QByteArray("Петрова Анна");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("separator") << "Дроби; сложение" << QByteArray("\"Дроби; сложение\"");
    QTest::newRow("quote") << "«Ёлка» \"2\"" << QByteArray("\"«Ёлка» \"\"2\"\"\"");
    QTest::newRow("line break") << "две\nстроки" << QByteArray("\"две\nстроки\"");
    QTest::newRow("comma stays bare") << "1,5" << QByteArray("1,5");
    // A spreadsheet runs these as formulas: they stay text.
    QTest::newRow("formula") << "=HYPERLINK(\"http://x\";\"Открыть\")"
                             << QByteArray("\"'=HYPERLINK(\"\"http://x\"\";\"\"Открыть\"\")\"");
    // A leading '+', '-', '@', '=' or tab gets an apostrophe so the spreadsheet keeps the cell as
    // text; the carriage-return row is also quoted, because the CR itself needs quotes.
    QTest::newRow("plus") << "+7 (900)" << QByteArray("'+7 (900)");
    QTest::newRow("minus") << "-2+3" << QByteArray("'-2+3");
    QTest::newRow("at") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
    QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1");
    QTest::newRow("carriage return") << "\r=1" << QByteArray("\"'\r=1\"");
    // A sign followed by a plain number, including a decimal comma as in "+1,5", is left bare so
    // the cell still reads as a number.
    QTest::newRow("negative number stays a number") << "-5" << QByteArray("-5");
    QTest::newRow("signed decimal stays a number") << "+1,5" << QByteArray("+1,5");
    QTest::newRow("sign inside stays") << "Иванов-Петров" << QByteArray("Иванов-Петров");
}

void TestCsv::field()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, csv);
    QCOMPARE(csvField(text), csv);
}

void TestCsv::sittings()
{
    SittingRow game;
    game.started = QDateTime(QDate(2026, 12, 1), QTime(9, 5), QTimeZone::utc());
    // 3725 seconds is 62 minutes 5 seconds, which the row shows as "62:05" in the duration column.
    game.finished = game.started.addSecs(3725);
    game.pupil = QStringLiteral("Иванов Иван");
    game.className = QStringLiteral("7Б");
    game.mode = SittingMode::Game;
    game.sections = QStringLiteral("Столицы");
    game.rightCount = 12;
    game.questionCount = 13;
    game.percent = 92;
    game.mark = 5;
    game.rungs = 12;
    game.lostControl = 2;
    const QByteArray csv = sittingsCsv({game});
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    // mid(3) drops the byte order mark checked just above before the text is split on CRLF.
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3); // header, the row, and the last line's end
    // The date is expected in local time because that is how sittingsCsv prints it. The empty
    // field before "компьютер ученика" is the state column, which stays blank while the sitting is
    // not interrupted.
    QCOMPARE(lines[1],
        game.started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))
            + QStringLiteral(
                ";Иванов Иван;7Б;игра;Столицы;12;13;92;5;12;62:05;2;;компьютер ученика"));
    QCOMPARE(lines[2], QString());
    // Setting both flags fills the state column and switches the last column from the pupil's
    // computer to the server.
    game.scoredOnServer = true;
    game.interrupted = true;
    QVERIFY(
        QString::fromUtf8(sittingsCsv({ game })).endsWith(QStringLiteral(";прервана;сервер\r\n")));
    QVERIFY(
        QString::fromUtf8(sittingsCsv({})).endsWith(QStringLiteral(";Состояние;Проверено\r\n")));
    QCOMPARE(sittingsCsv({}).count('\n'), 1); // the header alone
}

void TestCsv::summary()
{
    JournalSummary s;
    s.sittings = 4;
    s.pupils = 2;
    s.averagePercent = 68.75;
    // marks counts from mark 2 upward, so {1, 1, 0, 2} prints as mark 5: 2, mark 4: 0, mark 3: 1,
    // mark 2: 1.
    s.marks = {1, 1, 0, 2};
    s.perPupil = {{QStringLiteral("Иванов Иван"), QStringLiteral("7Б"), 2, 3,
                   QDateTime(QDate(2026, 9, 8), QTime(12, 0), QTimeZone::utc()), 5}};
    s.mostMissed = {{QStringLiteral("Сколько будет 2 + 2; а 3 + 3?"), 4, 3}};
    const QString text = QString::fromUtf8(summaryCsv(s).mid(3));
    // 68.75 is printed with one decimal and a decimal comma, as 68,8.
    QVERIFY2(text.contains(QStringLiteral("Средний процент;68,8\r\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Оценка 5;2\r\nОценка 4;0\r\nОценка 3;1\r\nОценка 2;1\r\n")));
    QVERIFY(text.contains(QStringLiteral("Иванов Иван;7Б;2;3;08.09.2026")));
    // The question holds a ';', so it is quoted; 3 missed out of 4 gives 75 in the last column.
    QVERIFY(text.contains(QStringLiteral("\"Сколько будет 2 + 2; а 3 + 3?\";4;3;75\r\n")));
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_journalcsv.moc"
