/*
 * Tests the game's companion: the THelpL window with its clip player, the THintik bubble, and the
 * Companion that drives both through CompanionWindows. Stage wires them as the program does, with
 * a scripted RandomSource choosing remarks and scenes. Tests step the clip by calling tick() and
 * the companion's timer slots directly instead of waiting on timers. They check the window's flags
 * and layout, which frames each routine plays, where and how tall the bubble is put, and that
 * closing or ending hides both windows while the clip stays open.
 */
#include "game/companion.h"
#include "game/helper.h"
#include "game/hints.h"
#include "store/errors.h"
#include "store/random.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace kv;

namespace {

using Routine = void (THelpL::*)();

// The whole virtual desktop, covering all screens.
QRect desktop()
{
    return QGuiApplication::primaryScreen()->virtualGeometry();
}

// Counts the pixels of `color` in the widget as drawn.
int pixelsOf(QWidget *widget, QColor color)
{
    // The widget is rendered to an image, and colours are compared exactly.
    const QImage image = widget->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

// The companion window, its bubble and the logic over them, as the program wires them.
struct Stage
{
    // Members are built in declaration order, so both windows exist before companion is given
    // pointers to them, and companion is destroyed first.
    THelpL helpL { KV_COMPANION_CLIP };
    THintik hintik;
    Companion companion;
    RandomSource random;

    Stage()
    {
        // Companion takes ownership of the CompanionWindows, which only points at the two windows
        // above.
        companion.setStage(std::make_unique<CompanionWindows>(&helpL, &hintik));
        companion.setRandomSource(random);
    }
    ClipPlayer &player() { return helpL.Player; }
    void finishPlay()
    {
        // Capped at 1000 ticks, so a play that never stops cannot hang the test.
        for (int i = 0; i < 1000 && player().mode() == ClipPlayer::Mode::Playing; ++i)
            player().tick();
    }
};

} // namespace

class TestHelper : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void segments_data();
    void segments();
    void showingPlaysFrameOne();
    void clipThatCannotOpen();
    void bubbleBelowTheCompanion();
    void bubbleFollowsADrag();
    void longRemarkMakesBubbleTaller();
    void closeBoxSilencesUntilNextGame();
    void endHidesWindowAndBubble();
    void sceneWithThePlayer();
};

void TestHelper::window()
{
    THelpL helpL(KV_COMPANION_CLIP);
    QCOMPARE(helpL.objectName(), QStringLiteral("HelpL"));
    const Qt::WindowFlags flags = helpL.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(helpL.windowTitle().isEmpty());
    // The window sits at 768,0 and is 192 by 121. The clip area fills it from x = 32, 160 px wide.
    QCOMPARE(helpL.size(), QSize(192, 121));
    QCOMPARE(helpL.pos(), QPoint(768, 0));
    QCOMPARE(helpL.Animate1->geometry(), QRect(32, 0, 160, 121));
    QVERIFY(!helpL.isVisible());
    QVERIFY(helpL.Player.isOpen());
    QCOMPARE(helpL.Player.display(), helpL.Animate1);
}

void TestHelper::segments_data()
{
    // Each routine's first and last clip frame.
    QTest::addColumn<Routine>("routine");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("Morg") << &THelpL::Morg << 15 << 21;
    QTest::newRow("HWAQ") << &THelpL::HWAQ << 48 << 68;
    QTest::newRow("HIWBM") << &THelpL::HIWBM << 69 << 119;
    QTest::newRow("HLCI") << &THelpL::HLCI << 123 << 163;
    QTest::newRow("HTired") << &THelpL::HTired << 164 << 204;
}

