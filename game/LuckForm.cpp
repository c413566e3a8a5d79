#include "game/LuckForm.h"

#include "game/pictures.h"
#include "journal/serverrunner.h"
#include "journal/serversitting.h"
#include "platform/platform.h"
#include "platform/storealert.h"
#include "store/cp1251.h"
#include "store/storecodec.h"
#include "store/storefile.h"
#include "widgets/effectlabel.h"
#include "widgets/fonts.h"
#include "widgets/led.h"
#include "widgets/picturepanel.h"
#include "widgets/textfit.h"
#include "widgets/windowplacement.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>

namespace kv {

namespace {
const QColor yellow(255, 255, 0);
const QColor cream(254, 242, 211);
const QColor fuchsia(255, 0, 255);

// A rung of the prize ladder: right-aligned on the window's right edge, clear of the white
// line on the ladder's left. A fixed box spares measuring text while the windows are built.
QLabel *rung(const QString &caption, int top, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setFont(uiFont(QStringLiteral("MS Sans Serif"), 16, true));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setGeometry(403, top, 489 - 403, 20);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QWidget *whiteLine(const QRect &place, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setGeometry(place);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Qt::white);
    line->setPalette(pal);
    return line;
}

QFont questionFont()
{
    return uiFont(QStringLiteral("MS Sans Serif"), 13, true);
}

QFont answerFont(bool italic)
{
    QFont font = uiFont(QStringLiteral("MS Sans Serif"), 15, true);
    font.setItalic(italic);
    return font;
}

EffectLabel *answerLabel(const QRect &place, bool accelerator, QWidget *parent)
{
    auto *label = new EffectLabel(parent);
    label->setGeometry(place);
    label->setFont(answerFont(false));
    label->setTextColor(fuchsia);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setLeastPixelSize(kReadablePixelSize);
    label->setEllipsis(true);
    label->setAmpersandMarksAccelerator(accelerator);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}
} // namespace

TLucky::TLucky(QWidget *parent, Build build)
    : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Lucky"));
    setWindowTitle(QStringLiteral("Lucky"));
    setFixedSize(489, 393);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    Mig.setInterval(250);
    connect(&Mig, &QTimer::timeout, this, &TLucky::MigTimer);

    if (build == Build::Now)
        ensureBuilt();
    FormCreate();
    centreOnDesktop(this);
}

void TLucky::ensureBuilt()
{
    if (fcImager1)
        return;
    // The pictures are drawn when the window first shows: many runs never play a game.
    fcImager1 = new PicturePanel(this);
    fcImager1->setGeometry(0, 0, 489, 393);

    fcLabel1 = new EffectLabel(QStringLiteral("О, Счастливчик !"), this);
    fcLabel1->setGeometry(104, 8, 197, 31);
    fcLabel1->setFont(uiFont(QStringLiteral("MS Sans Serif"), 24));
    fcLabel1->setTextColor(QColor(0, 255, 0));
    fcLabel1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fcLabel1->setShadowColor(QColor(128, 128, 128));
    fcLabel1->setShadowOffset({ 2, 2 });

    // The photo beside the question and the answers below both, so that a question of a few
    // sentences and answers of one sentence each show whole at a readable size.
    Image1 = new QLabel(this);
    Image1->setGeometry(8, 44, 152, 113);
    Image1->setScaledContents(true);

    Splitter1 = whiteLine(QRect(400, 24, 2, 369), this);
    Splitter2 = whiteLine(QRect(400, 24, 89, 2), this);

    r100 = rung(QStringLiteral("100"), 368, yellow, this);
    r200 = rung(QStringLiteral("200"), 344, yellow, this);
    r300 = rung(QStringLiteral("300"), 320, yellow, this);
    r400 = rung(QStringLiteral("500"), 296, yellow, this);
    l1 = rung(QStringLiteral("1000"), 272, cream, this);
    l2 = rung(QStringLiteral("2000"), 248, yellow, this);
    l4 = rung(QStringLiteral("4000"), 224, yellow, this);
    l8 = rung(QStringLiteral("8000"), 200, yellow, this);
    l16 = rung(QStringLiteral("16000"), 176, yellow, this);
    l32 = rung(QStringLiteral("32000"), 152, cream, this);
    l64 = rung(QStringLiteral("64000"), 128, yellow, this);
    l125 = rung(QStringLiteral("125000"), 104, yellow, this);
    l250 = rung(QStringLiteral("250000"), 80, yellow, this);
    l500 = rung(QStringLiteral("500000"), 56, yellow, this);
    m1 = rung(QStringLiteral("1000000"), 32, cream, this);

    Image3 = new QLabel(this);
    Image3->setGeometry(0, 213, 401, 180);
    Image3->setScaledContents(true);

    QuestLab = new EffectLabel(QStringLiteral("Вопрос"), this);
    QuestLab->setFont(questionFont());
    QuestLab->setTextColor(yellow);
    QuestLab->setOutlineColor(Qt::black);
    QuestLab->setShadowColor(Qt::black);
    QuestLab->setShadowOffset({ 2, 2 });
    QuestLab->setAlignment(Qt::AlignCenter);
    QuestLab->setWordWrap(true);
    QuestLab->setEllipsis(true);
    QuestBox = textScrollBox(QuestLab, QRect(168, 44, 224, 166), this);

    // Each answer takes its whole box of the picture after the letter.
    AnswA = answerLabel(QRect(30, 218, 160, 80), false, this);
    AnswB = answerLabel(QRect(30, 308, 160, 80), true, this);
    AnswC = answerLabel(QRect(230, 218, 160, 80), true, this);
    AnswD = answerLabel(QRect(230, 308, 160, 80), true, this);
    m_answers = { AnswA, AnswB, AnswC, AnswD };
    const QString placeholders[] = { QStringLiteral("Ответ A"), QStringLiteral("Ответ B"),
        QStringLiteral("Ответ C"), QStringLiteral("Ответ D") };
    for (int i = 0; i < 4; ++i) {
        EffectLabel *label = m_answers[size_t(i)];
        label->setText(placeholders[i]);
        connect(label, &EffectLabel::clicked, this, [this, label] { AnswAClick(label); });
        connect(label, &EffectLabel::entered, this, [this, label] { AnswBMouseEnter(label); });
        connect(label, &EffectLabel::left, this, [this, label] { AnswBMouseLeave(label); });
        m_gate.watch(label);
    }

    Status = new Led(this);
    Status->setGeometry(400, 32, 17, 17);
    Status->setLitColor(QColor(255, 0, 0));
    Status->setDarkColor(QColor(128, 0, 0));
    Status->setLit(m_statusLit);
}

