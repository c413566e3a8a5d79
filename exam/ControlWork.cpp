/*
 * Runs a timed multiple-choice control work in a frameless window held above a lock-down screen.
 * It can run locally from question-bank lines or against a server sitting. Locally, StartWork
 * reads the exam settings from the last store lines and gathers the chosen sections' questions
 * into a pool. NewGame and NextQuestion then draw questions and shuffle their answers onto four
 * buttons, AnswAClick records each choice and its time, SecTimer counts the clock down, and TheEnd
 * scores everything and hands it to the result callbacks. With a server, StartServerWork,
 * askServer, answerOnServer and finishOnServer chain asynchronous runner steps. Each reply is
 * wrapped by current() so that it is dropped once m_serverRun has moved on. Both paths start with
 * holdScreen and finish by hiding the window and releasing the pointer.
 */
#include "exam/ControlWork.h"

#include "exam/Result.h"
#include "exam/fonForm.h"
#include "platform/monotonic.h"
#include "platform/platform.h"
#include "store/cp1251.h"
#include "store/random.h"
#include "widgets/bevelpanel.h"
#include "widgets/fonts.h"
#include "widgets/ledclock.h"
#include "widgets/ledmatrix.h"
#include "widgets/shadowedlabel.h"
#include "widgets/shapebutton.h"
#include "widgets/textfit.h"
#include "widgets/windowplacement.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWindow>

#include <cstdlib>

namespace kv {

namespace {
// Lit and unlit colours of the LED widgets.
const QColor kLime(0, 255, 0);
const QColor kGreen(0, 128, 0);

// The counter labels get their real width only when holdScreen turns auto-size on.
ShadowedLabel *countLabel(const QString &text, const QRect &place, const QColor &colour, QWidget *parent)
{
    auto *label = new ShadowedLabel(text, parent);
    label->setGeometry(place);
    label->setFont(uiFont(QStringLiteral("MS Sans Serif"), 19));
    label->setColor(colour);
    label->setTransparent(true);
    return label;
}

// A one-cell LED matrix showing the letter beside an answer button.
LedMatrix *letter(const QString &text, int x, int y, QWidget *parent)
{
    auto *m = new LedMatrix(parent);
    m->setGeometry(x, y, 24, 30);
    m->setCellCount(1);
    m->setText(text);
    m->setLitColor(kLime);
    m->setUnlitColor(kGreen);
    m->setBackgroundColor(Qt::black);
    return m;
}

QFont questionFont()
{
    QFont question = uiFont(QStringLiteral("MS Sans Serif"), 19);
    question.setItalic(true);
    return question;
}

// An answer button fills the panel's room beside its letter, centred on it, so that a
// one-sentence answer shows whole at a readable size.
ShapeButton *answerButton(const QString &name, int x, int y, QWidget *parent)
{
    auto *b = new ShapeButton(parent);
    b->setObjectName(name);
    b->setGeometry(x, y, 172, 56);
    b->setFont(uiFont(QStringLiteral("MS Sans Serif"), 15));
    b->setLeastPixelSize(kReadablePixelSize);
    b->setColor(QColor(0, 128, 128));
    b->setCornerBias(25);
    b->setText(name);
    return b;
}

// Stacks `window` above the lock-down screen, for window managers that keep a transient
// window over its parent.
// The bank's code page, as the review window reads its lines; a character it has no place
// for (the server holds Unicode) shows as "?".
QByteArray bankText(const QString &text)
{
    // When the whole text encodes, it is returned at once. Otherwise each character is encoded
    // alone, so only the characters without a place become "?" and the rest keep their bytes.
    if (std::optional<QByteArray> bytes = cp1251::encode(text))
        return *bytes;
    QByteArray out;
    for (const QChar c : text)
        out += cp1251::encode(QString(c)).value_or(QByteArray("?"));
    return out;
}

void keepAbove(QWidget *window, TFon *fon)
{
    if (!window)
        return;
    // winId() makes Qt create the native window, so windowHandle() is non-null below. A null `fon`
    // clears the transient parent.
    window->winId();
    if (QWindow *handle = window->windowHandle())
        handle->setTransientParent(fon ? fon->windowHandle() : nullptr);
}
} // namespace

TControlForm::TControlForm(QWidget *parent, Build build)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_clock(&monotonicNow)
{
    setObjectName(QStringLiteral("ControlForm"));
    setWindowTitle(QStringLiteral("ControlForm"));
    setFixedSize(536, 382);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);

