/*
 * Shows the exam's percentage on seven-segment digits, with note lines beneath it and a button
 * that opens the review window right below. The controls are built on the first call to
 * ShowResult, setJournalLine or setJournalMark, and each of these calls buildControls first.
 * ShowResult fills the review, sets the digits and notes, and places the window. The journal
 * setters then stack their lines under whatever notes show and grow the window. An event filter on
 * the review keeps the button's caption in step with the review's visibility, and FormClose hands
 * control back through the main window's and the lock-down's callbacks.
 */
#include "exam/Result.h"

#include "exam/Static.h"
#include "platform/platform.h"
#include "platform/x11lockdownlog.h"
#include "widgets/fonts.h"
#include "widgets/linklabel.h"
#include "widgets/sevensegmentdigit.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/windowplacement.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace kv {

namespace {
// The designed client size. Note lines stack downward from kClientHeight, so the window only ever
// grows past it. kNoteHeight is the least height one note line takes.
constexpr int kClientWidth = 398;
constexpr int kClientHeight = 200;
constexpr int kNoteHeight = 20;

const QString kShowStatistics = QStringLiteral("Посмотреть статистику");
const QString kHideStatistics = QStringLiteral("Убрать статистику");

// One digit of the percentage on the shared row. The three digits sit 48 pixels apart, at x 152,
// 200 and 248.
SevenSegmentDigit *digit(int x, QWidget *parent)
{
    auto *d = new SevenSegmentDigit(parent);
    d->setGeometry(x, 72, 49, 60);
    d->setLitColor(QColor(0, 0, 128));
    d->setDarkColor(QColor());
    d->setTransparent(true);
    return d;
}
} // namespace

TResultForm::TResultForm(QWidget *parent)
    // A close box only: iconified, the window would take the lock-down screen with it.
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ResultForm"));
    setWindowTitle(QStringLiteral("ResultForm"));
    setFixedSize(kClientWidth, kClientHeight);
    move(358, 136);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);

    // The controls are built when the first result shows: measuring their texts waits for
    // the font database, which fills beside the program's start.
}

void TResultForm::buildControls()
{
    // Ed doubles as the built flag: every control is made in one pass with no early return, so
    // once Ed exists they all do.
    if (Ed)
        return;
    VrHyperLink1 = new LinkLabel(QStringLiteral("Результат"), this);
    QFont title = uiFont(QStringLiteral("Arial"), 21, true);
    title.setUnderline(true);
    VrHyperLink1->setFont(title);
    VrHyperLink1->setColor(QColor(0, 128, 0));
    VrHyperLink1->move(128, 16);
    VrHyperLink1->setAutoSize(true);
    VrHyperLink1->setEnabled(false);

    RxLabel1 = new ShadowedLabel(QStringLiteral("Количество правильных ответов"), this);
    RxLabel1->setGeometry(40, 64, 153, 81);
    RxLabel1->setFont(uiFont(QStringLiteral("Arial"), 19, true));
    RxLabel1->setColor(Qt::black);
    RxLabel1->setAlignment(Qt::AlignCenter);
    RxLabel1->setWordWrap(true);
    RxLabel1->setShadowDirection(ShadowedLabel::LowerLeft);

    // Hundreds, tens and units from left to right. The two upper digits start hidden; ShowResult
    // decides whether each one shows.
    Sot = digit(152, this);
    Sot->setValue(1);
    Sot->hide();
    Des = digit(200, this);
    Des->hide();
    Ed = digit(248, this);

    VrLabel1 = new QLabel(QStringLiteral("%"), this);
    VrLabel1->setFont(uiFont(QStringLiteral("Arial"), 67));
    QPalette navy = VrLabel1->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    VrLabel1->setPalette(navy);
    VrLabel1->move(296, 64);
    VrLabel1->adjustSize();

    Static = new ShadowButton(kShowStatistics, this);
    Static->setGeometry(144, 160, 238, 30);
    Static->setFaceColor(QColor(128, 0, 128));
    Static->setShadowColor(QColor(192, 192, 192));
    Static->setOutlineColor(Qt::black);
    Static->setTextColor(QColor(192, 192, 192));
    Static->setFont(uiFont(QStringLiteral("Arial"), 19));
    Static->hide();
    connect(Static, &ShadowButton::clicked, this, &TResultForm::StaticClick);

    TimeOut = noteLine(QStringLiteral("TimeOut"), QStringLiteral("Время истекло"), QColor(0, 0, 128));
    // Its text is set on each ShowResult. Because it wraps, layOutNotes measures its height with
    // heightForWidth rather than using the fixed line height.
    Integrity = noteLine(QStringLiteral("Integrity"), QString(), QColor(128, 0, 0));
    Integrity->setWordWrap(true);

    JournalLine = new QLabel(this);
    JournalLine->setObjectName(QStringLiteral("JournalLine"));
    JournalLine->setFont(uiFont(QStringLiteral("Arial"), 12));
    QPalette red = JournalLine->palette();
    red.setColor(QPalette::WindowText, QColor(128, 0, 0));
    JournalLine->setPalette(red);
    JournalLine->setAlignment(Qt::AlignCenter);
    JournalLine->setWordWrap(true);
    JournalLine->hide();

    JournalMark = new QLabel(this);
    JournalMark->setObjectName(QStringLiteral("JournalMark"));
    JournalMark->setFont(uiFont(QStringLiteral("Arial"), 12, true));
    QPalette markColour = JournalMark->palette();
    markColour.setColor(QPalette::WindowText, QColor(0, 0, 128));
    JournalMark->setPalette(markColour);
    JournalMark->setAlignment(Qt::AlignCenter);
    JournalMark->hide();
}

