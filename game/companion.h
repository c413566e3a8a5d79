#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>

namespace kv {

class RandomSource;
class THelpL;
class THintik;

// The clip's segments, named by the companion window's routines that play them.
enum class Segment { Morg, HWAQ, HIWBM, HLCI, HTired };

// What the companion's logic drives: the companion window with its clip, and the bubble.
class CompanionStage
{
public:
    virtual ~CompanionStage() = default;

    virtual bool companionVisible() const = 0;
    virtual void showCompanion() = 0;
    virtual void hideCompanion() = 0;
    virtual bool clipPlaying() const = 0;
    virtual void play(Segment segment) = 0;
    // The remark in the bubble below the companion window, already on show or not.
    virtual void showRemark(const QString &text) = 0;
    virtual void removeRemark() = 0;
};

// The real stage: the companion window and its bubble. A bubble on show follows the
// companion window when it moves: when the window manager frames it after its first showing,
// and when the pupil drags it; it goes when the window is closed or hidden.
class CompanionWindows : public CompanionStage
{
public:
    CompanionWindows(THelpL *helpL, THintik *hintik);
    ~CompanionWindows() override;

    bool companionVisible() const override;
    void showCompanion() override;
    void hideCompanion() override;
    bool clipPlaying() const override;
    void play(Segment segment) override;
    void showRemark(const QString &text) override;
    void removeRemark() override;

private:
    THelpL *m_helpL;
    THintik *m_hintik;
    std::unique_ptr<QObject> m_follower;
};

// The companion's part of the game window: the idle blink, the greeting and praise, and the
// long-question scenes, paced by three timers. The run state says what sequence is under
// way: 0 none; 1-4, 6-9, 11-14, 16-19 a scene being repeated; 21-59 a remark on show.
class Companion : public QObject
{
    Q_OBJECT

public:
    explicit Companion(QObject *parent = nullptr);
    ~Companion() override;

    // Until a stage is set the companion shows and plays nothing; its timers still run.
    void setStage(std::unique_ptr<CompanionStage> stage);
    CompanionStage *stage() const { return m_stage.get(); }
    void setRandomSource(RandomSource &random) { m_random = &random; }

    int runState() const { return m_runState; }
    void setRunState(int state) { m_runState = state; }

    // The game's hand-overs.
    void start();
    void questionStep(int counter);
    void end();
    // The game window has been shown.
    void FormShow();

    void TimerTimer();
    void TimerqTimer();
    void runTimer();
    void showhintik(const QString &text);

    QTimer Timer; // the idle blink, ever slower up to every 3 s
    QTimer Timerq; // a remark when a question takes long
    QTimer run; // the steps of a remark or scene

    static const QString greeting;
    static const std::array<QString, 5> praise;

private:
    void play(Segment segment);

    std::unique_ptr<CompanionStage> m_stage;
    RandomSource *m_random;
    int m_runState = 0;
};

} // namespace kv
