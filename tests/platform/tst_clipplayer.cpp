/*
 * Drives ClipPlayer through a fixture clip of 40 frames, each showing its own frame number as
 * eight black or white bars, so shownNumber can read back which frame is on show. Playback is
 * stepped by calling tick() directly rather than waiting on the timer; that makes each step exact,
 * while the timer is checked only for being active and for its interval. The tests cover opening
 * in the foreground and background, seeking, stepping back, playing a segment, the one-shot wait
 * flag, drawing on a widget, failures that must leave the loaded clip untouched, and where the
 * companion clip is looked up.
 */
#include "platform/clipplayer.h"
#include "store/errors.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using kv::ClipPlayer;

namespace {

// The fixture clip: frame k shows k in binary as eight bars of 20 pixels, white for 1.
constexpr int fixtureFrames = 40;

// Reads the eight bars most significant first, sampling the middle of each 20-pixel bar at half
// height; a grey above 128 is a 1. Frame 5 (00000101) has bars 5 and 7 white. A null image gives
// -1, which matches no frame number.
int shownNumber(const QImage &image)
{
    if (image.isNull())
        return -1;
    int number = 0;
    for (int bit = 0; bit < 8; ++bit)
        number = number * 2 + (qGray(image.pixel(bit * 20 + 10, image.height() / 2)) > 128);
    return number;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    // Names such as "video/Helper.avi" need their folder made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as failure, and callers check for the empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

class TestClipPlayer : public QObject
{
    Q_OBJECT

private slots:
    void opensEveryFrameInOrder();
    void notOpenDoesNothing();
    void position_data();
    void position();
    void back_data();
    void back();
    void play_data();
    void play();
    void startAndEndApplyToOnePlay();
    void commandStopsPlay();
    void waitPlaysThrough();
    void drawsOnSurface();
    void backgroundOpen();
    void backgroundFramesArriveThroughEventLoop();
    void delayedDecodeTakenWhenNeeded();
    void droppedWhileDecoding();
    void backgroundDecodeFailure();
    void openErrors_data();
    void openErrors();
    void findCompanionClip_data();
    void findCompanionClip();
    void companionClipFitsSegments();
};

void TestClipPlayer::opensEveryFrameInOrder()
{
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    QCOMPARE(player.frameCount(), fixtureFrames);
    // The width is eight bars of 20 pixels.
    QCOMPARE(player.frameSize(), QSize(160, 121));
    QCOMPARE(player.frameRate(), 15.0);
    // 15 frames a second give 1000 / 15 = 66.67 ms, rounded to 67.
    QCOMPARE(player.timer().interval(), 67);
    QCOMPARE(player.position(), 1);
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    QVERIFY(!player.timer().isActive());
    // Frame numbers count from 1.
    for (int k = 1; k <= fixtureFrames; ++k)
        QCOMPARE(shownNumber(player.frame(k)), k);
    // Frame 0 and frame 41 lie outside the 1-based range and give null images.
    QVERIFY(player.frame(0).isNull());
    QVERIFY(player.frame(fixtureFrames + 1).isNull());
}

void TestClipPlayer::notOpenDoesNothing()
{
    ClipPlayer player;
    QCOMPARE(player.mode(), ClipPlayer::Mode::NotReady);
    // Each command is made before any clip is open; none may start the timer or leave the NotReady
    // mode.
    player.setWait(true);
    player.setStartPos(3);
    player.play();
    player.setPosition(5);
    player.back();
    QCOMPARE(player.mode(), ClipPlayer::Mode::NotReady);
    QVERIFY(!player.timer().isActive());
    QVERIFY(player.currentFrame().isNull());
}

void TestClipPlayer::position_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("shown");
    QTest::newRow("first") << 1 << 1;
    QTest::newRow("middle") << 17 << 17;
    QTest::newRow("last") << fixtureFrames << fixtureFrames;
    // Out-of-range positions are clamped: 0 goes to the first frame and 99 to frame 40.
    QTest::newRow("zero kept to first") << 0 << 1;
    QTest::newRow("past end kept to last") << 99 << fixtureFrames;
}

void TestClipPlayer::position()
{
    QFETCH(int, set);
    QFETCH(int, shown);
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    player.setPosition(set);
    QCOMPARE(player.position(), shown);
    QCOMPARE(shownNumber(player.currentFrame()), shown);
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
}

void TestClipPlayer::back_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QList<int>>("shown");
    // Each back() moves the set number of frames: from 21 in steps of 1 gives 20 to 16, and from
    // 10 in steps of 3 gives 7, 4, 1.
    QTest::newRow("blink steps 20 to 16") << 21 << 1 << QList<int> { 20, 19, 18, 17, 16 };
    QTest::newRow("by three") << 10 << 3 << QList<int> { 7, 4, 1 };
    // From 3 in steps of 2 the first step lands on 1, and the next stays there rather than going
    // below the first frame.
    QTest::newRow("stops at first") << 3 << 2 << QList<int> { 1, 1 };
    QTest::newRow("zero step counts as one") << 5 << 0 << QList<int> { 4 };
}