QLabel *TResultForm::noteLine(const QString &name, const QString &text, const QColor &colour)
{
    auto *line = new QLabel(text, this);
    line->setObjectName(name);
    line->setFont(uiFont(QStringLiteral("Arial"), 12));
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, colour);
    line->setPalette(pal);
    line->setAlignment(Qt::AlignCenter);
    line->hide();
    return line;
}

void TResultForm::layOutNotes()
{
    // In the order they read; a window without notes keeps its designed height.
    int top = kClientHeight;
    // For example, with TimeOut shown and Integrity hidden, TimeOut goes to y 200 with height 20
    // and the window becomes 398 by 220. With both hidden the window is back to 200.
    for (QLabel *line : {TimeOut, Integrity}) {
        if (line->isHidden())
            continue;
        // A long line wraps, and the window grows by the lines it takes.
        const int height = line->wordWrap() ? qMax(kNoteHeight, line->heightForWidth(kClientWidth)) : kNoteHeight;
        line->setGeometry(0, top, kClientWidth, height);
        top += height;
    }
    setFixedSize(kClientWidth, top);
}

void TResultForm::setStaticForm(TStaticForm *staticForm)
{
    // The filter moves from the old review to the new one, so only the current review's Show and
    // Hide events drive the caption.
    if (m_static)
        m_static->removeEventFilter(this);
    m_static = staticForm;
    m_staticObject = staticForm;
    if (m_static)
        m_static->installEventFilter(this);
}

void TResultForm::ShowResult(const std::vector<ResultEntry> &entries, int percent, bool allowReview,
                             bool lostControl, bool timedOut)
{
    buildControls();
    // Filled before anything else changes, so a review that is already open shows the new lines.
    if (m_static)
        m_static->fill(statisticsLines(entries));
    const PercentDigits d = percentDigits(percent);
    // Both upper digits are hidden before their values change, and each shows again only as
    // percentDigits says.
    Des->hide();
    Sot->hide();
    Sot->setValue(d.hundreds);
    Des->setValue(d.tens);
    Ed->setValue(d.units);
    Des->setVisible(d.showTens);
    Sot->setVisible(d.showHundreds);
    Static->setVisible(allowReview);
    // The window grows by a line for each note, and only then.
    TimeOut->setVisible(timedOut);
    // What the lock-down failed to hold, and how long, in the words the journal keeps.
    const QString integrity = integrityLine(platform().lockDownNotes());
    // The fallback line is used when the lock-down notes give no text. It is seen only when
    // lostControl is set.
    Integrity->setText(integrity.isEmpty() ? QStringLiteral("Во время работы программа теряла контроль") : integrity);
    Integrity->setVisible(lostControl);
    // Journal lines from an earlier result go away here. They return only through setJournalLine
    // or setJournalMark, called after this, because layOutNotes resizes to the notes alone.
    JournalLine->hide();
    JournalMark->hide();
    layOutNotes();
    // In the middle of whatever screen the classroom has.
    centreOnDesktop(this);
    // Shown before keepOnScreen, which does nothing for a hidden window.
    show();
    keepOnScreen();
    raise();
    activateWindow();
}

void TResultForm::setJournalLine(const QString &text)
{
    buildControls();
    JournalLine->setText(text);
    JournalLine->setVisible(!text.isEmpty());
    layOutJournal();
}