void TestHelper::segments()
{
    QFETCH(Routine, routine);
    QFETCH(int, first);
    QFETCH(int, last);
    THelpL helpL(KV_COMPANION_CLIP);
    ClipPlayer &player = helpL.Player;
    player.setWait(false);
    // Starting at 100, away from every first frame, proves that the routine itself moved the
    // player.
    player.setPosition(100);

    // Returns at once; the frames come one a tick and the play ends after the last.
    (helpL.*routine)();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Playing);
    QCOMPARE(player.position(), first);
    for (int frame = first + 1; frame <= last; ++frame) {
        player.tick();
        QCOMPARE(player.position(), frame);
    }
    // One tick past the last frame stops the play and leaves it on that frame.
    player.tick();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    QCOMPARE(player.position(), last);
}

void TestHelper::showingPlaysFrameOne()
{
    THelpL helpL(KV_COMPANION_CLIP);
    // Starting at 50, so the check for frame 1 shows that show() moved the player there.
    helpL.Player.setPosition(50);
    helpL.FormCreate();
    // The first showing waits for its play: frame 1 is on show when show() returns.
    helpL.show();
    QCOMPARE(helpL.Player.mode(), ClipPlayer::Mode::Stopped);
    QCOMPARE(helpL.Player.position(), 1);
    const QImage shown = helpL.Animate1->grab().toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), helpL.Player.frame(1));
    // Not blank: fewer than half of the 160 × 121 pixels match the top-left pixel's colour.
    QVERIFY(pixelsOf(helpL.Animate1, shown.pixelColor(0, 0)) < 160 * 121 / 2); // not blank

    // Later showings play it from the timer.
    helpL.hide();
    helpL.Player.setPosition(30);
    helpL.show();
    QCOMPARE(helpL.Player.position(), 1);
    QCOMPARE(helpL.Player.mode(), ClipPlayer::Mode::Playing);
    helpL.Player.tick();
    QCOMPARE(helpL.Player.mode(), ClipPlayer::Mode::Stopped);
}

void TestHelper::clipThatCannotOpen()
{
    const QString path = QStringLiteral("/nonexistent/video/Helper.avi");
    try {
        THelpL helpL(path);
        QFAIL("the window was made without its clip");
    } catch (const Error &e) {
        // The error names the path that could not be opened.
        QVERIFY(QString::fromUtf8(e.what()).contains(path));
    }
}

void TestHelper::bubbleBelowTheCompanion()
{
    Stage s;
    s.helpL.move(200, 100);
    s.companion.start();
    QVERIFY(s.helpL.isVisible());
    // A scripted 0 picks praise[0] for this step's remark.
    s.random.script({ 0 });
    s.companion.questionStep(3);

    QVERIFY(s.hintik.isVisible());
    QCOMPARE(s.hintik.text(), Companion::praise[0]);
    QCOMPARE(s.hintik.backgroundColor(), QColor(0, 255, 0));
    QCOMPARE(s.hintik.textPointSize(), 10);
    const QRect frame = s.helpL.frameGeometry();
    // The bubble sits right under the window's frame, just as wide and 44 px high.
    QCOMPARE(s.hintik.geometry(), QRect(frame.left(), frame.bottom() + 1, frame.width(), 44));
    QVERIFY(pixelsOf(&s.hintik, QColor(0, 255, 0)) > 192 * 44 / 2);
    // The bubble never takes the focus from the game.
    QVERIFY(!s.hintik.isActiveWindow());
}

void TestHelper::bubbleFollowsADrag()
{
    Stage s;
    s.companion.start();
    // The first value picks the step's remark and the second picks the timer's.
    s.random.script({ 0, 1 });
    s.companion.questionStep(0);
    const QRect first = s.hintik.geometry();

    // Dragged to the desktop's bottom right corner: the next remark stays on the desktop.
    const QRect d = desktop();
    // Near the bottom-right corner, a bubble under the window would leave the desktop, so it is
    // shifted until its bottom and right edges meet the desktop's.
    s.helpL.move(d.right() - 100, d.bottom() - 130);
    s.companion.TimerqTimer();
    const QRect moved = s.hintik.geometry();
    QVERIFY(moved != first);
    QCOMPARE(s.hintik.text(), QStringLiteral("Ну где же звонок ???"));
    QCOMPARE(moved.bottom(), d.bottom());
    QCOMPARE(moved.right(), d.right());
    QCOMPARE(moved.height(), 44);

    // Away from the edges, the bubble goes back under the window's frame.
    s.helpL.move(d.left() + 10, d.top() + 50);
    s.random.script({ 3 });
    s.companion.TimerqTimer();
    QCOMPARE(
        s.hintik.geometry().topLeft(), QPoint(d.left() + 10, s.helpL.frameGeometry().bottom() + 1));
}

