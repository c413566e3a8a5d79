#pragma once

#include "game/companion.h"
#include "game/luckgame.h"
#include "journal/serverrunner.h"
#include "journal/sitting.h"
#include "store/linelist.h"
#include "widgets/answergate.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QLabel;
class QScrollArea;

namespace kv {

class EffectLabel;
class Led;
class PicturePanel;

// The prize-ladder game: up to fifteen questions of one section, each right answer one rung
// up the ladder, the first wrong answer or the last right one on to the grade screen.
//
// Hand-overs, each called at one fixed point of a game (all optional; unset ones are
// skipped):
//   setCompanionStart   newgame, before the first question is drawn
//   setQuestionStep     nextq, once the question and its answers are on screen, with the
//                       question counter (0 for the first question; greeting or praise)
//   setCompanionEnd     end of a game, either way, after the grade screen has started
//   setFormShow         whenever this window is shown (the companion's idle blink)
//   setMarksPrepare     end of a game: the grade screen takes the grade
//   setMarksStart       end of a game, once this window is hidden: the grade screen shows
//   setShowMainForm     a section without a block or without questions: back to the main
//                       window
// The companion's own timers and remarks belong with the companion, which fills the first
// four hooks.
//
// On the journal's server (GoOnServer) the server draws, judges and grades: the window only
// shows what it returns, and records nothing itself (no sittingFinished, no sittingProgress).
class TLucky : public QWidget
{
    Q_OBJECT

public:
    // Deferred: the controls are made by ensureBuilt() at the first game, so that the
    // program's start does not pay for a window many runs never show.
    enum class Build { Now, Deferred };
    explicit TLucky(QWidget *parent = nullptr, Build build = Build::Now);
    ~TLucky() override;

    void ensureBuilt();

    void setCompanionStart(std::function<void()> f) { m_companionStart = std::move(f); }
    void setQuestionStep(std::function<void(int counter)> f) { m_questionStep = std::move(f); }
    void setCompanionEnd(std::function<void()> f) { m_companionEnd = std::move(f); }
    void setFormShow(std::function<void()> f) { m_formShow = std::move(f); }
    void setMarksPrepare(std::function<void(int grade)> f) { m_marksPrepare = std::move(f); }
    void setMarksStart(std::function<void()> f) { m_marksStart = std::move(f); }
    void setShowMainForm(std::function<void()> f) { m_showMainForm = std::move(f); }
    // What the game was, handed over once when the grade screen shows (for the results journal).
    // A game left through the window's close shows no grade; it is handed over marked
    // interrupted, at the rung reached.
    void setSittingFinished(std::function<void(const SittingRecord &)> f) { m_sittingFinished = std::move(f); }
    // The game so far, handed over as each question shows (the first: the game begins).
    void setSittingProgress(std::function<void(const SittingRecord &)> f)
    {
        m_sittingProgress = std::move(f);
    }

    // A game the server ran, as the server scored and recorded it, handed over once when the
    // grade screen shows (in place of setSittingFinished: the window records nothing then).
    void setServerFinished(std::function<void(const ServerResult &)> f)
    {
        m_serverFinished = std::move(f);
    }

    // Starts a game on the section whose block is "*Begin*" + id, reading the store anew.
    void Go(const QByteArray &id);
    // Plays the game the journal's server runs, every step through `runner` (which must
    // outlive the game): a new one on `sectionId`, or, when `resumed`, the sitting the runner
    // has already taken over, from the rung it reached. The answer boxes take no press while
    // a step is on its way.
    void GoOnServer(const QByteArray &sectionId, ServerSittingRunner *runner, bool resumed);
    // A game on the server is under way (from its start to its grade or its leaving).
    bool onServer() const { return m_server.runner != nullptr; }
    // The last game started was the server's.
    bool playedOnServer() const { return m_server.played; }
    // A step of the server's game is on its way: no answer is taken meanwhile.
    bool waitingForServer() const { return m_server.waiting; }
    // The server holds the game over (the teacher ended it): the grade it gives shows.
    void serverEnded();
    void newgame();
    void nextq();
    void theend();
    void AnswAClick(EffectLabel *sender);
    void AnswBMouseEnter(EffectLabel *sender);
    void AnswBMouseLeave(EffectLabel *sender);
    void MigTimer();
    void FormCreate();
    void FormDestroy();
    void FormShow();

