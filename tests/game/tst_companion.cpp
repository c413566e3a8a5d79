/*
 * Drives the game's companion logic through a recording stage and a scripted random source,
 * checking the run state, clips and remarks that each event yields. Fixture hands the Companion a
 * FakeStage it owns, keeps a raw pointer to read back what was asked, and gives it the fixture's
 * RandomSource so tests can script each draw. FakeStage marks a clip as playing until a test
 * clears `playing`, which is how tests let a step advance. The steps table checks one event from a
 * chosen state; the other tests walk whole sequences: the blink slowing, the long-question timer,
 * scene repeats, the idle remark and restarts.
 */
#include "game/companion.h"
#include "store/random.h"

#include <QTest>

using kv::Companion;
using kv::Segment;

namespace {

// Gives each Segment the name the tests compare in FakeStage::played; a value outside the enum
// gives "?".
const char *segmentName(Segment segment)
{
    switch (segment) {
    case Segment::Morg:
        return "Morg";
    case Segment::HWAQ:
        return "HWAQ";
    case Segment::HIWBM:
        return "HIWBM";
    case Segment::HLCI:
        return "HLCI";
    case Segment::HTired:
        return "HTired";
    }
    return "?";
}

// Records what the logic asks of the windows; a play keeps the clip playing until the test
// ends it.
struct FakeStage : kv::CompanionStage
{
    bool visible = false;
    bool playing = false;
    QStringList played;
    QString remark; // on show; empty when none
    // Counts every showRemark, so hiddenCompanionShowsNoBubble can prove no remark was asked for,
    // not just that none is left on show.
    int remarksShown = 0;
    // In the steps table a removal is expected only when an idle step from state 0, with no clip
    // playing, ends the sequence.
    int removals = 0;

    bool companionVisible() const override { return visible; }
    void showCompanion() override { visible = true; }
    void hideCompanion() override { visible = false; }
    bool clipPlaying() const override { return playing; }
    void play(Segment segment) override
    {
        played << QString::fromLatin1(segmentName(segment));
        // Stays true until a test sets it false; while it is true a runTimer step does not advance
        // (the row "step while playing: waits").
        playing = true;
    }
    void showRemark(const QString &text) override
    {
        remark = text;
        ++remarksShown;
    }
    void removeRemark() override
    {
        remark.clear();
        ++removals;
    }
};

struct Fixture
{
    Companion companion;
    FakeStage *stage;
    kv::RandomSource random;

    Fixture()
    {
        // The Companion takes ownership; `stage` stays valid for as long as the companion holds
        // it, which is the fixture's life.
        auto owned = std::make_unique<FakeStage>();
        stage = owned.get();
        companion.setStage(std::move(owned));
        companion.setRandomSource(random);
        // Starts as a shown companion; hiddenCompanionShowsNoBubble clears it to stand for the
        // close box.
        stage->visible = true;
    }
};

} // namespace

class TestCompanion : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void blinkSlowsToThreeSeconds();
    void longQuestionTimer();
    void sceneRepeatsFiveTimesAfterEachPlay();
    void remarkStaysFortyIdleTicks();
    void greetingWhateverTheLastGameLeft();
    void hiddenCompanionShowsNoBubble();
};