    Sec.setInterval(1000);
    Sec.setTimerType(Qt::PreciseTimer);
    connect(&Sec, &QTimer::timeout, this, &TControlForm::SecTimer);

    // With any other build choice the widgets are made later, by showEvent or holdScreen, through
    // ensureBuilt.
    if (build == Build::Now)
        ensureBuilt();
    FormCreate();
    centreOnDesktop(this);
}

void TControlForm::ensureBuilt()
{
    // Cwl is set first, so a non-null Cwl means everything is built; repeated calls do nothing.
    if (Cwl)
        return;

    Cwl = new ShadowedLabel(QStringLiteral("Контрольная работа"), this);
    Cwl->setGeometry(136, 16, 262, 29);
    Cwl->setFont(uiFont(QStringLiteral("MS Sans Serif"), 24, true));
    Cwl->setColor(QColor(192, 192, 192));
    Cwl->setShadowColor(QColor(24, 83, 171));
    Cwl->setShadowSize(2);
    Cwl->setShadowDirection(ShadowedLabel::UpperRight);

    QLabel = new ShadowedLabel(this);
    QLabel->setFont(questionFont());
    QLabel->setColor(QColor(0, 255, 255));
    QLabel->setShadowColor(QColor(11, 38, 79));
    QLabel->setAlignment(Qt::AlignCenter);
    QLabel->setWordWrap(true);
    // As the fitting lays it out: a word longer than the box breaks rather than runs off.
    QLabel->setBreakLongWords(true);
    QuestionBox = textScrollBox(QLabel, QRect(64, 72, 409, 81), this);

    Left = countLabel(QStringLiteral("Прошло"), QRect(96, 168, 72, 24), QColor(0, 128, 255), this);
    // Width 0 until holdScreen turns auto-size on.
    LeftL = countLabel(QString(), QRect(176, 168, 0, 24), QColor(255, 128, 255), this);
    RxLabel1 = countLabel(QStringLiteral("Осталось"), QRect(256, 168, 89, 24), QColor(0, 128, 255), this);
    LastL = countLabel(QString(), QRect(360, 168, 0, 24), QColor(255, 128, 255), this);

    FonT = new BevelPanel(this);
    FonT->setGeometry(40, 200, 465, 145);
    FonT->setColor(QColor(0, 128, 128));
    FonT->setOuterBevel({Bevel::Style::Raised, kLime, kGreen, 1});
    FonT->setInnerBevel({Bevel::Style::Lowered, kLime, kGreen, 1});

    VrMatrix1 = letter(QStringLiteral("A"), 48, 16, FonT);
    VrMatrix2 = letter(QStringLiteral("B"), 48, 96, FonT);
    VrMatrix3 = letter(QStringLiteral("C"), 256, 16, FonT);
    VrMatrix4 = letter(QStringLiteral("D"), 256, 96, FonT);
    AnswA = answerButton(QStringLiteral("AnswA"), 78, 3, FonT);
    AnswB = answerButton(QStringLiteral("AnswB"), 78, 83, FonT);
    AnswC = answerButton(QStringLiteral("AnswC"), 286, 3, FonT);
    AnswD = answerButton(QStringLiteral("AnswD"), 286, 83, FonT);
    // All four buttons go to the same handler, which tells them apart by the sender. The gate
    // watches them so that a click carried over from the previous question can be refused.
    for (ShapeButton *b : {AnswA, AnswB, AnswC, AnswD}) {
        connect(b, &ShapeButton::clicked, this, [this, b] { AnswAClick(b); });
        m_gate.watch(b);
    }

    Time = new LedClock(this);
    Time->setGeometry(424, 352, 104, 24);
    Time->resize(Time->sizeHint());
    Time->setLitColor(kLime);
    Time->setUnlitColor(kGreen);
    Time->setTransparent(true);
}

