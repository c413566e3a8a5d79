#pragma once

#include "exam/worklogic.h"
#include "journal/serverrunner.h"
#include "journal/sitting.h"
#include "store/linelist.h"
#include "store/pool.h"
#include "store/sectionindex.h"
#include "widgets/answergate.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QScrollArea;

namespace kv {

class BevelPanel;
class LedClock;
class LedMatrix;
class ShadowedLabel;
class ShapeButton;
class TFon;

// The timed exam: the drawn questions of the chosen sections against a countdown, in front
// of the lock-down screen; the result goes to the result window.
class TControlForm : public QWidget
{
    Q_OBJECT

public:
    using ShowResult = std::function<void(const std::vector<ResultEntry> &entries, int percent,
                                          bool allowReview, bool lostControl, bool timedOut)>;

    // Deferred: the controls are made by ensureBuilt() at the first exam, so that the
    // program's start does not pay for a window many runs never show.
    enum class Build { Now, Deferred };
    explicit TControlForm(QWidget *parent = nullptr, Build build = Build::Now);
    ~TControlForm() override;

    void ensureBuilt();

    // The monotonic clock (milliseconds) the countdown runs on; tests drive their own.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Hand-overs: the result presentation, and the main window's return when an exam
    // cannot start.
    void setShowResult(ShowResult showResult) { m_showResult = std::move(showResult); }
    // What the sitting was, handed over once when the result shows (for the results journal).
    void setSittingFinished(std::function<void(const SittingRecord &)> f) { m_sittingFinished = std::move(f); }
    // The sitting so far, handed over as each question shows (the first: the sitting begins),
    // so that one cut off still leaves what was answered.
    void setSittingProgress(std::function<void(const SittingRecord &)> f)
    {
        m_sittingProgress = std::move(f);
    }
    void setShowMain(std::function<void()> showMain) { m_showMain = std::move(showMain); }
    // A sitting the server ran has ended: its result, as the server scored it.
    void setServerFinished(std::function<void(const ServerResult &)> f)
    {
        m_serverFinished = std::move(f);
    }
    // The windows that stay above the lock-down screen after the exam, in the order a click
    // on the screen gives them the focus.
    void setLockDownWindows(QWidget *staticForm, QWidget *resultForm);

    // `ids`: the chosen ids, each followed by ";"; `storeLines`: the main window's lines.
    void StartWork(const QByteArray &ids, const LineList &storeLines);
    // The same exam run by the journal's server: it draws, times and scores; this window only
    // shows each question and sends each answer. `resumed`: the runner's pupil already holds
    // the sitting (taken over after a restart), so none is started.
    void StartServerWork(
        ServerSittingRunner *runner, const std::vector<QByteArray> &sectionIds, bool resumed);
    bool onServer() const { return m_runner != nullptr; }
    // A step is on its way to the server: the answer buttons take no press meanwhile.
    bool waitingForServer() const { return m_waiting; }
    // What the server says of the running sitting between steps: its clock (the teacher
    // added time), or that it is over (the teacher ended it): the result shows at once.
    void serverSecondsLeft(int seconds);
    void serverEnded();
    void NewGame();
    void NextQuestion();
    void AnswAClick(QAbstractButton *sender);
    void SecTimer();
    // True when the key is discarded.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    bool search(int index) const { return m_drawn.search(index); }
    void TheEnd();
    void FormCreate();
    void FormDestroy();

    // Places the exam's windows on the screen anew, as its size changed: the exam centred,
    // the result and the review kept on it.
    void placeWindows();

    // Removes the lock-down screen and gives everything back; nothing when there is none.
    void releaseLockDown();
    TFon *lockDownScreen() const { return m_fon.get(); }

    int secondsLeft() const { return m_secondsLeft; }
    int questionsToAsk() const { return m_toAsk; }
    // The questions this exam sets: the count asked for, held to what the sections hold.
    int questionCount() const { return m_count; }
    bool timedOut() const { return m_timedOut; }
    // Tells whether the press behind an answer came after its question had settled.
    AnswerGate &answerGate() { return m_gate; }
    int questionCounter() const { return m_counter; }
    int poolSize() const { return m_poolSize; }
    // The pool's record `i`.
    Question question(int i) const { return m_pool.at(m_lines, i); }
    const DrawnList &drawn() const { return m_drawn; }
    const LineList &lines() const { return m_lines; }
    const std::vector<bool> &results() const { return m_results; }

