#include "platform/x11lockdownlog.h"

#include <QTest>

using namespace kv;

Q_DECLARE_METATYPE(kv::LockDownNote)

namespace {
LockDownNote note(const QString &what, double seconds)
{
    return LockDownNote{QDateTime::currentDateTimeUtc(), seconds, what};
}
} // namespace

class TestLockDownLog : public QObject
{
    Q_OBJECT

    qint64 m_now = 0;
    LockDownLog m_log;

private slots:
    void init()
    {
        m_now = 50000;
        m_log.setClock([this] { return m_now; });
        m_log.start();
    }

    // The checks come every half second; a gap of more than two seconds between two of them
    // is the program stopped, noted with its length.
    void stopBetweenChecks_data()
    {
        QTest::addColumn<QList<int>>("gaps"); // ms between the checks, from the start
        QTest::addColumn<QList<double>>("stops"); // seconds of each stop noted
        QTest::newRow("regular") << QList<int>{500, 500, 500, 500} << QList<double>{};
        QTest::newRow("late, not stopped") << QList<int>{500, 1900, 2000, 500} << QList<double>{};
        QTest::newRow("just over two seconds") << QList<int>{500, 2001} << QList<double>{2.001};
        QTest::newRow("stopped a minute") << QList<int>{500, 500, 60500, 500} << QList<double>{60.5};
        QTest::newRow("stopped twice") << QList<int>{3000, 500, 500, 10000} << QList<double>{3, 10};
    }
    void stopBetweenChecks()
    {
        QFETCH(QList<int>, gaps);
        QFETCH(QList<double>, stops);
        for (int gap : gaps) {
            m_now += gap;
            m_log.checked();
        }
        const QList<LockDownNote> notes = m_log.notes();
        QCOMPARE(notes.size(), stops.size());
        for (qsizetype i = 0; i < notes.size(); ++i) {
            QCOMPARE(notes[i].what, QStringLiteral("Программа была остановлена"));
            QCOMPARE(notes[i].seconds, stops[i]);
        }
    }

    // A lapse still lasting counts up to now; closed, it keeps its length.
    void lapseCountsUntilClosed()
    {
        int focus = m_log.open(QStringLiteral("Фокус ушёл к другой программе"), 1000);
        m_now += 2500;
        QCOMPARE(m_log.notes().at(0).seconds, 3.5);
        m_log.close(focus);
        QCOMPARE(focus, -1);
        m_now += 10000;
        QCOMPARE(m_log.notes().at(0).seconds, 3.5);
        m_log.close(focus); // once only
        m_log.event(QStringLiteral("Размер экрана сменился на 640×480"));
        m_now += 10000;
        QCOMPARE(m_log.notes().size(), 2);
        QCOMPARE(m_log.notes().at(1).seconds, 0.0);
        // A new lock-down starts a fresh list, and a first check long after is no stop.
        m_log.start();
        QVERIFY(m_log.notes().isEmpty());
        m_now += 500;
        m_log.checked();
        QVERIFY(m_log.notes().isEmpty());
    }

    // The result window's line: what happened and for how long, in the notes' own words,
    // each thing once with its seconds added up.
    void integrityLine_data()
    {
        QTest::addColumn<QList<LockDownNote>>("notes");
        QTest::addColumn<QString>("line");
        const QString focus = lockDownWords::focusLost();
        QTest::newRow("nothing") << QList<LockDownNote>{} << QString();
        QTest::newRow("focus")
            << QList<LockDownNote>{note(focus, 3.4)} << QStringLiteral("Во время работы фокус ушёл к другой программе на 3 с");
        QTest::newRow("focus twice, then a stop")
            << QList<LockDownNote>{note(focus, 2.2), note(lockDownWords::stopped(), 61.2), note(focus, 3)}
            << QStringLiteral("Во время работы фокус ушёл к другой программе на 5 с; программа была остановлена на 61 с");
        QTest::newRow("covered a moment")
            << QList<LockDownNote>{note(lockDownWords::covered(), 0.2)}
            << QStringLiteral("Во время работы окно другой программы закрыло работу");
        QTest::newRow("keyboard and a smaller screen")
            << QList<LockDownNote>{note(lockDownWords::keyboardLost(), 4.6), note(lockDownWords::screenChanged({640, 480}), 0)}
            << QStringLiteral("Во время работы программа потеряла клавиатуру на 5 с; размер экрана сменился на 640×480");
    }
    void integrityLine()
    {
        QFETCH(QList<LockDownNote>, notes);
        QFETCH(QString, line);
        QCOMPARE(kv::integrityLine(notes), line);
    }
};

QTEST_GUILESS_MAIN(TestLockDownLog)
#include "tst_x11lockdownlog.moc"