void TestClipPlayer::back()
{
    QFETCH(int, from);
    QFETCH(int, frames);
    QFETCH(QList<int>, shown);
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    player.setPosition(from);
    player.setFrames(frames);
    for (const int expected : shown) {
        player.back();
        QCOMPARE(player.position(), expected);
        QCOMPARE(shownNumber(player.currentFrame()), expected);
    }
}

void TestClipPlayer::play_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("blink 15 to 21") << 15 << 21;
    QTest::newRow("single frame") << 1 << 1;
    QTest::newRow("to the last frame") << 30 << fixtureFrames;
    QTest::newRow("backwards") << 12 << 8;
}

void TestClipPlayer::play()
{
    QFETCH(int, start);
    QFETCH(int, end);
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    QSignalSpy finished(&player, &ClipPlayer::notify);
    player.setStartPos(start);
    player.setEndPos(end);
    player.play();

    // Returns at once, the first frame on show and the timer at the clip's rate.
    QCOMPARE(player.mode(), ClipPlayer::Mode::Playing);
    QVERIFY(player.timer().isActive());
    QCOMPARE(player.timer().interval(), 67);
    QCOMPARE(shownNumber(player.currentFrame()), start);

    const int step = end >= start ? 1 : -1;
    // Each tick shows the next frame toward the end, and the end is included; for the single-frame
    // row the loop runs zero times, because start + step already equals end + step.
    for (int expected = start + step; expected != end + step; expected += step) {
        player.tick();
        QCOMPARE(player.position(), expected);
        QCOMPARE(shownNumber(player.currentFrame()), expected);
        QCOMPARE(player.mode(), ClipPlayer::Mode::Playing);
    }
    QCOMPARE(finished.count(), 0);

    // The end frame stays for its period; then the play is over.
    player.tick();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    QVERIFY(!player.timer().isActive());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(shownNumber(player.currentFrame()), end);
    player.tick();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(player.position(), end);
}

void TestClipPlayer::startAndEndApplyToOnePlay()
{
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    player.setStartPos(5);
    player.setEndPos(6);
    QCOMPARE(player.startPos(), 5);
    QCOMPARE(player.endPos(), 6);
    player.play();
    player.tick();
    player.tick();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);

    // Unset again: the next play runs from where the clip stands to its end.
    QCOMPARE(player.startPos(), 6);
    QCOMPARE(player.endPos(), fixtureFrames);
    player.play();
    QCOMPARE(player.position(), 6);
    // 34 ticks go from frame 6 to frame 40; play is still on because the end frame holds for one
    // period before stopping.
    for (int i = 0; i < fixtureFrames - 6; ++i)
        player.tick();
    QCOMPARE(player.position(), fixtureFrames);
    QCOMPARE(player.mode(), ClipPlayer::Mode::Playing);
}