    // Controls, named as the window's design names them.
    ShadowedLabel *Cwl = nullptr;
    ShadowedLabel *QLabel = nullptr;
    // Holds QLabel: scrolls a question that even the least font size cannot fit.
    QScrollArea *QuestionBox = nullptr;
    ShadowedLabel *Left = nullptr;
    ShadowedLabel *LeftL = nullptr;
    ShadowedLabel *RxLabel1 = nullptr;
    ShadowedLabel *LastL = nullptr;
    BevelPanel *FonT = nullptr;
    LedMatrix *VrMatrix1 = nullptr;
    LedMatrix *VrMatrix2 = nullptr;
    LedMatrix *VrMatrix3 = nullptr;
    LedMatrix *VrMatrix4 = nullptr;
    ShapeButton *AnswA = nullptr;
    ShapeButton *AnswB = nullptr;
    ShapeButton *AnswC = nullptr;
    ShapeButton *AnswD = nullptr;
    LedClock *Time = nullptr;
    QTimer Sec;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Gives up the start: the lock-down goes, the message shows, the main window returns.
    void refuseStart(const QString &text);
    // The lock-down screen up and the countdown's labels ready; false when refused.
    bool holdScreen();
    // The server's side of the sitting, step by step.
    void askServer();
    void showServerQuestion(const ServerQuestion &q);
    // The countdown from `seconds` by the server's clock.
    void setClock(int seconds);
    void answerOnServer(int choice);
    void finishOnServer();
    void showServerResult(const ServerResult &result, const std::vector<ServerReviewLine> &review);
    // No link even after the client's second try: the pupil is told, the sitting stays on the
    // server to be continued.
    void serverLost(const QString &error);
    // The lock-down's notes not yet sent, queued in their order.
    void sendNotes();
    // A step's callback for this run only: a later start or the end makes it stale.
    template <typename T>
    std::function<void(const StepOutcome<T> &)> current(
        std::function<void(const StepOutcome<T> &)> done);
    // The questions in positions [0, asked): all the exam set at its end, those shown so far
    // while it runs.
    SittingRecord sittingRecord(const QDateTime &finished, int asked) const;
    void showQuestionText(const QString &text);

    LineList m_lines;
    int m_toAsk = 0;
    int m_count = 0;
    QString m_timeText;
    QDateTime m_started;
    bool m_timedOut = false;
    int m_secondsLeft = 0;
    Countdown m_countdown;
    Clock m_clock;
    QuestionRefs m_pool;
    Question m_shown; // the record on screen
    int m_poolSize = 0;
    DrawnList m_drawn;
    std::vector<bool> m_results;
    int m_counter = -1;
    // The answer slot each of AnswA .. AnswD shows.
    std::array<int, 4> m_slots{0, 1, 2, 3};
    // Per question position: the slots as shown, the button chosen (-1 none), the seconds on
    // screen.
    std::vector<std::array<int, 4>> m_shownSlots;
    std::vector<int> m_chosen;
    std::vector<double> m_seconds;
    QElapsedTimer m_onScreen;
    AnswerGate m_gate;
    std::unique_ptr<TFon> m_fon;
    QPointer<QWidget> m_staticForm;
    QPointer<QWidget> m_resultForm;
    ShowResult m_showResult;
    std::function<void(const SittingRecord &)> m_sittingFinished;
    std::function<void(const SittingRecord &)> m_sittingProgress;
    std::function<void()> m_showMain;
    std::function<void(const ServerResult &)> m_serverFinished;
    ServerSittingRunner *m_runner = nullptr;
    int m_serverRun = 0; // which start a step's answer belongs to
    bool m_waiting = false;
    bool m_finishing = false;
    int m_notesSent = 0;
};

} // namespace kv