void TResultForm::setJournalMark(int mark)
{
    buildControls();
    // Any mark of zero or below empties the line and hides it. A mark of 4 reads "Оценка в
    // журнале: 4".
    JournalMark->setText(mark > 0 ? QStringLiteral("Оценка в журнале: %1").arg(mark) : QString());
    JournalMark->setVisible(mark > 0);
    layOutJournal();
}

void TResultForm::layOutJournal()
{
    // Below whatever notes show under the result.
    int top = kClientHeight;
    // Finds the lowest visible label that lies below the designed area; controls above y 200 are
    // ignored. For example, with TimeOut at 200 to 219, top becomes 220. isVisibleTo is used so
    // the check also works while the window itself is hidden.
    for (const QLabel *note : findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (note != JournalLine && note != JournalMark && note->isVisibleTo(this)
            && note->y() >= kClientHeight)
            top = qMax(top, note->geometry().bottom() + 1);
    for (QLabel *line : { JournalLine, JournalMark }) {
        if (line->isHidden())
            continue;
        // A 4-pixel margin on each side leaves 390 pixels of width for the wrapped text.
        const int height = qMax(kNoteHeight, line->heightForWidth(kClientWidth - 8));
        line->setGeometry(4, top, kClientWidth - 8, height);
        top += height;
    }
    setFixedSize(kClientWidth, top);
    // The result grew: the review open below it moves down, never covering it.
    if (m_static && m_static->isVisible())
        placeBelow(m_static, this);
    keepOnScreen();
}

void TResultForm::StaticClick()
{
    // Before the controls are built, Static is null and there is nothing to toggle.
    if (!m_static || !Static)
        return;
    if (m_static->isVisible()) {
        m_static->hide();
        Static->setText(kShowStatistics);
        return;
    }
    Static->setText(kHideStatistics);
    // Placed before it shows, so it appears in place; keepOnScreen then fits the pair onto the
    // screen.
    placeBelow(m_static, this);
    m_static->show();
    keepOnScreen();
}

void TResultForm::keepOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !isVisible())
        return;
    // The review goes right below the result, as wide: the two move as one, the review
    // shorter where both would not fit on the screen.
    const bool review = m_static && m_static->isVisible();
    const QRect area = screen->availableGeometry();
    if (review) {
        // The review's frame decorations are frameHeight. room is what the screen leaves after the
        // result's frame and those decorations. For example, an area of 768 with a result frame of
        // 250 and decorations of 30 gives room 488, so a review 600 high shrinks to 488 (never
        // below 60).
        const int frameHeight = m_static->frameGeometry().height() - m_static->height();
        const int room = area.height() - frameGeometry().height() - frameHeight;
        if (m_static->height() > room)
            m_static->resize(m_static->width(), qMax(room, 60));
    }
    // The rectangle to keep on screen covers the result and the review beneath it, taken as one
    // block.
    QRect frame = frameGeometry();
    if (review)
        frame.setHeight(frame.height() + m_static->frameGeometry().height());
    const QRect to = keptInside(frame, area);
    if (to == frame)
        return;
    // The result moves by the same offset that keptInside applied to the combined block, and the
    // review is put back directly below it.
    move(pos() + to.topLeft() - frame.topLeft());
    if (review)
        placeBelow(m_static, this);
}

void TResultForm::FormClose()
{
    // Both windows hide first; then the main window returns, and the lock-down is released last.
    hide();
    if (m_static)
        m_static->hide();
    if (m_showMain)
        m_showMain();
    if (m_release)
        m_release();
}

bool TResultForm::eventFilter(QObject *watched, QEvent *event)
{
    // The caption follows the review window, however it was hidden.
    if (watched != m_staticObject || !Static)
        return QWidget::eventFilter(watched, event);
    // The caption follows the review whatever hid or showed it: the button, FormClose, or the
    // review's own close box.
    if (event->type() == QEvent::Hide)
        Static->setText(kShowStatistics);
    else if (event->type() == QEvent::Show)
        Static->setText(kHideStatistics);
    return QWidget::eventFilter(watched, event);
}

void TResultForm::closeEvent(QCloseEvent *event)
{
    // FormClose runs only for a visible window. A close while hidden is still accepted but hands
    // nothing back again.
    if (isVisible())
        FormClose();
    event->accept();
}

void TResultForm::keyPressEvent(QKeyEvent *event)
{
    // While the exam holds the keyboard the window manager never sees its close key.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kv