void TestHelper::longRemarkMakesBubbleTaller()
{
    Stage s;
    s.helpL.move(100, 100);
    s.companion.start();
    s.companion.questionStep(0);
    // The height the greeting needs at the bubble's width of 192.
    const int needed = s.hintik.heightFor(Companion::greeting, 192);
    // The greeting needs more than 44 px, so the bubble grows to fit it.
    QVERIFY(needed > 44);
    QCOMPARE(s.hintik.height(), needed);
    // A two-line remark fits the usual bubble.
    s.random.script({ 2 });
    s.companion.TimerqTimer();
    QVERIFY(s.hintik.heightFor(s.hintik.text(), 192) <= 44);
    QCOMPARE(s.hintik.height(), 44);
}

void TestHelper::closeBoxSilencesUntilNextGame()
{
    Stage s;
    s.companion.start();
    // The bubble on show goes with its window.
    s.companion.questionStep(0);
    QVERIFY(s.hintik.isVisible());
    // Closing the window is accepted and hides the bubble with it.
    QVERIFY(s.helpL.close());
    QVERIFY(!s.hintik.isVisible());
    QVERIFY(!s.helpL.isVisible());
    // While silenced, neither a step nor the timer shows anything.
    s.companion.questionStep(0);
    s.companion.TimerqTimer();
    QVERIFY(!s.hintik.isVisible());
    // The clip stays open, so the next game can play it.
    QVERIFY(s.helpL.Player.isOpen());

    // The next start brings the window back, and the first remark is the greeting again.
    s.companion.start();
    QVERIFY(s.helpL.isVisible());
    s.companion.questionStep(0);
    QVERIFY(s.hintik.isVisible());
    QCOMPARE(s.hintik.text(), Companion::greeting);
}

void TestHelper::endHidesWindowAndBubble()
{
    Stage s;
    s.companion.start();
    s.companion.questionStep(0);
    QVERIFY(s.hintik.isVisible());
    s.companion.end();
    QVERIFY(!s.helpL.isVisible());
    QVERIFY(!s.hintik.isVisible());
    // Ending hides both windows but keeps the clip open.
    QVERIFY(s.helpL.Player.isOpen());
}

// A long question's scene with the real player: each play starts only once the last has
// run to its end frame, five in all, then the blink.
void TestHelper::sceneWithThePlayer()
{
    Stage s;
    s.companion.start();
    s.finishPlay();
    s.random.script({ 1 }); // HWAQ
    s.companion.TimerqTimer();
    // The scene's first play started from the timer above.
    int plays = 1;
    for (int tick = 0; tick < 200; ++tick) {
        const bool playing = s.player().mode() == ClipPlayer::Mode::Playing;
        // A play counts as a new one when the player goes from stopped to playing on HWAQ's first
        // frame, 48.
        s.companion.runTimer();
        if (!playing && s.player().mode() == ClipPlayer::Mode::Playing
            && s.player().position() == 48)
            ++plays;
        if (!s.companion.run.isActive())
            break;
        // Three ticks a round move the clip on between the companion's timer steps.
        s.player().tick();
        s.player().tick();
        s.player().tick();
    }
    QCOMPARE(plays, 5);
    QVERIFY(!s.hintik.isVisible());
    QCOMPARE(s.player().mode(), ClipPlayer::Mode::Playing);
    QCOMPARE(s.player().position(), 15); // the blink
    // The companion's main timer runs again after the scene.
    QVERIFY(s.companion.Timer.isActive());
}

QTEST_MAIN(TestHelper)
#include "tst_helper.moc"