    // The question on screen, 0-based; -1 before the first.
    int questionCounter() const;
    // Records gathered by the last start.
    int poolSize() const { return m_round.poolSize(); }
    const LuckyRound &round() const { return m_round; }
    const LineList &storeLines() const { return m_lines; }
    // The companion's timers and steps, which belong to this window.
    Companion &companion() { return m_companion; }
    // The text each answer label shows, as the store holds it.
    QByteArray answerText(const EffectLabel *label) const;
    // Tells whether the press behind an answer came after its question had settled.
    AnswerGate &answerGate() { return m_gate; }

    // Controls, named as the window's design names them.
    PicturePanel *fcImager1 = nullptr;
    EffectLabel *fcLabel1 = nullptr;
    QLabel *Image1 = nullptr;
    QWidget *Splitter1 = nullptr;
    QWidget *Splitter2 = nullptr;
    QLabel *r100 = nullptr, *r200 = nullptr, *r300 = nullptr, *r400 = nullptr;
    QLabel *l1 = nullptr, *l2 = nullptr, *l4 = nullptr, *l8 = nullptr, *l16 = nullptr;
    QLabel *l32 = nullptr, *l64 = nullptr, *l125 = nullptr, *l250 = nullptr, *l500 = nullptr;
    QLabel *m1 = nullptr;
    QLabel *Image3 = nullptr;
    EffectLabel *QuestLab = nullptr;
    // Holds QuestLab: scrolls a question that even the least font size cannot fit.
    QScrollArea *QuestBox = nullptr;
    EffectLabel *AnswA = nullptr;
    EffectLabel *AnswB = nullptr;
    EffectLabel *AnswC = nullptr;
    EffectLabel *AnswD = nullptr;
    Led *Status = nullptr;
    QTimer Mig;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void endGame(int grade);
    // The pupil closed the window mid-game: no grade, back to the main window.
    void leaveGame();
    void noGame(const QString &message);
    int answerIndex(const EffectLabel *label) const;
    // Puts a question and its four answers on screen, the LED level with rung `counter`.
    void showQuestion(const QString &question, const QStringList &answers, int counter);

    // The server's game: one step per press, its outcome for this game only.
    struct ServerStep;
    // Runs on the runner's thread: the next question, or the game's end and its score.
    static void carryOn(ServerSitting &sitting, ServerStep &step);
    void answerOnServer(int choice);
    // Sends `step`, taking no press until its outcome is back; `noLink` (when given) tells the
    // pupil of a server that cannot be reached.
    void runOnServer(std::function<ServerStep(ServerSitting &)> step, const QString &noLink);
    void serverStep(const ServerStep &step);
    void serverLost(const QString &message);
    // The game on the server ends here: steps still on their way are no longer for it.
    void endServerGame();

    QString m_windowsDir;
    LineList m_lines;
    LuckyRound m_round;
    Companion m_companion;
    std::array<EffectLabel *, 4> m_answers {};
    // The LED's state while the controls are not made yet (it blinks from the start).
    bool m_statusLit = false;
    std::array<QByteArray, 4> m_answerTexts;
    AnswerGate m_gate;
    // The game so far, for the sitting's record.
    QDateTime m_started;
    std::vector<AnswerRecord> m_asked;
    QElapsedTimer m_onScreen;
    struct
    {
        QPointer<ServerSittingRunner> runner;
        int game = 0; // which game a step's outcome belongs to
        int number = 0; // the question on screen, from 1; 0 before the first
        bool waiting = false;
        bool played = false; // the last game started was the server's
    } m_server;

    std::function<void()> m_companionStart;
    std::function<void(int)> m_questionStep;
    std::function<void()> m_companionEnd;
    std::function<void()> m_formShow;
    std::function<void(int)> m_marksPrepare;
    std::function<void()> m_marksStart;
    std::function<void()> m_showMainForm;
    std::function<void(const SittingRecord &)> m_sittingFinished;
    std::function<void(const SittingRecord &)> m_sittingProgress;
    std::function<void(const ServerResult &)> m_serverFinished;
    SittingRecord sittingRecord(int grade) const;
};

} // namespace kv
