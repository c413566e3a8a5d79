/*
 * Drives the on-screen companion from the game's hand-overs and three timers, speaking only
 * through a CompanionStage. CompanionWindows is the real stage: it plays clip segments in THelpL
 * and places the THintik bubble below that window, and an event filter keeps the bubble with the
 * window. Timer plays the idle blink. Timerq fires when a question runs long and starts a random
 * scene. run steps m_runState every 100 ms until it is 0 again, which takes the remark away,
 * blinks and resumes the idle timer.
 */
#include "game/companion.h"

#include "game/helper.h"
#include "game/hints.h"
#include "store/random.h"

#include <QEvent>

namespace kv {

namespace {

// A running timer keeps its period when started again; only a new interval restarts it.
void enable(QTimer &timer)
{
    if (!timer.isActive())
        timer.start();
}

// QTimer::setInterval restarts a running timer, so the equality check keeps runTimer, which calls
// this at every step of a remark, from pushing the long-question countdown back every 100 ms.
void changeInterval(QTimer &timer, int msec)
{
    if (timer.interval() != msec)
        timer.setInterval(msec);
}

struct Scene
{
    Segment segment;
    const char *remark;
    // The state the scene's repeats start from: runTimer plays the segment up to one short of the
    // next multiple of five, so 1 gives plays at 1, 2, 3 and 4 and then 0.
    int runState;
};

// Drawn at random when a question takes long; each scene then plays five times in all.
const Scene scenes[] = {
    { Segment::HIWBM, "А кому сейчас легко ?", 11 },
    { Segment::HWAQ, "Ну где же звонок ???", 1 },
    { Segment::HLCI, "Да...\rСложные вопросы", 6 },
    { Segment::HTired, "Все...Устал\rХочу домой !!!", 16 },
};

// The blink starts every second and slows by 100 ms per blink: 1000, 1100, and so on up to 3000,
// where it stays.
constexpr int blinkFirstInterval = 1000;
constexpr int blinkLongestInterval = 3000;
constexpr int blinkSlowing = 100;
constexpr int longQuestionFirst = 12000;
constexpr int longQuestion = 8000;
constexpr int stepInterval = 100;
// A remark holds from state 21 to 59: 39 run steps of at least 100 ms, and state 0 removes it at
// the next step.
constexpr int remarkShown = 21;

} // namespace

const QString Companion::greeting
    = QStringLiteral("Привет !!! Я твой собеседник\rЯ буду развлекать тебя все оставшееся время");

const std::array<QString, 5> Companion::praise = {
    QStringLiteral("Да ты гений !!!"),
    QStringLiteral("Хорошо отвечаешь..."),
    QStringLiteral("Может тебе на орт сыграть ?"),
    QStringLiteral("На этот раз тебе повезло"),
    QStringLiteral("Отлично..."),
};

namespace {
// Places the bubble again whenever the companion window moves or changes its frame, and takes
// it away with the window, however that goes (its close box, the window manager).
class BubbleFollower : public QObject
{
public:
    BubbleFollower(CompanionWindows *stage, THintik *hintik) : m_stage(stage), m_hintik(hintik) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_hintik->isVisible())
            m_stage->showRemark(m_hintik->text());
        else if (event->type() == QEvent::Hide)
            m_stage->removeRemark();
        return QObject::eventFilter(watched, event);
    }

private:
    CompanionWindows *m_stage;
    THintik *m_hintik;
};
} // namespace

CompanionWindows::CompanionWindows(THelpL *helpL, THintik *hintik)
    : m_helpL(helpL)
    , m_hintik(hintik)
    , m_follower(std::make_unique<BubbleFollower>(this, hintik))
{
    m_helpL->installEventFilter(m_follower.get());
}

CompanionWindows::~CompanionWindows() = default;

bool CompanionWindows::companionVisible() const
{
    return m_helpL->isVisible();
}

void CompanionWindows::showCompanion()
{
    m_helpL->show();
}

void CompanionWindows::hideCompanion()
{
    m_helpL->hide();
}

bool CompanionWindows::clipPlaying() const
{
    return m_helpL->Player.mode() == ClipPlayer::Mode::Playing;
}

void CompanionWindows::play(Segment segment)
{
    switch (segment) {
    case Segment::Morg:
        m_helpL->Morg();
        break;
    case Segment::HWAQ:
        m_helpL->HWAQ();
        break;
    case Segment::HIWBM:
        m_helpL->HIWBM();
        break;
    case Segment::HLCI:
        m_helpL->HLCI();
        break;
    case Segment::HTired:
        m_helpL->HTired();
        break;
    }
}