// Builds the widgets before the first show if the constructor deferred it.
void TControlForm::showEvent(QShowEvent *event)
{
    ensureBuilt();
    QWidget::showEvent(event);
}

TControlForm::~TControlForm()
{
    FormDestroy();
}

void TControlForm::FormCreate()
{
    RandomSource::instance().seedFromClock();
    m_lines = LineList();
}

void TControlForm::FormDestroy()
{
    // The timer is stopped first so no tick runs on the state cleared below.
    Sec.stop();
    releaseLockDown();
    m_lines = LineList();
    m_pool.clear();
    m_drawn.reset(0);
    m_results.clear();
}

void TControlForm::setLockDownWindows(QWidget *staticForm, QWidget *resultForm)
{
    m_staticForm = staticForm;
    m_resultForm = resultForm;
}

void TControlForm::releaseLockDown()
{
    if (!m_fon)
        return;
    // The three windows drop their transient parent before the screen they point to is destroyed.
    for (QWidget *w : {static_cast<QWidget *>(this), m_staticForm.data(), m_resultForm.data()})
        keepAbove(w, nullptr);
    m_fon.reset();
}

// Runs when the lock-down screen reports a screen change.
void TControlForm::placeWindows()
{
    centreOnDesktop(this);
    if (auto *result = qobject_cast<TResultForm *>(m_resultForm.data()))
        result->keepOnScreen();
}

// Every refused or failed start ends here. The lock-down is released before the warning, so the
// message box is not hidden behind it.
void TControlForm::refuseStart(const QString &text)
{
    releaseLockDown();
    platform().messageBox(QStringLiteral("Внимание"), text, Platform::Icon::Warning);
    if (m_showMain)
        m_showMain();
}

// False, after a warning, when the platform cannot lock down.
bool TControlForm::holdScreen()
{
    ensureBuilt();
    QString why;
    if (!platform().lockDownAvailable(&why)) {
        refuseStart(why);
        return false;
    }
    // A new screen and picture at every start.
    m_fon.reset();
    m_fon = std::make_unique<TFon>(QList<QWidget *>{this, m_staticForm.data(), m_resultForm.data()});
    for (QWidget *w : {static_cast<QWidget *>(this), m_staticForm.data(), m_resultForm.data()})
        keepAbove(w, m_fon.get());
    m_fon->setScreenChanged([this] { placeWindows(); });
    // The counters take the width of their text; measured only now, so that building the
    // window at start-up waits for no font.
    LeftL->setAutoSize(true);
    LastL->setAutoSize(true);
    // A clock left red or hidden by the last exam starts afresh.
    Time->setLitColor(kLime);
    Time->show();
    return true;
}