TLucky::~TLucky()
{
    FormDestroy();
}

void TLucky::FormCreate()
{
    RandomSource::instance().seedFromClock();
    m_lines = LineList();
    m_windowsDir = platform().dataDirectory();
    m_statusLit = true;
    if (Status)
        Status->setLit(true);
    Mig.start();
}

void TLucky::FormDestroy()
{
    Mig.stop();
}

void TLucky::showEvent(QShowEvent *event)
{
    ensureBuilt();
    if (fcImager1->picture().isNull()) {
        fcImager1->setPicture(darkBlueTexture());
        Image1->setPixmap(QPixmap::fromImage(ladderPhoto()));
        Image3->setPixmap(QPixmap::fromImage(answersBackdrop(Image3->size())));
    }
    QWidget::showEvent(event);
    FormShow();
}

void TLucky::FormShow()
{
    if (m_formShow)
        m_formShow();
}

int TLucky::questionCounter() const
{
    return m_server.played ? m_server.number - 1 : m_round.counter();
}

void TLucky::Go(const QByteArray &id)
{
    ensureBuilt();
    m_server.played = false;
    const QString path = storePathIn(m_windowsDir);
    if (!QFileInfo::exists(path)) {
        platform().terminate(0);
        return;
    }
    // The last game's lines go before the new read, which can then reuse their memory.
    m_lines = LineList();
    QByteArray buffer = kv::loadStore(m_windowsDir);
    if (!Untransform(buffer)) {
        reportDamagedStore();
        return;
    }
    m_lines = LineList::split(std::move(buffer));
    // The id counter that ends the store.
    m_lines.removeLast();

    show();
    if (!m_round.gather(m_lines, id)) {
        noGame(QStringLiteral("Раздел не найден в банке вопросов"));
        return;
    }
    if (m_round.poolSize() == 0) {
        noGame(QStringLiteral("В этом разделе нет вопросов"));
        return;
    }
    newgame();
}

void TLucky::noGame(const QString &message)
{
    // The main window hid itself for the game: without this the pupil would face nothing.
    hide();
    platform().messageBox(QStringLiteral("Внимание"), message, Platform::Icon::Information);
    if (m_showMainForm)
        m_showMainForm();
}

void TLucky::newgame()
{
    if (m_companionStart)
        m_companionStart();
    m_round.newgame();
    m_started = QDateTime::currentDateTimeUtc();
    m_asked.clear();
    Status->move(400, statusTopFor(-1));
    nextq();
}