void TestClipPlayer::commandStopsPlay()
{
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    QSignalSpy finished(&player, &ClipPlayer::notify);

    player.setStartPos(10);
    player.setEndPos(20);
    player.play();
    player.tick();
    // A seek during play stops it without emitting notify, since notify comes only when a play
    // reaches its end.
    player.setPosition(21);
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    QVERIFY(!player.timer().isActive());
    QCOMPARE(player.position(), 21);

    player.setStartPos(10);
    player.setEndPos(20);
    player.play();
    player.back();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    // back() during play steps from the start frame 10 with the default step of one.
    QCOMPARE(player.position(), 9);

    player.play();
    player.stop();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    QVERIFY(!player.timer().isActive());
    QCOMPARE(finished.count(), 0);
}

void TestClipPlayer::waitPlaysThrough()
{
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    QSignalSpy finished(&player, &ClipPlayer::notify);

    // With wait set, play() runs the whole segment before returning: it ends Stopped, on the end
    // frame, with notify emitted once, and the flag cleared.
    player.setWait(true);
    player.setStartPos(5);
    player.setEndPos(9);
    player.play();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    QVERIFY(!player.timer().isActive());
    QCOMPARE(shownNumber(player.currentFrame()), 9);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!player.wait());

    // The flag served one command: the next play runs from the timer again.
    player.setStartPos(1);
    player.setEndPos(3);
    player.play();
    QCOMPARE(player.mode(), ClipPlayer::Mode::Playing);

    // A command other than play uses it up too.
    player.setWait(true);
    player.setPosition(2);
    QVERIFY(!player.wait());
}

void TestClipPlayer::drawsOnSurface()
{
    QWidget surface;
    surface.resize(160, 121);
    ClipPlayer player;
    player.setDisplay(&surface);
    player.open(KV_CLIP_FIXTURE);
    // The widget is grabbed rather than currentFrame read, to check what is actually painted:
    // frame 1 as soon as the clip opens, then each later frame shown.
    QCOMPARE(shownNumber(surface.grab().toImage()), 1);

    player.setPosition(37);
    QCOMPARE(shownNumber(surface.grab().toImage()), 37);
    player.setStartPos(37);
    player.play();
    player.tick();
    QCOMPARE(shownNumber(surface.grab().toImage()), 38);

    // Let go of the surface: it shows what a plain widget shows.
    player.setDisplay(nullptr);
    QWidget plain;
    plain.resize(surface.size());
    // Once detached, the widget must grab the same image as a fresh widget of the same size.
    QCOMPARE(surface.grab().toImage(), plain.grab().toImage());
}

void TestClipPlayer::backgroundOpen()
{
    QWidget surface;
    surface.resize(160, 121);
    ClipPlayer player;
    player.setDisplay(&surface);
    player.openInBackground(KV_CLIP_FIXTURE);
    QVERIFY(player.isOpen());
    // The decode may already be done by this point, so Stopped is checked only while it is still
    // running.
    if (player.decoding())
        QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);

    // The first command waits for the frames: the segment is the file's, not kept to an
    // empty clip.
    player.setStartPos(30);
    player.setEndPos(33);
    // setStartPos has waited for the frames, so the segment 30 to 33 was clamped against all 40
    // frames.
    QVERIFY(!player.decoding());
    QCOMPARE(player.frameCount(), fixtureFrames);
    player.play();
    QCOMPARE(shownNumber(surface.grab().toImage()), 30);
    for (int i = 0; i < 3; ++i)
        player.tick();
    QCOMPARE(shownNumber(player.currentFrame()), 33);
}