void TControlForm::StartWork(const QByteArray &ids, const LineList &storeLines)
{
    // A sitting the server ran before is no longer this window's.
    m_runner = nullptr;
    // Bumping the run number makes every pending server reply fail the check in current().
    ++m_serverRun;
    if (!holdScreen())
        return;

    m_started = QDateTime::currentDateTimeUtc();
    m_timedOut = false;
    // The store ends with the question count, the time text and the id counter, read here from the
    // end backwards. Lines ending "…, 15, <time>, 40" give m_toAsk 15.
    m_lines = storeLines;
    m_lines.removeLast(); // the id counter
    const QByteArray time = m_lines.last().toByteArray();
    m_timeText = cp1251::decode(time);
    m_lines.removeLast();
    m_toAsk = toInteger(m_lines.last());
    m_lines.removeLast();

    const ExamTime t = parseExamTime(time);
    Time->setTime(t.hours, t.minutes, t.seconds);
    // The seconds are read back from the clock after setTime, so they match whatever the clock
    // shows.
    m_secondsLeft = secondsOnClock(std::uint8_t(Time->hours()), std::uint8_t(Time->minutes()),
                                   std::uint8_t(Time->seconds()));

    m_pool.clear();
    const SectionIndex blocks(m_lines);
    qsizetype from = 0;
    // Ids are taken as text ended by ';': "10;20;" gives "10" and "20", and anything after the
    // last ';' is ignored. Each block found is added to the pool.
    for (qsizetype end; (end = ids.indexOf(';', from)) >= 0; from = end + 1) {
        const qsizetype start = blocks.find(QByteArrayView(ids).sliced(from, end - from));
        if (start < 0) {
            refuseStart(QStringLiteral("Раздел не найден в банке вопросов"));
            return;
        }
        m_pool.gatherBlockAt(m_lines, start);
    }
    m_poolSize = m_pool.size();
    if (m_poolSize == 0 || m_toAsk < 1) {
        refuseStart(QStringLiteral("В выбранных разделах нет вопросов"));
        return;
    }
    // Each question is asked at most once: a count above the pool sets the pool.
    m_count = qMin(m_toAsk, m_poolSize);
    NewGame();
    show();
    raise();
    activateWindow();
}

void TControlForm::NewGame()
{
    // The per-question vectors are indexed by the position asked, 0 to m_count−1, and sized to the
    // pool, which is never smaller than m_count.
    m_drawn.reset(m_poolSize);
    m_results.assign(size_t(m_poolSize), false);
    m_shownSlots.assign(size_t(m_poolSize), {0, 1, 2, 3});
    m_chosen.assign(size_t(m_poolSize), -1);
    m_seconds.assign(size_t(m_poolSize), 0.0);
    // −1 so that the first NextQuestion shows position 0.
    m_counter = -1;
    m_countdown.start(m_secondsLeft, m_clock());
    Sec.start(1000);
    NextQuestion();
}

void TControlForm::NextQuestion()
{
    // m_counter at m_count−1 means the last question was just answered. A failed draw also ends
    // the exam.
    if (m_counter == m_count - 1) {
        TheEnd();
        return;
    }
    const std::optional<int> index = drawQuestion(m_drawn, m_poolSize);
    if (!index) {
        TheEnd();
        return;
    }
    ++m_counter;
    m_drawn.set(m_counter, *index);
    m_shown = m_pool.at(m_lines, *index);
    const Question &q = m_shown;
    showQuestionText(cp1251::decode(q.text));
    AnswerSet set;
    const std::array<ShapeButton *, 4> buttons{AnswA, AnswB, AnswC, AnswD};
    // m_slots[i] is the index into q.answers shown on button i; slot 0 is the right answer, as
    // sittingRecord reads it.
    for (size_t i = 0; i < buttons.size(); ++i) {
        m_slots[i] = *NewAnswer(set);
        buttons[i]->setText(cp1251::decode(q.answers[size_t(m_slots[i])]));
        // An answer cut even at the least size still reads whole under the pointer.
        buttons[i]->setToolTip(buttons[i]->captionFits() ? QString() : buttons[i]->text());
    }
    m_shownSlots[size_t(m_counter)] = m_slots;
    // LeftL shows how many are answered and LastL how many are left, counting the one on screen:
    // with 10 questions at position 3 they read 3 and 7.
    LeftL->setText(QString::number(m_counter));
    LastL->setText(QString::number(m_count - m_counter));
    m_onScreen.start();
    m_gate.questionShown();
    // The progress record counts the question on screen as asked and is marked interrupted, so a
    // sitting that breaks off here reads as unfinished.
    if (m_sittingProgress) {
        SittingRecord soFar = sittingRecord(QDateTime::currentDateTimeUtc(), m_counter + 1);
        soFar.interrupted = true;
        m_sittingProgress(soFar);
    }
}

