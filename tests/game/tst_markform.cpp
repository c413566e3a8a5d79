#include "game/markform.h"
#include "widgets/arrowbutton.h"
#include "widgets/blockprogressbar.h"
#include "widgets/ledmatrix.h"
#include "widgets/sevensegmentdigit.h"

#include <QProperty>
#include <QTest>

using namespace kv;

class TestMarkForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TMarks> m_marks;
    int m_companionHidden = 0;
    int m_mainShown = 0;

    TMarks &marks() { return *m_marks; }

    // The game's end: the grade, then the start.
    void showGrade(int grade)
    {
        marks().prepare(grade);
        marks().start();
    }

    // Ticks until the timer stops (at most 100); the intervals each tick waited for.
    QList<int> runToEnd()
    {
        QList<int> waited;
        while (marks().Timer.isActive() && waited.size() < 100) {
            waited << marks().Timer.interval();
            marks().TimerTimer();
        }
        return waited;
    }

    QList<int> barPositions()
    {
        QList<int> out;
        for (BlockProgressBar *b :
            { marks().progrl1, marks().Progrl, marks().progrr, marks().progrr1 })
            out << b->position();
        return out;
    }

    // A point on the arrow's shape, not in a corner of its box.
    QPoint onArrow() { return QPoint(24, 30); }

private slots:
    void init()
    {
        m_marks = std::make_unique<TMarks>();
        m_companionHidden = m_mainShown = 0;
        m_marks->setHideCompanion([this] { ++m_companionHidden; });
        m_marks->setShowMainForm([this] { ++m_mainShown; });
    }
    void cleanup() { m_marks.reset(); }

    void createdHidden()
    {
        QVERIFY(!marks().isVisible());
        QCOMPARE(marks().pos(), QPoint(193, 109));
        QCOMPARE(marks().size(), QSize(401, 321));
        QCOMPARE(marks().MarkT->value(), 5);
        QVERIFY(!marks().Timer.isActive());
        QCOMPARE(marks().Timer.interval(), 200);
    }

    // The first showing: 61 ticks at 200, 150, 100, then 50 ms; the digit runs 1, 2, 3 ...
    // and ends on the grade with the bars full and the arrow out. A second showing runs at
    // 50 ms throughout, on from the figure where the first one stopped.
    void animation()
    {
        showGrade(3);
        QVERIFY(marks().isVisible());
        QVERIFY(marks().Timer.isActive());
        marks().TimerTimer();
        QCOMPARE(marks().MarkT->value(), 1);
        QCOMPARE(barPositions(), (QList<int> { 1, 1, 1, 1 }));
        for (int i = 2; i <= 60; ++i)
            marks().TimerTimer();
        QCOMPARE(marks().MarkT->value(), 0);
        QCOMPARE(barPositions(), (QList<int> { 60, 60, 60, 60 }));
        QVERIFY(marks().Timer.isActive());
        QVERIFY(!marks().Exit->isVisible());
        marks().TimerTimer();
        QVERIFY(!marks().Timer.isActive());
        QCOMPARE(marks().MarkT->value(), 3);
        // Held at the full 60 of the range.
        QCOMPARE(barPositions(), (QList<int> { 60, 60, 60, 60 }));
        QVERIFY(marks().Exit->isVisible());
        QCOMPARE(marks().tickCount(), 61);

        // The same run from the timer's point of view.
        init();
        showGrade(4);
        const QList<int> first = runToEnd();
        QCOMPARE(first.size(), 61);
        QCOMPARE(first.mid(0, 4), (QList<int> { 200, 150, 100, 50 }));
        QCOMPARE(first.count(50), 58);
        QCOMPARE(marks().MarkT->value(), 4);
        QCOMPARE(marks().runningFigure(), 1);

        marks().hide();
        showGrade(2);
        QCOMPARE(marks().Timer.interval(), 50);
        marks().TimerTimer();
        QCOMPARE(marks().MarkT->value(), 2);
        const QList<int> second = runToEnd();
        QCOMPARE(second.size(), 60);
        QCOMPARE(second.count(50), 60);
        QCOMPARE(marks().MarkT->value(), 2);
    }

    // "Thank you" comes with the press of any button; only a left click leaves.
    void farewellAndLeave()
    {
        showGrade(5);
        runToEnd();
        QVERIFY(!marks().Mat->isVisible());
        QTest::mousePress(marks().Exit, Qt::RightButton, {}, onArrow());
        QTest::mouseRelease(marks().Exit, Qt::RightButton, {}, onArrow());
        QVERIFY(marks().Mat->isVisible());
        QCOMPARE(marks().Mat->text(), QStringLiteral("Thank you"));
        QVERIFY(marks().isVisible());
        QCOMPARE(m_mainShown, 0);

        QTest::mouseClick(marks().Exit, Qt::LeftButton, {}, onArrow());
        QVERIFY(!marks().isVisible());
        QCOMPARE(m_companionHidden, 1);
        QCOMPARE(m_mainShown, 1);

        // Gone again at the next showing.
        marks().prepare(3);
        QVERIFY(marks().Mat->isHidden());
    }

    // Once out, the arrow stays out: at a second showing it leaves before the grade is up,
    // and the hidden timer ticks on to its end.
    void leavingEarlyAtASecondShowing()
    {
        showGrade(4);
        runToEnd();
        marks().ExitClick();
        showGrade(2);
        QVERIFY(marks().Exit->isVisible());
        for (int i = 0; i < 10; ++i)
            marks().TimerTimer();
        QTest::mouseClick(marks().Exit, Qt::LeftButton, {}, onArrow());
        QVERIFY(!marks().isVisible());
        QCOMPARE(m_mainShown, 2);
        QVERIFY(marks().Timer.isActive());
        QCOMPARE(runToEnd().size(), 51);
        QCOMPARE(marks().tickCount(), 61);
        QCOMPARE(marks().MarkT->value(), 2);
        QVERIFY(!marks().isVisible());
    }

    // A game that ends while the timer still runs from a showing left early: the start keeps
    // the running timer's period (a restart would stop it and start it anew).
    void startKeepsARunningTimer()
    {
        showGrade(4);
        runToEnd();
        marks().ExitClick();
        showGrade(3);
        marks().TimerTimer();
        marks().ExitClick();
        QVERIFY(marks().Timer.isActive());
        int changes = 0;
        const QPropertyNotifier watch = marks().Timer.bindableActive().addNotifier([&changes] { ++changes; });
        showGrade(2);
        QCOMPARE(changes, 0);
        QVERIFY(marks().Timer.isActive());
        QVERIFY(marks().isVisible());
        QCOMPARE(runToEnd().size(), 61);
        QCOMPARE(marks().MarkT->value(), 2);
        // A stopped timer starts as before.
        marks().ExitClick();
        showGrade(5);
        QCOMPARE(changes, 2); // stopped at the end, started again
        QVERIFY(marks().Timer.isActive());
    }

    // Closing the grade screen from outside does what its arrow does.
    void closingLeavesAsTheArrowDoes()
    {
        showGrade(3);
        QVERIFY(marks().close());
        QVERIFY(!marks().isVisible());
        QCOMPARE(m_companionHidden, 1);
        QCOMPARE(m_mainShown, 1);
    }
};

QTEST_MAIN(TestMarkForm)
#include "tst_markform.moc"