void TestCompanion::steps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("event"); // "question N", "Timerq", "run"
    QTest::addColumn<int>("draw"); // the random source's next answer
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("runOn");
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<QString>("remark");

    const QString greeting = Companion::greeting;
    const QStringList none;
    // Question 0 greets and jumps to 21 from idle, a scene or a remark; a later question shows
    // praise[draw] only from idle (0) and leaves a scene or remark untouched.
    QTest::newRow("first question, idle")
        << 0 << "question 0" << 4 << false << 21 << true << none << greeting;
    QTest::newRow("first question, scene")
        << 7 << "question 0" << 0 << true << 21 << true << none << greeting;
    QTest::newRow("first question, remark")
        << 40 << "question 0" << 0 << false << 21 << true << none << greeting;
    QTest::newRow("later question, idle: praise 0")
        << 0 << "question 5" << 0 << false << 21 << true << none << Companion::praise[0];
    QTest::newRow("later question, idle: praise 4")
        << 0 << "question 14" << 4 << true << 21 << true << none << Companion::praise[4];
    QTest::newRow("later question, scene: none")
        << 12 << "question 5" << 1 << false << 12 << true << none << "";
    QTest::newRow("later question, last scene step: none")
        << 19 << "question 5" << 1 << false << 19 << true << none << "";
    QTest::newRow("later question, remark: none")
        << 30 << "question 5" << 1 << false << 30 << true << none << "";

    // The Timerq draw picks the scene and its entry state: 0 gives 11 with HIWBM, 1 gives 1 with
    // HWAQ, 2 gives 6 with HLCI, 3 gives 16 with HTired; it plays at once and replaces a greeting
    // or scene under way.
    QTest::newRow("long question 0") << 0 << "Timerq" << 0 << false << 11 << true
                                     << QStringList { "HIWBM" } << "А кому сейчас легко ?";
    QTest::newRow("long question 1") << 0 << "Timerq" << 1 << false << 1 << true
                                     << QStringList { "HWAQ" } << "Ну где же звонок ???";
    QTest::newRow("long question 2") << 0 << "Timerq" << 2 << false << 6 << true
                                     << QStringList { "HLCI" } << "Да...\rСложные вопросы";
    QTest::newRow("long question 3") << 0 << "Timerq" << 3 << false << 16 << true
                                     << QStringList { "HTired" } << "Все...Устал\rХочу домой !!!";
    QTest::newRow("long question over a greeting")
        << 35 << "Timerq" << 2 << false << 6 << true << QStringList { "HLCI" }
        << "Да...\rСложные вопросы";
    QTest::newRow("long question over a scene")
        << 8 << "Timerq" << 0 << true << 11 << true << QStringList { "HIWBM" }
        << "А кому сейчас легко ?";

    // No step advances while a clip plays. A scene step plays its clip, and the steps from 4, 9,
    // 14 and 19 return to 0. Remark steps 21 to 58 play nothing and count up, and the step from 59
    // returns to 0. A step at 0 plays the blink and stops run.
    QTest::newRow("step while playing: waits")
        << 3 << "run" << 0 << true << 3 << true << none << "";
    QTest::newRow("step 1") << 1 << "run" << 0 << false << 2 << true << QStringList { "HWAQ" }
                            << "";
    QTest::newRow("step 4 ends at 0")
        << 4 << "run" << 0 << false << 0 << true << QStringList { "HWAQ" } << "";
    QTest::newRow("step 6") << 6 << "run" << 0 << false << 7 << true << QStringList { "HLCI" }
                            << "";
    QTest::newRow("step 9 ends at 0")
        << 9 << "run" << 0 << false << 0 << true << QStringList { "HLCI" } << "";
    QTest::newRow("step 11") << 11 << "run" << 0 << false << 12 << true << QStringList { "HIWBM" }
                             << "";
    QTest::newRow("step 14 ends at 0")
        << 14 << "run" << 0 << false << 0 << true << QStringList { "HIWBM" } << "";
    QTest::newRow("step 16") << 16 << "run" << 0 << false << 17 << true << QStringList { "HTired" }
                             << "";
    QTest::newRow("step 19 ends at 0")
        << 19 << "run" << 0 << false << 0 << true << QStringList { "HTired" } << "";
    QTest::newRow("step 21") << 21 << "run" << 0 << false << 22 << true << none << "";
    QTest::newRow("step 58") << 58 << "run" << 0 << false << 59 << true << none << "";
    QTest::newRow("step 59 ends at 0") << 59 << "run" << 0 << false << 0 << true << none << "";
    QTest::newRow("step 0: blink, run stops")
        << 0 << "run" << 0 << false << 0 << false << QStringList { "Morg" } << "";
    QTest::newRow("step 0 while playing") << 0 << "run" << 0 << true << 0 << true << none << "";
}