void TLucky::nextq()
{
    if (m_round.onLastQuestion()) {
        endGame(5);
        return;
    }
    const LuckyRound::Shown shown = m_round.nextq();
    AnswerRecord asked;
    asked.question = cp1251::decode(shown.question);
    for (size_t i = 0; i < 4; ++i) {
        m_answerTexts[i] = shown.answers[i];
        asked.answers << cp1251::decode(shown.answers[i]);
        if (asked.right < 0 && shown.answers[i] == m_round.current().answers[0])
            asked.right = int(i);
    }
    showQuestion(asked.question, asked.answers, m_round.counter());
    m_asked.push_back(std::move(asked));
    if (m_questionStep)
        m_questionStep(m_round.counter());
    if (m_sittingProgress) {
        SittingRecord soFar = sittingRecord(gradeFor(m_round.counter()));
        soFar.interrupted = true;
        m_sittingProgress(soFar);
    }
}

void TLucky::showQuestion(const QString &question, const QStringList &answers, int counter)
{
    QuestLab->setText(question);
    // Room for the outline on both sides and the shadow on one.
    const int pad = 2 * QuestLab->outlineWidth();
    const QPoint shadow = QuestLab->shadowOffset();
    fitIntoScrollBox(QuestBox, QuestLab, questionFont(), QuestLab->displayText().text,
        QSize(pad + qAbs(shadow.x()), pad + qAbs(shadow.y())));
    for (size_t i = 0; i < 4; ++i) {
        EffectLabel *label = m_answers[i];
        label->setText(answers.value(int(i)));
        // An answer cut even at the least size still reads whole under the pointer.
        label->setToolTip(label->textFits() ? QString() : label->displayText().text);
    }
    m_onScreen.start();
    m_gate.questionShown();
    Status->move(400, statusTopFor(counter));
}

void TLucky::AnswAClick(EffectLabel *sender)
{
    const int i = answerIndex(sender);
    if (m_server.played) {
        // One step at a time: a press while the last one is on its way answers nothing.
        if (i < 0 || !onServer() || m_server.waiting || m_server.number < 1 || !isVisible())
            return;
        if (m_gate.accepts())
            answerOnServer(i);
        return;
    }
    if (i < 0 || m_round.counter() < 0 || !isVisible())
        return;
    // The second click of a double click meant for what was there before.
    if (!m_gate.accepts())
        return;
    const bool right = m_round.isRight(m_answerTexts[size_t(i)]);
    if (!m_asked.empty()) {
        AnswerRecord &asked = m_asked.back();
        asked.chosen = i;
        asked.correct = right;
        asked.seconds = double(m_onScreen.elapsed()) / 1000.0;
    }
    if (right)
        nextq();
    else
        theend();
}

void TLucky::theend()
{
    endGame(gradeFor(m_round.counter()));
}

void TLucky::endGame(int grade)
{
    if (m_marksPrepare)
        m_marksPrepare(grade);
    hide();
    if (m_marksStart)
        m_marksStart();
    if (m_companionEnd)
        m_companionEnd();
    // The server records its own games.
    if (m_sittingFinished && !m_server.played)
        m_sittingFinished(sittingRecord(grade));
}

SittingRecord TLucky::sittingRecord(int grade) const
{
    SittingRecord record;
    record.mode = SittingMode::Game;
    record.started = m_started;
    record.finished = QDateTime::currentDateTimeUtc();
    record.questionCount = int(m_asked.size());
    for (const AnswerRecord &asked : m_asked)
        record.rightCount += asked.correct ? 1 : 0;
    record.rungs = record.rightCount;
    record.mark = grade;
    record.answers = m_asked;
    return record;
}

void TLucky::leaveGame()
{
    if (m_companionEnd)
        m_companionEnd();
    if (m_showMainForm)
        m_showMainForm();
}

void TLucky::closeEvent(QCloseEvent *event)
{
    // Alt+F4 or the window manager's close: the game is left, and the pupil gets the main
    // window back rather than nothing at all.
    const bool leaving = isVisible() && !platform().terminating();
    event->accept();
    QWidget::closeEvent(event);
    if (leaving) {
        hide();
        if (onServer()) {
            // The server ends it as it stands, after any step still on its way.
            m_server.runner->run<ServerResult>([](ServerSitting &s) { return s.finish(); },
                [](const StepOutcome<ServerResult> &) {});
            endServerGame();
        }
        // Left at the rung reached: recorded as a game that was not played to its end.
        if (m_sittingFinished && !m_server.played && !m_asked.empty()) {
            SittingRecord left = sittingRecord(gradeFor(m_round.counter()));
            left.interrupted = true;
            m_sittingFinished(left);
        }
        leaveGame();
    }
}