void TControlForm::showQuestionText(const QString &text)
{
    QLabel->setText(text);
    const int shadow = QLabel->shadowSize();
    // The shadow size is passed as the extra room the text needs.
    fitIntoScrollBox(QuestionBox, QLabel, questionFont(), text, QSize(shadow, shadow));
}

void TControlForm::AnswAClick(QAbstractButton *sender)
{
    // Clicks before the first question or after the timer stopped (the end) do nothing.
    if (m_counter < 0 || !Sec.isActive())
        return;
    const std::array<QAbstractButton *, 4> buttons{AnswA, AnswB, AnswC, AnswD};
    const auto it = std::find(buttons.begin(), buttons.end(), sender);
    if (it == buttons.end())
        return;
    // The second click of a double click meant for the question before.
    if (!m_gate.accepts())
        return;
    if (m_runner) {
        // On the server only one answer per question goes out: clicks are ignored while a reply is
        // awaited or the sitting is finishing.
        if (!m_waiting && !m_finishing)
            answerOnServer(int(it - buttons.begin()));
        return;
    }
    const Question &q = m_shown;
    m_chosen[size_t(m_counter)] = int(it - buttons.begin());
    m_seconds[size_t(m_counter)] = double(m_onScreen.elapsed()) / 1000.0;
    // The text shown is what counts: a wrong slot whose text equals the right answer is right.
    const QByteArray &shown = q.answers[size_t(m_slots[size_t(it - buttons.begin())])];
    m_results[size_t(m_counter)] = isRightAnswer(shown, q);
    NextQuestion();
}

void TControlForm::SecTimer()
{
    // The countdown works from the monotonic clock, not from the number of ticks.
    const qint64 now = m_clock();
    const int left = m_countdown.secondsLeft(now);
    if (left < m_secondsLeft) {
        // Each second gone comes off the clock, however many went since the last tick.
        std::uint8_t h = std::uint8_t(Time->hours()), m = std::uint8_t(Time->minutes()),
                     s = std::uint8_t(Time->seconds());
        // A late tick that finds 97 left where 100 were shown takes three seconds off in turn.
        while (m_secondsLeft > left) {
            --m_secondsLeft;
            countDownOneSecond(h, m, s);
        }
        Time->setTime(h, m, s);
        switch (clockSignal(m_secondsLeft)) {
        case ClockSignal::Blink:
            // Red too, should the seconds before it have gone at once.
            Time->setLitColor(QColor(255, 0, 0));
            Time->setVisible(!Time->isVisible());
            break;
        case ClockSignal::Red: Time->setLitColor(QColor(255, 0, 0)); break;
        case ClockSignal::Yellow: Time->setLitColor(QColor(255, 255, 0)); break;
        case ClockSignal::None: break;
        }
    }
    // Checked on every tick, even without a second gone, so a clock set at zero still ends the
    // exam.
    if (timeIsUp(m_secondsLeft)) {
        m_timedOut = true;
        if (m_runner) {
            // The server's clock decides; this one only stops asking.
            Sec.stop();
            finishOnServer();
            return;
        }
        TheEnd();
        return;
    }
    // The next tick when the next second is up, so that the clock keeps to the deadline.
    Sec.start(m_countdown.msToNextChange(now));
}

// True when the key was consumed.
bool TControlForm::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    // Alt+F4 and Esc would close the exam: refused with a beep.
    if ((key == Qt::Key_F4 && (shift & Qt::AltModifier)) || key == Qt::Key_Escape) {
        platform().beep();
        return true;
    }
    return false;
}