void TestCompanion::steps()
{
    QFETCH(int, from);
    QFETCH(QString, event);
    QFETCH(int, draw);
    QFETCH(bool, playing);
    QFETCH(int, to);
    QFETCH(bool, runOn);
    QFETCH(QStringList, played);
    QFETCH(QString, remark);

    Fixture f;
    Companion &c = f.companion;
    c.setRunState(from);
    // As a game under way has them: the blink and the question timer running, and a
    // sequence stepping when one is under way.
    c.Timer.start();
    c.Timerq.start();
    // From 0 with a question or Timerq, run is left stopped, so runOn true proves the event itself
    // starts it.
    if (from != 0 || event == QLatin1String("run"))
        c.run.start();
    f.stage->playing = playing;
    // Exactly one scripted draw; the scriptEmpty check below shows whether the event consumed it.
    f.random.script({ draw });

    if (event.startsWith(QLatin1String("question")))
        c.questionStep(event.section(QLatin1Char(' '), 1).toInt());
    else if (event == QLatin1String("Timerq"))
        c.TimerqTimer();
    else
        c.runTimer();

    QCOMPARE(c.runState(), to);
    QCOMPARE(c.run.isActive(), runOn);
    QCOMPARE(f.stage->played, played);
    QCOMPARE(f.stage->remark, remark);
    // Each question and each long-question remark takes one draw from the one source.
    QCOMPARE(f.random.scriptEmpty(), event != QLatin1String("run"));

    if (event == QLatin1String("Timerq")) {
        // The blink pauses and the remark comes at most once per question.
        QVERIFY(!c.Timer.isActive());
        QVERIFY(!c.Timerq.isActive());
    } else {
        QVERIFY(c.Timer.isActive());
        QVERIFY(c.Timerq.isActive());
    }
    if (event == QLatin1String("run") && !playing && from == 0)
        QCOMPARE(f.stage->removals, 1);
    else
        QCOMPARE(f.stage->removals, 0);
    // A remark on show moves the long-question time to 8 s; nothing else touches it.
    QCOMPARE(c.Timerq.interval(),
        event == QLatin1String("run") && !playing && from >= 21 ? 8000 : 12000);
}

void TestCompanion::blinkSlowsToThreeSeconds()
{
    Fixture f;
    Companion &c = f.companion;
    QCOMPARE(c.Timer.interval(), 1000);
    QVERIFY(!c.Timer.isActive());
    c.start();
    QVERIFY(c.Timer.isActive());
    QVERIFY(f.stage->visible);

    QList<int> intervals;
    for (int tick = 0; tick < 25; ++tick) {
        c.TimerTimer();
        intervals << c.Timer.interval();
    }
    // Ticks lengthen the blink from 1000 ms: 1100 after the first tick, 3000 by the twentieth, and
    // unchanged through the five after.
    QCOMPARE(intervals.first(), 1100);
    QCOMPARE(intervals[19], 3000);
    QCOMPARE(intervals.last(), 3000);
    // With the stage visible, every tick plays Morg.
    QCOMPARE(f.stage->played.count(QStringLiteral("Morg")), 25);

    // The next game carries on at 3 s: nothing resets the blink.
    c.end();
    QVERIFY(!f.stage->visible);
    QVERIFY(c.Timer.isActive());
    c.start();
    QCOMPARE(c.Timer.interval(), 3000);
    QVERIFY(c.Timer.isActive());
}

void TestCompanion::longQuestionTimer()
{
    Fixture f;
    Companion &c = f.companion;
    QCOMPARE(c.Timerq.interval(), 12000);
    QVERIFY(!c.Timerq.isActive());
    QCOMPARE(c.run.interval(), 100);
    QVERIFY(!c.run.isActive());

    c.start();
    c.questionStep(0);
    QVERIFY(c.Timerq.isActive());
    QCOMPARE(c.Timerq.interval(), 12000);
    // The greeting's first step shortens it for good.
    c.runTimer();
    QCOMPARE(c.Timerq.interval(), 8000);
    QVERIFY(c.Timerq.isActive());
    // The long-question remark stops Timerq; the ten idle steps below run out the scene that
    // Timerq started and leave state 0.
    c.TimerqTimer();
    QVERIFY(!c.Timerq.isActive());
    for (int i = 0; i < 10; ++i) {
        f.stage->playing = false;
        c.runTimer();
    }
    QCOMPARE(c.runState(), 0);
    c.questionStep(1);
    QVERIFY(c.Timerq.isActive());
    // The next question restarts Timerq at the shortened 8000 ms, not 12000.
    QCOMPARE(c.Timerq.interval(), 8000);
}

