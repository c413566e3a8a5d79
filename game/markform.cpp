/*
 * Builds the grade screen and plays its animation. prepare sets the grade and hides the farewell
 * and journal lines, and start shows the screen and runs Timer. Each tick takes a step from
 * GradeAnimation and applies its figure, bar position and interval. After the 61st tick the digit
 * shows the grade, the timer stops and the arrow appears. Pressing the arrow shows the farewell,
 * and releasing it leaves through ExitClick, which a close from outside also reaches.
 */
#include "game/markform.h"

#include "game/pictures.h"
#include "widgets/arrowbutton.h"
#include "widgets/blockprogressbar.h"
#include "widgets/framewidget.h"
#include "widgets/ledmatrix.h"
#include "widgets/picturepanel.h"
#include "widgets/fonts.h"
#include "widgets/sevensegmentdigit.h"

#include <QLabel>
#include <QCloseEvent>

namespace kv {

namespace {
BlockProgressBar *bar(int left, const QColor &top, QWidget *parent)
{
    auto *b = new BlockProgressBar(parent);
    b->setGeometry(left, 12, 16, 213);
    // The bars count the animation's ticks, so all four are full at tick 60, one tick before the
    // grade settles.
    b->setRange(0, GradeAnimation::kBarMaximum);
    b->setBottomColor(Qt::black);
    b->setTopColor(top);
    return b;
}
} // namespace

TMarks::TMarks(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Marks"));
    setWindowTitle(QStringLiteral("Marks"));
    setFixedSize(401, 321);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    // The texture is drawn when the screen first shows.
    fcImager1 = new PicturePanel(this);
    fcImager1->setGeometry(0, 0, 401, 321);

    VrBorder1 = new FrameWidget(this);
    VrBorder1->setGeometry(0, 0, 401, 321);
    VrBorder1->setHighlightColor(QColor(0, 0, 255));

    MarkT = new SevenSegmentDigit(this);
    MarkT->setGeometry(136, 8, 161, 201);
    MarkT->setLitColor(QColor(0, 255, 255));
    MarkT->setDarkColor(QColor(45, 62, 111));
    MarkT->setTransparent(true);
    MarkT->setValue(5);

    progrl1 = bar(60, Qt::white, this);
    Progrl = bar(92, QColor(0, 0, 255), this);
    progrr = bar(332, QColor(0, 0, 255), this);
    progrr1 = bar(364, Qt::white, this);

    Exit = new ArrowButton(this);
    Exit->setGeometry(344, 272, 49, 41);
    Exit->setDirection(ArrowDirection::Down);
    Exit->setColor(QColor(0, 100, 0));
    Exit->setHoverColor(QColor(0, 255, 0));
    Exit->setCursor(Qt::PointingHandCursor);
    // The arrow stays hidden until the animation finishes, and the farewell matrix stays hidden
    // until the arrow is pressed.
    Exit->hide();
    connect(Exit, &ArrowButton::pressed, this, &TMarks::ExitMouseDown);
    connect(Exit, &ArrowButton::clicked, this, &TMarks::ExitClick);

    Mat = new LedMatrix(this);
    Mat->setGeometry(192, 280, 152, 30);
    Mat->setCellCount(9);
    Mat->setText(QStringLiteral("Thank you"));
    Mat->setAlignment(Qt::AlignRight);
    Mat->setLitColor(QColor(0, 255, 0));
    Mat->setUnlitColor(QColor(0, 128, 0));
    Mat->setBackgroundColor(Qt::black);
    Mat->hide();

    JournalLine = new QLabel(this);
    JournalLine->setObjectName(QStringLiteral("JournalLine"));
    JournalLine->setGeometry(8, 228, 385, 44);
    JournalLine->setAlignment(Qt::AlignCenter);
    JournalLine->setWordWrap(true);
    JournalLine->setFont(uiFont(QStringLiteral("Arial"), 12));
    QPalette cyan = JournalLine->palette();
    cyan.setColor(QPalette::WindowText, QColor(0, 255, 255));
    JournalLine->setPalette(cyan);
    JournalLine->hide();

    Timer.setInterval(GradeAnimation::kStartInterval);
    connect(&Timer, &QTimer::timeout, this, &TMarks::TimerTimer);

    // Not centred: the screen has its own place.
    move(193, 109);
}

void TMarks::showEvent(QShowEvent *event)
{
    // The texture is loaded at the first showing only; later showings find the picture already
    // set.
    if (fcImager1->picture().isNull())
        fcImager1->setPicture(darkBlueTexture());
    QWidget::showEvent(event);
}

void TMarks::prepare(int grade)
{
    m_animation.prepare(grade);
    Mat->hide();
    JournalLine->hide();
}

void TMarks::start()
{
    show();
    // Still running from a showing left early: it keeps its period.
    if (!Timer.isActive())
        Timer.start();
}

void TMarks::setJournalLine(const QString &text)
{
    JournalLine->setText(text);
    JournalLine->setVisible(!text.isEmpty());
}

void TMarks::TimerTimer()
{
    const GradeAnimation::Step step = m_animation.tick();
    MarkT->setValue(step.figure);
    for (BlockProgressBar *b : { progrr, progrr1, Progrl, progrl1 })
        b->setPosition(step.barPosition);
    // The interval falls by 50 ms a tick while above 60: 150 after the first tick, then 100, then
    // 50 from the third on. It is not reset, so a later showing runs at 50 ms throughout.
    if (step.interval != Timer.interval())
        Timer.setInterval(step.interval);
    if (step.finished) {
        // The grade replaces the last running figure.
        MarkT->setValue(m_animation.grade());
        Timer.stop();
        Exit->show();
    }
}

void TMarks::ExitMouseDown(Qt::MouseButton)
{
    Mat->show();
}

void TMarks::closeEvent(QCloseEvent *event)
{
    // Closing the screen from outside leaves it as its arrow does.
    const bool leaving = isVisible();
    event->accept();
    if (leaving)
        ExitClick();
}

void TMarks::ExitClick()
{
    // The screen hides before the callbacks run; either callback may be unset and is then skipped.
    hide();
    if (m_hideCompanion)
        m_hideCompanion();
    if (m_showMainForm)
        m_showMainForm();
}

} // namespace kv