void TestClipPlayer::backgroundFramesArriveThroughEventLoop()
{
    ClipPlayer player;
    player.openInBackground(KV_CLIP_FIXTURE);
    // Frames from a background decode arrive through the event loop; up to 100 waits are allowed
    // before the check fails.
    for (int i = 0; i < 100 && player.decoding(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QVERIFY(!player.decoding());
    QCOMPARE(player.frameCount(), fixtureFrames);
    QCOMPARE(player.position(), 1);
    QCOMPARE(player.fileName(), QStringLiteral(KV_CLIP_FIXTURE));
    for (int k = 1; k <= fixtureFrames; ++k)
        QCOMPARE(shownNumber(player.frame(k)), k);
}

void TestClipPlayer::delayedDecodeTakenWhenNeeded()
{
    ClipPlayer player;
    // The second argument delays the decode; until then the player is open and Stopped but holds
    // no frames.
    player.openInBackground(KV_CLIP_FIXTURE, 60000);
    QVERIFY(player.decoding());
    QVERIFY(player.isOpen());
    QCOMPARE(player.mode(), ClipPlayer::Mode::Stopped);
    QCOMPARE(player.frameCount(), 0);
    // A play cannot wait a minute: the frames decode at once.
    player.setWait(true);
    player.setStartPos(3);
    player.setEndPos(5);
    player.play();
    QVERIFY(!player.decoding());
    QCOMPARE(player.frameCount(), fixtureFrames);
    // The play with wait ends on frame 5, which shows the delayed decode was run at once.
    QCOMPARE(shownNumber(player.currentFrame()), 5);

    // Closed before its time, it never decodes.
    player.openInBackground(KV_COMPANION_CLIP, 60000);
    player.close();
    QVERIFY(!player.decoding());
    QVERIFY(!player.isOpen());
}

void TestClipPlayer::droppedWhileDecoding()
{
    // Closing or destroying the player stops the decode; nothing arrives later.
    {
        ClipPlayer player;
        player.openInBackground(KV_COMPANION_CLIP);
    }
    ClipPlayer player;
    player.openInBackground(KV_COMPANION_CLIP);
    player.close();
    // Events are processed after close so that any stale result would have the chance to arrive.
    QCoreApplication::processEvents();
    QVERIFY(!player.isOpen());
    QCOMPARE(player.mode(), ClipPlayer::Mode::NotReady);
    // A second open replaces the first before its frames arrive.
    player.openInBackground(KV_COMPANION_CLIP);
    player.openInBackground(KV_CLIP_FIXTURE);
    player.waitForFrames();
    QCOMPARE(player.frameCount(), fixtureFrames);
    QCoreApplication::processEvents();
    QCOMPARE(player.frameCount(), fixtureFrames);
}

// An AVI header passes the check at open; what is wrong past it shows when the frames are
// taken, and the player keeps the clip it had.
void TestClipPlayer::backgroundDecodeFailure()
{
    QTemporaryDir dir;
    // A RIFF header that says AVI, followed by filler bytes, passes the check made at open but
    // cannot be decoded.
    QByteArray bytes("RIFF\x20\0\0\0AVI LIST", 16);
    bytes.append(QByteArray(64, '\x7f'));
    const QString path = writeFile(dir, "damaged.avi", bytes);
    ClipPlayer player;
    player.open(KV_CLIP_FIXTURE);
    player.setPosition(7);
    player.openInBackground(path);
    QVERIFY(player.decoding());
    try {
        player.waitForFrames();
        QFAIL("the damaged clip decoded");
    } catch (const kv::Error &e) {
        // The error must name the file that failed.
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
    QVERIFY(!player.decoding());
    QCOMPARE(player.frameCount(), fixtureFrames);
    QCOMPARE(player.position(), 7);
}

void TestClipPlayer::openErrors_data()
{
    QTest::addColumn<QString>("name");
    // A null QByteArray means no file is written; the "video" row then makes a folder by that
    // name.
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file") << "video/Helper.avi" << QByteArray() << "файл не найден";
    QTest::newRow("text") << "notes.avi" << QByteArray("hello, this is not a video\n")
                          << "не видеофайл";
    QTest::newRow("empty") << "empty.avi" << QByteArray("") << "не видеофайл";
    QTest::newRow("folder") << "video" << QByteArray() << "папка";
}

void TestClipPlayer::openErrors()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(name);
    if (!content.isNull())
        QVERIFY(!writeFile(dir, name, content).isEmpty());
    else if (name == QLatin1String("video"))
        QVERIFY(QDir(dir.path()).mkpath(name));

    // A failed open keeps the clip the player had; in the background it fails alike, before
    // it returns.
    for (const bool background : { false, true }) {
        ClipPlayer player;
        player.open(KV_CLIP_FIXTURE);
        player.setPosition(7);
        try {
            if (background)
                player.openInBackground(path);
            else
                player.open(path);
            QFAIL("open did not fail");
        } catch (const kv::Error &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains(path), qPrintable(message));
            QVERIFY2(message.contains(reason), qPrintable(message));
        }
        QVERIFY(!player.decoding());
        QCOMPARE(player.frameCount(), fixtureFrames);
        QCOMPARE(player.position(), 7);
        QCOMPARE(player.fileName(), QStringLiteral(KV_CLIP_FIXTURE));
    }
}

void TestClipPlayer::findCompanionClip_data()
{
    QTest::addColumn<QStringList>("present"); // clips placed under the temporary root
    QTest::addColumn<QString>("found");
    // The lookup order is the current directory's video folder, then the one beside the program,
    // then the share folder under the program's prefix; with none present it still names the
    // current directory's path.
    QTest::newRow("current directory first") << QStringList { "cwd/video/Helper.avi",
        "prefix/bin/video/Helper.avi" } << "cwd/video/Helper.avi";
    QTest::newRow("beside the program")
        << QStringList { "prefix/bin/video/Helper.avi" } << "prefix/bin/video/Helper.avi";
    QTest::newRow("installed") << QStringList { "prefix/share/korvanelith/video/Helper.avi" }
                               << "prefix/share/korvanelith/video/Helper.avi";
    QTest::newRow("none: the current directory's name") << QStringList {} << "cwd/video/Helper.avi";
}

void TestClipPlayer::findCompanionClip()
{
    QFETCH(QStringList, present);
    QFETCH(QString, found);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("cwd"));
    QVERIFY(QDir(root.path()).mkpath("prefix/bin"));
    for (const QString &clip : present)
        QVERIFY(!writeFile(root, clip, "clip").isEmpty());
    QCOMPARE(
        QDir::cleanPath(kv::findCompanionClip(root.filePath("cwd"), root.filePath("prefix/bin"))),
        root.filePath(found));

    // The program's own lookup names the current directory's clip relatively; this test
    // runs from the build tree, so without one it finds the clip the build drew.
    const QString before = QDir::currentPath();
    // The current directory is restored before the comparison, because a failing QCOMPARE returns
    // at once and would leave the process inside a temporary folder that is about to be removed.
    QVERIFY(QDir::setCurrent(root.filePath("cwd")));
    const QString own = kv::findCompanionClip();
    QDir::setCurrent(before);
    QCOMPARE(own, present.contains("cwd/video/Helper.avi")
                 ? QStringLiteral("video/Helper.avi")
                 : QStringLiteral(KV_BUILD_DIR "/share/korvanelith/video/Helper.avi"));
}

void TestClipPlayer::companionClipFitsSegments()
{
    ClipPlayer player;
    player.open(KV_COMPANION_CLIP);
    // At least 204 frames of the companion clip are needed by the segments it is played in.
    QVERIFY(player.frameCount() >= 204);
    QCOMPARE(player.frameSize(), QSize(160, 121));
    QCOMPARE(player.frameRate(), 15.0);
    // The blink closes the eyes between its open ends, and a scene moves.
    const auto differs = [&](int a, int b) { return player.frame(a) != player.frame(b); };
    // Frames 1 and 2 must be equal, while 15 and 18 differ across the blink and 69 and 90 differ
    // across a scene.
    QVERIFY(!differs(1, 2));
    QVERIFY(differs(15, 18));
    QVERIFY(differs(69, 90));
}

// QTEST_MAIN is used here because several tests make a QWidget, which needs a GUI application
// object.
QTEST_MAIN(TestClipPlayer)
#include "tst_clipplayer.moc"
