/*
 * Checks the Russian wording the journal window builds from plain data, with no window: a count
 * with the right noun form for sittings to delete, the note on set-aside sittings with its details
 * text, and the line that says where and how a sitting was scored. Each check is data driven, so
 * one slot runs once per row of its _data twin and compares the whole string.
 */
#include "journalwindow/journalwords.h"

#include <QTest>

using namespace kv;

// What the journal window says in words, without a window.
class TestJournalWords : public QObject
{
    Q_OBJECT

private slots:
    void sittingsToDelete_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        // The rows follow Russian plural rules: 1 and 21 take one form, 3 and 104 a second, and 5,
        // 11, 14 and 112 the third, so the teens 11, 14 and 112 must not be judged by their last
        // digit alone.
        QTest::newRow("1") << 1 << QStringLiteral("1 работу");
        QTest::newRow("3") << 3 << QStringLiteral("3 работы");
        QTest::newRow("5") << 5 << QStringLiteral("5 работ");
        QTest::newRow("11") << 11 << QStringLiteral("11 работ");
        QTest::newRow("14") << 14 << QStringLiteral("14 работ");
        QTest::newRow("21") << 21 << QStringLiteral("21 работу");
        QTest::newRow("104") << 104 << QStringLiteral("104 работы");
        QTest::newRow("112") << 112 << QStringLiteral("112 работ");
    }
    void sittingsToDelete()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(kv::sittingsToDelete(n), text);
    }

    void setAsideNote_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<int>("refusedHere");
        QTest::addColumn<QString>("text");
        // With every count at zero the note is an empty QString, not a separator with nothing
        // after it; a row with one nonzero count names only that count.
        QTest::newRow("nothing") << 0 << 0 << 0 << QString();
        QTest::newRow("refused") << 2 << 0 << 0
                                 << QStringLiteral(" · отложено: не принято журналом: 2");
        QTest::newRow("all three")
            << 1 << 3 << 4
            << QStringLiteral(" · отложено: не принято журналом: 1, конфликтов: 3, не принято "
                              "сервером с этого компьютера: 4");
    }
    void setAsideNote()
    {
        QFETCH(int, refused);
        QFETCH(int, conflicts);
        QFETCH(int, refusedHere);
        QFETCH(QString, text);
        std::vector<SetAsideSitting> aside;
        // The first `refused` entries get the Refused kind and the rest Conflict, so both counts
        // reach setAsideNote through the entries' kinds; refusedHere is passed as a plain number
        // and adds no entries.
        for (int i = 0; i < refused + conflicts; ++i) {
            SetAsideSitting a;
            a.kind = i < refused ? SetAsideKind::Refused : SetAsideKind::Conflict;
            a.sitting.pupil = QStringLiteral("Иванов Иван");
            aside.push_back(a);
        }
        const SetAsideNote note = kv::setAsideNote(aside, refusedHere);
        QCOMPARE(note.text, text);
        // Details hold one line per set-aside entry, joined by newlines, so n lines have n - 1
        // newline characters and an empty string counts as zero lines; the "all three" row must
        // give 1 + 3 = 4 lines.
        QCOMPARE(note.details.isEmpty() ? 0 : note.details.count(QLatin1Char('\n')) + 1,
            refused + conflicts);
    }

    void scoringLine_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<bool>("withCode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("line");
        QTest::newRow("pupil's computer")
            << false << false << QString()
            << QStringLiteral("Проверено: компьютер ученика. Адреса сервер не видел; программа "
                              "ученика назвала компьютер pc-12, пользователя pupil.");
        QTest::newRow("server, with a code")
            << true << true << QStringLiteral("10.0.3.17")
            << QStringLiteral("Проверено: сервер, с кодом. Сервер видел адрес 10.0.3.17; "
                              "программа ученика назвала компьютер pc-12, пользователя pupil.");
        QTest::newRow("server, no code")
            << true << false << QStringLiteral("10.0.3.17")
            << QStringLiteral("Проверено: сервер, без кода. Сервер видел адрес 10.0.3.17; "
                              "программа ученика назвала компьютер pc-12, пользователя pupil.");
        // An empty address with onServer set stands for a local socket connection, which the line
        // names in place of an address.
        QTest::newRow("server, over a local socket")
            << true << false << QString()
            << QStringLiteral("Проверено: сервер, без кода. Сервер видел адрес (нет: локальное "
                              "соединение); программа ученика назвала компьютер pc-12, "
                              "пользователя pupil.");
    }
    void scoringLine()
    {
        QFETCH(bool, onServer);
        QFETCH(bool, withCode);
        QFETCH(QString, address);
        QFETCH(QString, line);
        SittingRecord s;
        s.host = QStringLiteral("pc-12");
        s.account = QStringLiteral("pupil");
        s.scoredOnServer = onServer;
        s.withCode = withCode;
        s.clientAddress = address;
        QCOMPARE(kv::scoringLine(s), line);
    }

    void detailsStopAtTwenty()
    {
        std::vector<SetAsideSitting> aside(25);
        // Twenty-five default entries must give exactly twenty detail lines, so the details list
        // no more than twenty entries.
        QCOMPARE(kv::setAsideNote(aside, 0).details.count(QLatin1Char('\n')) + 1, 20);
    }
};

// Nothing here makes a widget, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestJournalWords)
#include "tst_journalwords.moc"