void TControlForm::TheEnd()
{
    Sec.stop();
    const QDateTime finished = QDateTime::currentDateTimeUtc();
    // The question on screen at a time-out stays unanswered; its time counts.
    if (m_counter >= 0 && m_counter < m_count && m_chosen[size_t(m_counter)] < 0)
        m_seconds[size_t(m_counter)] = double(m_onScreen.elapsed()) / 1000.0;
    // The questions not reached are drawn now, so that the review and the score count every
    // question the exam set.
    const int asked = m_counter + 1;
    // Positions not reached get their questions drawn here, with answers in bank order.
    for (int p = asked; p < m_count; ++p) {
        const std::optional<int> index = drawQuestion(m_drawn, m_poolSize);
        if (!index)
            break;
        m_drawn.set(p, *index);
        m_shownSlots[size_t(p)] = {0, 1, 2, 3};
    }
    int right = 0;
    std::vector<ResultEntry> entries;
    entries.reserve(size_t(qMax(m_count, 0)));
    for (int p = 0; p < m_count; ++p) {
        const Question q = m_pool.at(m_lines, m_drawn.at(p));
        // Only positions up to the one on screen can be right; the rest score as wrong.
        const bool ok = p < asked && m_results[size_t(p)];
        right += ok ? 1 : 0;
        // Each entry carries the answer in slot 0 as the right answer and whether a choice was
        // made.
        entries.push_back({q.text, q.answers[0], ok, m_chosen[size_t(p)] >= 0});
    }
    const int percent = percentage(right, m_count);
    // Review is allowed when the bank lines contain the "#AllowQ" marker.
    const bool allowReview = m_lines.contains("#AllowQ");
    // Any lock-down note at all reports that control was lost.
    const bool lostControl = !platform().lockDownNotes().isEmpty();
    hide();
    // The result window has a frame to move and close it by; the keyboard stays held.
    platform().setPointerHeld(false);
    if (m_showResult)
        m_showResult(entries, percent, allowReview, lostControl, m_timedOut);
    if (m_sittingFinished)
        m_sittingFinished(sittingRecord(finished, m_count));
}

template <typename T>
std::function<void(const StepOutcome<T> &)> TControlForm::current(
    std::function<void(const StepOutcome<T> &)> done)
{
    // The wrapper keeps the run number of its creation. A reply arriving after serverLost moved
    // the number from 4 to 5 is dropped.
    return [this, run = m_serverRun, done = std::move(done)](const StepOutcome<T> &outcome) {
        if (run == m_serverRun && m_runner)
            done(outcome);
    };
}

void TControlForm::StartServerWork(
    ServerSittingRunner *runner, const std::vector<QByteArray> &sectionIds, bool resumed)
{
    ++m_serverRun;
    // Cleared before holdScreen so that a refused start leaves no runner behind.
    m_runner = nullptr;
    if (!holdScreen())
        return;
    m_runner = runner;
    m_started = QDateTime::currentDateTimeUtc();
    m_timedOut = false;
    m_finishing = false;
    m_notesSent = 0;
    m_counter = -1;
    m_count = 0;
    m_secondsLeft = 0;
    Time->setTime(0, 0, 0);
    QLabel->setText(QString());
    for (ShapeButton *b : { AnswA, AnswB, AnswC, AnswD })
        b->setText(QString());
    LeftL->setText(QString());
    LastL->setText(QString());
    // Nothing to answer until the first question comes.
    m_waiting = true;
    show();
    raise();
    activateWindow();
    // A resumed sitting already exists on the server, so the start step is skipped.
    if (resumed) {
        askServer();
        return;
    }
    m_runner->run<bool>(
        [sectionIds](ServerSitting &s) {
            s.start(SittingMode::ControlWork, sectionIds);
            return true;
        },
        current<bool>([this](const StepOutcome<bool> &o) {
            if (!o.ok()) {
                // A refusal ends the attempt with a warning; any other failure is treated as a
                // lost connection.
                if (o.refused) {
                    m_runner = nullptr;
                    hide();
                    refuseStart(o.error);
                } else
                    serverLost(o.error);
                return;
            }
            askServer();
        }));
}

void TControlForm::askServer()
{
    m_waiting = true;
    m_runner->run<ServerQuestion>([](ServerSitting &s) { return s.next(); },
        current<ServerQuestion>([this](const StepOutcome<ServerQuestion> &o) {
            if (m_finishing)
                return;
            if (!o.ok()) {
                // Refused: the sitting is over on the server (its time ran out).
                if (o.refused)
                    finishOnServer();
                else
                    serverLost(o.error);
                return;
            }
            // No further question means the sitting is done.
            if (o.value->none) {
                finishOnServer();
                return;
            }
            showServerQuestion(*o.value);
        }));
}