void CompanionWindows::showRemark(const QString &text)
{
    m_hintik->setTextPointSize(10);
    m_hintik->setBackgroundColor(QColor(0, 255, 0));
    // heightFor counts a 4-pixel margin that is taken off here, so text measured at 44 or less
    // keeps the 40-pixel bubble and text measured at 52 gets 48.
    QRect rect = hintRect(m_helpL->frameGeometry());
    // A remark longer than the bubble's usual lines makes it taller rather than cut it off.
    rect.setHeight(qMax(rect.height(), m_hintik->heightFor(text, rect.width()) - 4));
    m_hintik->showText(text, rect);
}

void CompanionWindows::removeRemark()
{
    m_hintik->hide();
}

Companion::Companion(QObject *parent)
    : QObject(parent)
    , m_random(&RandomSource::instance())
{
    Timer.setInterval(blinkFirstInterval);
    Timerq.setInterval(longQuestionFirst);
    run.setInterval(stepInterval);
    connect(&Timer, &QTimer::timeout, this, &Companion::TimerTimer);
    connect(&Timerq, &QTimer::timeout, this, &Companion::TimerqTimer);
    connect(&run, &QTimer::timeout, this, &Companion::runTimer);
}

Companion::~Companion() = default;

void Companion::setStage(std::unique_ptr<CompanionStage> stage)
{
    m_stage = std::move(stage);
}

void Companion::play(Segment segment)
{
    if (m_stage)
        m_stage->play(segment);
}

void Companion::start()
{
    if (m_stage)
        m_stage->showCompanion();
    enable(Timer);
}

void Companion::questionStep(int counter)
{
    // Stopping and starting restarts the long-question countdown at every question, even when the
    // step is then ignored below.
    Timerq.stop();
    Timerq.start();
    const int r = m_random->next(int(praise.size()));
    // The first question always greets, even over a scene or remark under way; later questions
    // praise only when nothing is running.
    if (counter == 0) {
        showhintik(greeting);
    } else if (m_runState != 0) {
        return; // a remark or scene is under way
    } else {
        showhintik(praise[size_t(r)]);
    }
    m_runState = remarkShown;
    enable(run);
}

void Companion::end()
{
    if (!m_stage)
        return;
    // The bubble is removed directly, not only through the window's Hide event, so a stage without
    // a follower also loses it.
    m_stage->hideCompanion();
    m_stage->removeRemark();
}

void Companion::FormShow()
{
    if (m_stage && m_stage->companionVisible())
        play(Segment::Morg);
}

void Companion::TimerTimer()
{
    play(Segment::Morg);
    if (Timer.interval() < blinkLongestInterval)
        Timer.setInterval(Timer.interval() + blinkSlowing);
}

void Companion::TimerqTimer()
{
    // The blink pauses while the scene runs; run's return to state 0 starts it again.
    Timer.stop();
    const Scene &scene = scenes[m_random->next(int(std::size(scenes)))];
    play(scene.segment);
    showhintik(QString::fromUtf8(scene.remark));
    m_runState = scene.runState;
    enable(run);
    Timerq.stop();
}

void Companion::runTimer()
{
    // No step is taken while a segment plays, so each repeat waits for the one before it and a
    // remark's count pauses as well.
    if (m_stage && m_stage->clipPlaying())
        return;
    const auto repeat = [this](Segment segment, int last) {
        play(segment);
        if (++m_runState == last)
            m_runState = 0;
    };
    if (m_runState == 0) {
        if (m_stage)
            m_stage->removeRemark();
        play(Segment::Morg);
        enable(Timer);
        run.stop();
    } else if (m_runState >= 1 && m_runState <= 4) {
        repeat(Segment::HWAQ, 5);
    } else if (m_runState >= 6 && m_runState <= 9) {
        repeat(Segment::HLCI, 10);
    } else if (m_runState >= 11 && m_runState <= 14) {
        repeat(Segment::HIWBM, 15);
    } else if (m_runState >= 16 && m_runState <= 19) {
        repeat(Segment::HTired, 20);
    } else if (m_runState >= 21 && m_runState <= 59) {
        // During a remark the long-question wait drops to 8 s for later questions; a state outside
        // every range, such as 5 set through setRunState, matches no branch and leaves run ticking
        // with no effect.
        changeInterval(Timerq, longQuestion);
        if (++m_runState == 60)
            m_runState = 0;
    }
}

void Companion::showhintik(const QString &text)
{
    if (!m_stage || !m_stage->companionVisible())
        return;
    m_stage->showRemark(text);
}

} // namespace kv