struct TLucky::ServerStep
{
    ServerQuestion next; // the question to show; none once the game is over
    std::optional<ServerResult> result; // the server's score once the game is over
};

void TLucky::GoOnServer(const QByteArray &sectionId, ServerSittingRunner *runner, bool resumed)
{
    ensureBuilt();
    endServerGame();
    m_server.played = true;
    m_server.runner = runner;
    m_server.number = 0;
    m_lines = LineList();
    m_asked.clear();
    // Nothing of the last game stays on screen while the first question comes.
    QuestLab->setText(QString());
    for (EffectLabel *label : m_answers) {
        label->setText(QString());
        label->setToolTip(QString());
    }
    m_answerTexts = {};
    Status->move(400, statusTopFor(-1));
    show();
    runOnServer(
        [sectionId, resumed](ServerSitting &s) {
            if (!resumed)
                s.start(SittingMode::Game, { sectionId });
            ServerStep step;
            carryOn(s, step);
            return step;
        },
        QStringLiteral("Сервер журнала недоступен: работу начать нельзя. Обратитесь к учителю."));
}

void TLucky::answerOnServer(int choice)
{
    const int number = m_server.number;
    runOnServer(
        [number, choice](ServerSitting &s) {
            ServerStep step;
            // The server's verdict: a right answer climbs on, any other ends the game.
            if (s.answer(number, choice).correct == true)
                carryOn(s, step);
            else
                step.result = s.finish();
            return step;
        },
        QString());
}

void TLucky::serverEnded()
{
    if (!onServer())
        return;
    // A step still on its way belongs to the game as it was: only the server's score counts.
    ++m_server.game;
    runOnServer(
        [](ServerSitting &s) {
            ServerStep step;
            step.result = s.finish();
            return step;
        },
        QString());
}

void TLucky::runOnServer(std::function<ServerStep(ServerSitting &)> step, const QString &noLink)
{
    m_server.waiting = true;
    const int game = m_server.game;
    QPointer<TLucky> self(this);
    m_server.runner->run<ServerStep>(
        std::move(step), [self, game, noLink](const StepOutcome<ServerStep> &outcome) {
            // A step of a game since left or ended belongs to no game on screen.
            if (!self || self->m_server.game != game)
                return;
            if (outcome.ok())
                self->serverStep(*outcome.value);
            else
                self->serverLost(outcome.refused || noLink.isEmpty() ? outcome.error : noLink);
        });
}

void TLucky::serverStep(const ServerStep &step)
{
    m_server.waiting = false;
    if (step.result) {
        endServerGame();
        endGame(step.result->mark);
        if (m_serverFinished)
            m_serverFinished(*step.result);
        return;
    }
    const bool first = m_server.number == 0;
    if (first && m_companionStart)
        m_companionStart();
    m_server.number = step.next.number;
    showQuestion(step.next.question, step.next.answers, m_server.number - 1);
    if (m_questionStep)
        m_questionStep(m_server.number - 1);
}

void TLucky::serverLost(const QString &message)
{
    const bool started = m_server.number > 0;
    // The server keeps the game as it stands: the pupil may take it up again.
    endServerGame();
    if (!started) {
        noGame(message);
        return;
    }
    hide();
    platform().messageBox(QStringLiteral("Внимание"), message, Platform::Icon::Information);
    leaveGame();
}

void TLucky::endServerGame()
{
    ++m_server.game;
    m_server.runner = nullptr;
    m_server.waiting = false;
}

void TLucky::carryOn(ServerSitting &sitting, ServerStep &step)
{
    step.next = sitting.next();
    if (step.next.none)
        step.result = sitting.finish();
}

void TLucky::AnswBMouseEnter(EffectLabel *sender)
{
    sender->setFont(answerFont(true));
    sender->setTextColor(Qt::white);
}

void TLucky::AnswBMouseLeave(EffectLabel *sender)
{
    sender->setFont(answerFont(false));
    sender->setTextColor(fuchsia);
}

void TLucky::MigTimer()
{
    if (Status)
        Status->toggle();
    else
        m_statusLit = !m_statusLit;
}

int TLucky::answerIndex(const EffectLabel *label) const
{
    for (size_t i = 0; i < 4; ++i)
        if (m_answers[i] == label)
            return int(i);
    return -1;
}

QByteArray TLucky::answerText(const EffectLabel *label) const
{
    const int i = answerIndex(label);
    return i < 0 ? QByteArray() : m_answerTexts[size_t(i)];
}

} // namespace kv