void TControlForm::showServerQuestion(const ServerQuestion &q)
{
    m_count = q.total;
    // The server numbers questions from 1; m_counter is 0-based like the local path.
    m_counter = q.number - 1;
    showQuestionText(q.question);
    const std::array<ShapeButton *, 4> buttons { AnswA, AnswB, AnswC, AnswD };
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Buttons past the answers the server sent are left blank.
        buttons[i]->setText(i < size_t(q.answers.size()) ? q.answers[qsizetype(i)] : QString());
        buttons[i]->setToolTip(buttons[i]->captionFits() ? QString() : buttons[i]->text());
    }
    LeftL->setText(QString::number(m_counter));
    LastL->setText(QString::number(m_count - m_counter));
    // The countdown runs from the server's clock, set afresh with every question.
    if (q.secondsLeft)
        setClock(*q.secondsLeft);
    m_onScreen.start();
    m_gate.questionShown();
    m_waiting = false;
    // A question that arrives with no time left ends the sitting at once through SecTimer.
    if (q.secondsLeft && timeIsUp(m_secondsLeft))
        SecTimer();
}

void TControlForm::setClock(int seconds)
{
    // Checked against the old value before it is overwritten.
    const bool more = seconds > m_secondsLeft;
    m_secondsLeft = qMax(0, seconds);
    // 3725 seconds show as 1:02:05.
    Time->setTime(m_secondsLeft / 3600, m_secondsLeft / 60 % 60, m_secondsLeft % 60);
    if (more) {
        // Time added: the warning colours come back, if due, as the seconds go.
        Time->setLitColor(kLime);
        Time->show();
    }
    m_countdown.start(m_secondsLeft, m_clock());
    // Restarts the tick when finishOnServer or serverLost had stopped it.
    if (!Sec.isActive())
        Sec.start(1000);
}

void TControlForm::serverSecondsLeft(int seconds)
{
    // A second either way is only the two clocks' ticks: the pupil sees no jump for it.
    if (!m_runner || m_finishing || m_counter < 0 || std::abs(seconds - m_secondsLeft) <= 1)
        return;
    setClock(seconds);
    Sec.start(m_countdown.msToNextChange(m_clock()));
}

void TControlForm::serverEnded()
{
    if (!m_runner || m_finishing)
        return;
    // Ended by the teacher: the server finished it as a time-out.
    m_timedOut = true;
    finishOnServer();
}

void TControlForm::answerOnServer(int choice)
{
    m_waiting = true;
    sendNotes();
    // The server expects the 1-based number of the question on screen.
    const int number = m_counter + 1;
    m_runner->run<ServerAnswer>(
        [number, choice](ServerSitting &s) { return s.answer(number, choice); },
        current<ServerAnswer>([this](const StepOutcome<ServerAnswer> &o) {
            if (m_finishing)
                return;
            if (!o.ok() && !o.refused) {
                serverLost(o.error);
                return;
            }
            // Too late, or refused: the server ends the sitting and says how it went.
            if (!o.ok() || o.value->timeUp) {
                finishOnServer();
                return;
            }
            askServer();
        }));
}

void TControlForm::sendNotes()
{
    const QList<LockDownNote> notes = platform().lockDownNotes();
    // m_notesSent counts the notes already sent, so each lock-down note goes out once, numbered
    // from 1. Replies to notes are ignored.
    for (; m_notesSent < notes.size(); ++m_notesSent) {
        const LockDownNote &n = notes.at(m_notesSent);
        const int number = m_notesSent + 1;
        const QString text = n.what;
        const double seconds = n.seconds;
        m_runner->run<bool>(
            [number, seconds, text](ServerSitting &s) { return s.note(number, seconds, text); },
            [](const StepOutcome<bool> &) {});
    }
}