// Answers given during a scene change nothing: it plays five times in all, each after the
// last has ended, and only then does the blink come back.
void TestCompanion::sceneRepeatsFiveTimesAfterEachPlay()
{
    Fixture f;
    Companion &c = f.companion;
    c.start();
    f.random.script({ 0, 3 }); // the greeting's draw, then HTired
    c.questionStep(0);
    c.TimerqTimer();
    QCOMPARE(c.runState(), 16);
    QCOMPARE(f.stage->played, QStringList { "HTired" });

    // After the entry play, four more follow, each only on the first step after `playing` is
    // cleared: 16 to 17, 18, 19 and then 0.
    for (int play = 2; play <= 5; ++play) {
        for (int i = 0; i < 3; ++i)
            c.runTimer(); // the clip still plays
        QCOMPARE(f.stage->played.size(), play - 1);
        if (play == 3) {
            c.questionStep(play); // a right answer meanwhile: no praise
            QCOMPARE(f.stage->remark, QStringLiteral("Все...Устал\rХочу домой !!!"));
        }
        f.stage->playing = false;
        c.runTimer();
        QCOMPARE(f.stage->played.size(), play);
        QCOMPARE(f.stage->played.last(), QStringLiteral("HTired"));
        // The blink, paused by TimerqTimer, stays off for the whole scene.
        QVERIFY(!c.Timer.isActive());
    }
    // The fifth play leaves state 0 with run still going and the scene's remark still on show.
    QCOMPARE(c.runState(), 0);
    QVERIFY(c.run.isActive());
    QVERIFY(!f.stage->remark.isEmpty());

    c.runTimer(); // the last play has not ended
    QCOMPARE(f.stage->played.size(), 5);
    f.stage->playing = false;
    c.runTimer();
    QCOMPARE(f.stage->played.last(), QStringLiteral("Morg"));
    QVERIFY(f.stage->remark.isEmpty());
    QVERIFY(c.Timer.isActive());
    QVERIFY(!c.run.isActive());
}

void TestCompanion::remarkStaysFortyIdleTicks()
{
    Fixture f;
    Companion &c = f.companion;
    c.start();
    c.questionStep(0);
    int idleTicks = 0;
    // Each pass makes one advancing step: 21 up to 59 takes 38, 59 to 0 the 39th, and the blink at
    // 0 the 40th, which stops run; the guard of 100 only ends a loop that never stops.
    while (c.run.isActive() && idleTicks < 100) {
        // A blink under the remark holds its count while it plays.
        f.stage->playing = true;
        c.runTimer();
        f.stage->playing = false;
        c.runTimer();
        ++idleTicks;
        if (idleTicks < 40)
            QCOMPARE(f.stage->remark, Companion::greeting);
    }
    QCOMPARE(idleTicks, 40);
    QVERIFY(f.stage->remark.isEmpty());
    // Remark steps play no clip, so the single Morg is the closing blink.
    QCOMPARE(f.stage->played, QStringList { "Morg" });

    // Idle again: the next right answer brings praise.
    f.random.script({ 1 });
    c.questionStep(1);
    QCOMPARE(f.stage->remark, Companion::praise[1]);
}

void TestCompanion::greetingWhateverTheLastGameLeft()
{
    Fixture f;
    Companion &c = f.companion;
    c.start();
    c.questionStep(0);
    c.TimerqTimer(); // a scene under way when the game ends
    // end hides the stage and takes the remark down even with the scene under way.
    c.end();
    QVERIFY(!f.stage->visible);
    QVERIFY(f.stage->remark.isEmpty());
    // The hidden window's sequence runs on unseen; the timers are left alone.
    QVERIFY(c.run.isActive());
    c.runTimer();
    c.start();
    QVERIFY(f.stage->visible);
    c.questionStep(0);
    QCOMPARE(f.stage->remark, Companion::greeting);
    // Whatever state the last game left, question 0 greets and sets state 21.
    QCOMPARE(c.runState(), 21);
}

void TestCompanion::hiddenCompanionShowsNoBubble()
{
    Fixture f;
    Companion &c = f.companion;
    c.start();
    f.stage->visible = false; // closed by its close box
    c.questionStep(0);
    c.TimerqTimer();
    QCOMPARE(f.stage->remarksShown, 0);
    QCOMPARE(f.stage->played.size(), 1); // the scene plays, unseen
    // The game window shown blinks only a visible companion.
    c.FormShow();
    QCOMPARE(f.stage->played.size(), 1);
    c.start();
    // Once start has shown the companion again, FormShow blinks it.
    c.FormShow();
    QCOMPARE(f.stage->played.last(), QStringLiteral("Morg"));
    c.questionStep(0);
    QCOMPARE(f.stage->remark, Companion::greeting);
}

// A main without a GUI is enough, since the fake stage draws nothing.
QTEST_GUILESS_MAIN(TestCompanion)
#include "tst_companion.moc"