void TControlForm::finishOnServer()
{
    // Only the first call acts; the timer, the answer replies and a teacher's ending can all lead
    // here.
    if (m_finishing)
        return;
    m_finishing = true;
    m_waiting = true;
    Sec.stop();
    sendNotes();
    struct Outcome
    {
        ServerResult result;
        std::vector<ServerReviewLine> review;
    };
    m_runner->run<Outcome>(
        [](ServerSitting &s) {
            Outcome out { s.finish(), {} };
            // The review is fetched in the same runner step, and only when the result allows it.
            if (out.result.reviewAllowed)
                out.review = s.review();
            return out;
        },
        current<Outcome>([this](const StepOutcome<Outcome> &o) {
            if (!o.ok()) {
                serverLost(o.error);
                return;
            }
            showServerResult(o.value->result, o.value->review);
        }));
}

void TControlForm::showServerResult(
    const ServerResult &result, const std::vector<ServerReviewLine> &review)
{
    // Clearing the runner and bumping the run number drop any reply still on the way.
    m_runner = nullptr;
    ++m_serverRun;
    m_timedOut = result.timedOut;
    std::vector<ResultEntry> entries;
    // The lines are turned into bank bytes because the result entries hold text in the bank's code
    // page.
    for (const ServerReviewLine &line : review)
        entries.push_back(
            { bankText(line.question), bankText(line.rightAnswer), line.correct, line.answered });
    const bool lostControl = !platform().lockDownNotes().isEmpty();
    hide();
    platform().setPointerHeld(false);
    if (m_showResult)
        m_showResult(entries, result.percent, result.reviewAllowed, lostControl, result.timedOut);
    if (m_serverFinished)
        m_serverFinished(result);
}

void TControlForm::serverLost(const QString &)
{
    m_runner = nullptr;
    ++m_serverRun;
    Sec.stop();
    hide();
    // The error text is not shown; the message tells the pupil how to resume the saved sitting.
    refuseStart(QStringLiteral("Нет связи с сервером журнала. Ваша работа сохранена на сервере: "
                               "нажмите Begin, выберите себя и нажмите «Продолжить работу»."));
}

SittingRecord TControlForm::sittingRecord(const QDateTime &finished, int asked) const
{
    SittingRecord record;
    record.mode = SittingMode::ControlWork;
    record.started = m_started;
    record.finished = finished;
    record.timeAllowed = m_timeText;
    record.questionCount = m_count;
    record.timedOut = m_timedOut;
    for (const LockDownNote &note : platform().lockDownNotes())
        record.integrity.push_back({note.at, note.seconds, note.what});
    // Only the first `asked` positions are listed. answer.right is the screen position where slot
    // 0 was placed.
    for (int p = 0; p < asked; ++p) {
        const Question q = m_pool.at(m_lines, m_drawn.at(p));
        AnswerRecord answer;
        answer.question = cp1251::decode(q.text);
        const std::array<int, 4> &placed = m_shownSlots[size_t(p)];
        for (size_t i = 0; i < placed.size(); ++i) {
            answer.answers << cp1251::decode(q.answers[size_t(placed[i])]);
            if (placed[i] == 0)
                answer.right = int(i);
        }
        answer.chosen = m_chosen[size_t(p)];
        // A question never answered is not correct, whatever m_results holds.
        answer.correct = answer.chosen >= 0 && m_results[size_t(p)];
        answer.seconds = m_seconds[size_t(p)];
        record.rightCount += answer.correct ? 1 : 0;
        record.answers.push_back(std::move(answer));
    }
    // The percentage is over every question set, not only those asked.
    record.percent = percentage(record.rightCount, m_count);
    return record;
}

void TControlForm::keyPressEvent(QKeyEvent *event)
{
    if (FormKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TControlForm::closeEvent(QCloseEvent *event)
{
    // A close request from the window manager is refused like Alt+F4.
    if (isVisible() && !platform().terminating()) {
        platform().beep();
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace kv
