// gallery DIR: renders the program's own controls in their main states into PNG files in DIR,
// so their look can be checked by eye (run with QT_QPA_PLATFORM=offscreen).

#include "platform/clipdecoder.h"
#include "platform/clipplayer.h"
#include "store/errors.h"
#include "widgets/arrowbutton.h"
#include "widgets/bevelpanel.h"
#include "widgets/blockprogressbar.h"
#include "widgets/effectlabel.h"
#include "widgets/fonts.h"
#include "widgets/framewidget.h"
#include "widgets/led.h"
#include "widgets/ledclock.h"
#include "widgets/ledmatrix.h"
#include "widgets/linklabel.h"
#include "widgets/picturebutton.h"
#include "widgets/picturecheckbox.h"
#include "widgets/picturepanel.h"
#include "widgets/sectiontreeview.h"
#include "widgets/sevensegmentdigit.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/shapebutton.h"
#include "widgets/speechbubble.h"
#include "widgets/treecombo.h"

#include "store/cp1251.h"
#include "store/sectiontree.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace kv;

// Counts pictures that could not be written and a clip that could not be decoded. Rendering
// carries on after each failure, and main turns any count above zero into exit status 1.
int g_failures = 0;

// Named colours shared by the pictures. lime and green are the lit and unlit pair used for LEDs,
// matrices and bevels.
const QColor lime(0, 255, 0);
const QColor green(0, 128, 0);
const QColor aqua(0, 255, 255);
const QColor teal(0, 128, 128);
const QColor navy(0, 0, 128);
const QColor fuchsia(255, 0, 255);

// A stand-in for the designs' dark-blue tiled textures: noise over a deep blue.
QImage darkTexture()
{
    // The fixed seed 7 makes the texture identical on every run, so pictures from different runs
    // can be compared pixel by pixel. n is 0 to 23, so red runs 10 to 21, green 20 to 31 and blue
    // 60 to 83.
    QImage image(128, 128, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(24));
            image.setPixelColor(x, y, QColor(10 + n / 2, 20 + n / 2, 60 + n));
        }
    return image;
}

// A top-level host of a fixed size and colour for the controls of one picture.
std::unique_ptr<QWidget> host(int w, int h, const QColor &color = Qt::black)
{
    // The unique_ptr owns the top-level widget. Through Qt's parent ownership, every control
    // created with it as parent is deleted when the host goes out of scope at the end of each
    // picture.
    auto widget = std::make_unique<QWidget>();
    widget->setFixedSize(w, h);
    // Without autoFillBackground the palette's Window colour would not be painted, and grab would
    // show whatever the style draws behind the controls.
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    return widget;
}

// The panel takes the parent's current rect, so the parent must already have its final size, as
// host sets it. Callers create it before any other child, so the later siblings stack above it.
PicturePanel *texturedBackground(QWidget *parent)
{
    auto *panel = new PicturePanel(parent);
    panel->setPicture(darkTexture());
    panel->setGeometry(parent->rect());
    return panel;
}

// No size is given, so adjustSize makes the label just large enough for its text at the position
// given.
QLabel *caption(QWidget *parent, const QString &text, int x, int y, const QColor &color = Qt::white)
{
    auto *label = new QLabel(text, parent);
    label->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Showing the widget and processing events lets Qt polish and lay it out before grab renders the
// widget and its children. Each written path is printed on stdout. A failed write is counted and
// the remaining pictures are still made.
void save(QWidget &widget, const QString &dir, const QString &name)
{
    widget.show();
    QCoreApplication::processEvents();
    const QString path = QDir(dir).filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// The synthetic move event is delivered synchronously to the widget, with no button held, at the
// local point and its matching global position. The widget should already be shown, so that
// mapToGlobal and the hover state make sense.
void hoverAt(QWidget *widget, const QPointF &at)
{
    QMouseEvent move(
        QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// Digits 0 to 9: the grade screen's aqua on deep blue, and the result window's navy lit
// segments only, on its grey.
void renderDigits(const QString &dir)
{
    // Ten 56-pixel digits, one every 64 pixels from x = 8: the last ends at 8 + 9·64 + 56 = 640,
    // leaving the same 8-pixel margin up to the width of 648.
    auto grade = host(10 * 64 + 8, 96);
    texturedBackground(grade.get());
    for (int i = 0; i < 10; ++i) {
        auto *digit = new SevenSegmentDigit(grade.get());
        digit->setGeometry(8 + i * 64, 8, 56, 70);
        digit->setLitColor(aqua);
        digit->setDarkColor(QColor(45, 62, 111));
        digit->setValue(i);
    }
    // The digits occupy y 8 to 78, so the caption at y = 80 sits just below them.
    caption(grade.get(), QStringLiteral("0 … 9, lit aqua, dark (45, 62, 111), transparent"), 8, 80);
    save(*grade, dir, QStringLiteral("digits_grade.png"));

    // Ten 49-pixel digits, one every 56 pixels: 10·56 + 8 = 568 wide.
    auto result = host(10 * 56 + 8, 80, QColor(128, 128, 128));
    for (int i = 0; i < 10; ++i) {
        auto *digit = new SevenSegmentDigit(result.get());
        digit->setGeometry(8 + i * 56, 8, 49, 60);
        digit->setLitColor(navy);
        digit->setDarkColor(QColor());
        digit->setValue(i);
    }
    save(*result, dir, QStringLiteral("digits_result.png"));

    // The result window's "100 %" at the designed places.
    auto percent = host(398, 200, QColor(128, 128, 128));
    const int xs[] = { 152, 200, 248 };
    const int values[] = { 1, 0, 0 };
    for (int i = 0; i < 3; ++i) {
        auto *digit = new SevenSegmentDigit(percent.get());
        digit->setGeometry(xs[i], 72, 49, 60);
        digit->setLitColor(navy);
        digit->setDarkColor(QColor());
        digit->setValue(values[i]);
    }
    // The percent sign is an ordinary label whose navy comes from a style sheet, not from the
    // digit widget.
    auto *sign = new QLabel(QStringLiteral("%"), percent.get());
    sign->setFont(uiFont(QStringLiteral("Arial"), 67));
    sign->setStyleSheet(QStringLiteral("color: navy"));
    sign->move(296, 64);
    sign->adjustSize();
    save(*percent, dir, QStringLiteral("digits_percent_100.png"));
}

void renderLeds(const QString &dir)
{
    // Two pictures with the same three LEDs: led_lit.png with all three lit and led_dark.png with
    // all three dark. The middle LED keeps its default colours.
    for (bool lit : { true, false }) {
        auto w = host(120, 40, QColor(64, 64, 64));
        auto *lon = new Led(w.get());
        lon->setGeometry(10, 12, 25, 17);
        lon->setDarkColor(QColor(128, 0, 0));
        lon->setLitColor(QColor(255, 0, 0));
        lon->setLit(lit);
        auto *status = new Led(w.get());
        status->setGeometry(50, 12, 17, 17);
        status->setLit(lit);
        auto *greenLed = new Led(w.get());
        greenLed->setGeometry(82, 12, 25, 17);
        greenLed->setLitColor(lime);
        greenLed->setDarkColor(green);
        greenLed->setLit(lit);
        save(*w, dir, lit ? QStringLiteral("led_lit.png") : QStringLiteral("led_dark.png"));
    }
}

// Every matrix starts lime on green over black. Callers change single properties afterwards: the
// charset dims the unlit dots and the letters drop their bevels.
LedMatrix *matrix(
    QWidget *parent, const QString &text, int cells, Qt::Alignment alignment, const QRect &geometry)
{
    auto *m = new LedMatrix(parent);
    m->setGeometry(geometry);
    m->setCellCount(cells);
    m->setText(text);
    m->setAlignment(alignment);
    m->setLitColor(lime);
    m->setUnlitColor(green);
    m->setBackgroundColor(Qt::black);
    return m;
}

void renderMatrix(const QString &dir)
{
    // The grade screen's farewell, as designed: 152 x 30, nine cells, right-aligned.
    auto thanks = host(168, 46, QColor(40, 40, 60));
    // "Thank you" is nine characters, exactly one per cell.
    matrix(thanks.get(), QStringLiteral("Thank you"), 9, Qt::AlignRight, QRect(8, 8, 152, 30));
    save(*thanks, dir, QStringLiteral("matrix_thank_you.png"));

    // The exam's position letters, one cell each, without bevels.
    auto letters = host(4 * 32 + 8, 46, teal);
    const QString abcd = QStringLiteral("ABCD");
    for (int i = 0; i < 4; ++i) {
        auto *m
            = matrix(letters.get(), abcd.mid(i, 1), 1, Qt::AlignLeft, QRect(8 + i * 32, 8, 24, 30));
        m->setOuterBevel({});
        m->setInnerBevel({});
    }
    save(*letters, dir, QStringLiteral("matrix_letters.png"));

    // "OK!" has three characters in eight cells, leaving five free cells, so left, centre and
    // right alignment each place it visibly differently.
    auto aligned = host(260, 3 * 40 + 8, QColor(40, 40, 60));
    const std::pair<Qt::Alignment, QString> rows[] = {
        { Qt::AlignLeft, QStringLiteral("left") },
        { Qt::AlignHCenter, QStringLiteral("centre") },
        { Qt::AlignRight, QStringLiteral("right") },
    };
    for (int i = 0; i < 3; ++i) {
        matrix(
            aligned.get(), QStringLiteral("OK!"), 8, rows[i].first, QRect(8, 8 + i * 40, 190, 30));
        caption(aligned.get(), rows[i].second, 206, 16 + i * 40);
    }
    save(*aligned, dir, QStringLiteral("matrix_alignments.png"));

    // Every glyph, 16 to a row, large and with dim unlit dots so each shape can be checked.
    QString all;
    // The printable ASCII range 0x20 to 0x7e, 95 characters.
    for (char16_t u = 0x20; u <= 0x7e; ++u)
        all += QChar(u);
    // 95 characters at 16 per row need six rows (the sixth holds 15), hence the height of 6·56 + 8
    // = 344. The loop stops once row·16 reaches 95.
    auto charset = host(16 * 36 + 16, 6 * 56 + 8, QColor(40, 40, 60));
    for (int row = 0; row * 16 < all.size(); ++row) {
        auto *m = matrix(charset.get(), all.mid(row * 16, 16), 16, Qt::AlignLeft,
            QRect(8, 8 + row * 56, 16 * 36, 50));
        m->setUnlitColor(QColor(0, 40, 0));
    }
    save(*charset, dir, QStringLiteral("matrix_charset.png"));
}

// The exam clock in its three colours as the countdown sets them, and the 8-bit borrow.
void renderClock(const QString &dir)
{
    // Four clock rows, 34 pixels apart, below an 8-pixel margin.
    auto w = host(260, 4 * 34 + 8);
    struct Row
    {
        int h, m, s;
        QColor lit;
        const char *label;
    };
    // 89 seconds is written as 0:01:29. The last row's 255:59:59 is what one second taken from
    // 0:00:00 gives when the hours borrow in 8 bits and wrap from 0 to 255, while minutes and
    // seconds roll to 59.
    const Row rows[] = {
        { 0, 25, 0, lime, "start" },
        { 0, 1, 29, QColor(255, 255, 0), "89 s left" },
        { 0, 0, 59, QColor(255, 0, 0), "59 s left" },
        { 255, 59, 59, lime, "0 - 1 s" },
    };
    for (int i = 0; i < 4; ++i) {
        auto *clock = new LedClock(w.get());
        clock->setGeometry(8, 8 + i * 34, 104, 24);
        clock->setLitColor(rows[i].lit);
        clock->setUnlitColor(green);
        clock->setTime(rows[i].h, rows[i].m, rows[i].s);
        // Captions sit 6 pixels lower than their clocks so the text lines up with the digits'
        // middle.
        caption(w.get(), QString::fromLatin1(rows[i].label), 160, 14 + i * 34);
    }
    save(*w, dir, QStringLiteral("clock_colours.png"));
}

// The grade screen's four bars at one position each picture.
void renderBars(const QString &dir)
{
    // One picture per position on the 0 to 60 range: empty, half and full.
    for (int position : { 0, 30, 60 }) {
        auto w = host(160, 237);
        texturedBackground(w.get());
        // The two outer bars are white and the two inner ones blue.
        const int xs[] = { 8, 40, 104, 136 };
        const bool blue[] = { false, true, true, false };
        for (int i = 0; i < 4; ++i) {
            auto *bar = new BlockProgressBar(w.get());
            bar->setGeometry(xs[i], 12, 16, 213);
            bar->setRange(0, 60);
            bar->setBottomColor(Qt::black);
            bar->setTopColor(blue[i] ? QColor(0, 0, 255) : QColor(255, 255, 255));
            bar->setPosition(position);
        }
        save(*w, dir, QStringLiteral("bars_%1.png").arg(position));
    }
}

void renderArrow(const QString &dir)
{
    // Two pictures of the same button, plain and with the pointer over it.
    for (bool hovered : { false, true }) {
        auto w = host(65, 57);
        texturedBackground(w.get());
        auto *arrow = new ArrowButton(w.get());
        arrow->setGeometry(8, 8, 49, 41);
        arrow->setColor(QColor(0, 100, 0));
        arrow->setHoverColor(lime);
        // Shown before the hover event so that mapToGlobal and the hover handling act on a visible
        // widget.
        w->show();
        if (hovered)
            hoverAt(arrow, QPointF(24, 26));
        save(*w, dir,
            hovered ? QStringLiteral("arrow_hovered.png") : QStringLiteral("arrow_plain.png"));
    }
}

void renderBubble(const QString &dir)
{
    // The bubble is itself a top-level widget and is grabbed directly. The second showText call
    // replaces the first text in the same rectangle before the second picture is taken.
    SpeechBubble bubble;
    bubble.setBackgroundColor(lime);
    bubble.setTextPointSize(10);
    bubble.showText(
        QStringLiteral("Привет !!! Я твой собеседник\rЯ буду развлекать тебя все оставшееся время"),
        QRect(100, 121, 192, 40));
    save(bubble, dir, QStringLiteral("bubble_greeting.png"));
    bubble.showText(QStringLiteral("Все...Устал\rХочу домой !!!"), QRect(100, 121, 192, 40));
    save(bubble, dir, QStringLiteral("bubble_tired.png"));
}

// accelerator decides whether "&" marks the next letter or is shown as written. The caption in
// renderEffectLabel names the outcome for each of the four answers.
EffectLabel *answer(QWidget *parent, const QString &text, const QRect &geometry, bool accelerator)
{
    auto *a = new EffectLabel(text, parent);
    a->setGeometry(geometry);
    a->setFont(uiFont(QStringLiteral("MS Sans Serif"), 15, true));
    a->setTextColor(fuchsia);
    a->setAlignment(Qt::AlignCenter);
    a->setWordWrap(true);
    a->setAmpersandMarksAccelerator(accelerator);
    a->setCursor(Qt::PointingHandCursor);
    return a;
}

// The game window's title, question and answers at their designed places.
void renderEffectLabel(const QString &dir)
{
    auto w = host(489, 393);
    texturedBackground(w.get());

    auto *title = new EffectLabel(QStringLiteral("О, Счастливчик !"), w.get());
    title->setGeometry(104, 8, 197, 31);
    title->setFont(uiFont(QStringLiteral("MS Sans Serif"), 24));
    title->setTextColor(lime);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->setShadowColor(QColor(128, 128, 128));
    title->setShadowOffset({ 2, 2 });

    // The question is deliberately longer than its 305 × 89 box, so that wrapping together with
    // the ellipsis setting is shown.
    auto *question = new EffectLabel(w.get());
    question->setGeometry(56, 200, 305, 89);
    question->setText(QStringLiteral(
        "Какая из этих рек самая длинная в Европе, если считать от истока до устья вместе со всеми "
        "притоками, рукавами и протоками, и где она впадает в море, которое не замерзает зимой, "
        "а летом бывает таким тёплым, что в нём купаются даже в сентябре?"));
    question->setFont(uiFont(QStringLiteral("MS Sans Serif"), 13, true));
    question->setTextColor(QColor(255, 255, 0));
    question->setOutlineColor(Qt::black);
    question->setShadowColor(Qt::black);
    question->setShadowOffset({ 2, 2 });
    question->setAlignment(Qt::AlignCenter);
    question->setWordWrap(true);
    question->setEllipsis(true);

    // The same text with the flag off and then on: answer A shows the "&" as written, answer B
    // treats it as a mark.
    answer(w.get(), QStringLiteral("Волга & Дон"), QRect(80, 288, 81, 41), false);
    answer(w.get(), QStringLiteral("Волга & Дон"), QRect(80, 352, 89, 41), true);
    answer(w.get(), QStringLiteral("&Дунай"), QRect(258, 288, 87, 41), true);
    // The hovered look is imitated by making the font italic and the colour white, not by sending
    // a hover event.
    auto *hovered = answer(w.get(), QStringLiteral("Урал"), QRect(264, 352, 81, 41), true);
    QFont f = hovered->font();
    f.setItalic(true);
    hovered->setFont(f);
    hovered->setTextColor(Qt::white);
    caption(
        w.get(), QStringLiteral("A: \"&\" shown\nB: \"&\" marks\nC: \"&Д\"\nD: hovered"), 380, 300);
    save(*w, dir, QStringLiteral("effect_labels.png"));
}

// The exam's answer frame: bevelled teal panel, position letters and shaped buttons.
void renderShapeButton(const QString &dir)
{
    auto w = host(545, 225);
    auto *fonT = new BevelPanel(w.get());
    fonT->setGeometry(40, 40, 465, 145);
    fonT->setColor(teal);
    fonT->setOuterBevel({ Bevel::Style::Raised, lime, green, 2 });
    fonT->setInnerBevel({ Bevel::Style::Lowered, lime, green, 2 });
    const QString letters = QStringLiteral("ABCD");
    // These points are relative to fonT, since the matrices and buttons are its children rather
    // than the host's.
    const QPoint matrices[] = { { 48, 16 }, { 48, 96 }, { 256, 16 }, { 256, 96 } };
    const QPoint buttons[] = { { 104, 16 }, { 104, 96 }, { 304, 16 }, { 304, 96 } };
    const QString captions[] = { QStringLiteral("Москва"), QStringLiteral("Санкт-Петербург"),
        QStringLiteral("Казань"), QStringLiteral("Новосибирск") };
    for (int i = 0; i < 4; ++i) {
        auto *m
            = matrix(fonT, letters.mid(i, 1), 1, Qt::AlignLeft, QRect(matrices[i], QSize(24, 30)));
        m->setOuterBevel({});
        m->setInnerBevel({});
        auto *b = new ShapeButton(fonT);
        b->setGeometry(QRect(buttons[i], QSize(113, 33)));
        b->setColor(teal);
        b->setCornerBias(25);
        b->setText(captions[i]);
        b->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
        // The fourth button, D, is held down with setDown so the pressed face appears without a
        // mouse press.
        if (i == 3)
            b->setDown(true);
    }
    caption(w.get(), QStringLiteral("D held down"), 40, 195);
    save(*w, dir, QStringLiteral("shape_buttons.png"));
}

void renderLinkLabel(const QString &dir)
{
    auto w = host(260, 110, QColor(54, 72, 103));
    const char *notes[] = { "plain", "hovered", "disabled" };
    // Three identical links, 32 pixels apart, each with a caption naming its state.
    for (int i = 0; i < 3; ++i) {
        auto *link = new LinkLabel(QStringLiteral("Контрольная работа"), w.get());
        link->setFont(uiFont(QStringLiteral("Arial"), 16, true));
        link->setColor(QColor(0, 128, 0));
        link->setHoverColor(lime);
        link->move(8, 8 + i * 32);
        if (i == 1) {
            // A synthetic Enter event is sent so the link paints in its hover colour without a
            // real pointer.
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(link, &enter);
        }
        if (i == 2)
            link->setEnabled(false);
        caption(w.get(), QString::fromLatin1(notes[i]), 200, 12 + i * 32);
    }
    save(*w, dir, QStringLiteral("link_label.png"));
}

// The editor's panels, the mode frame, the review check box and a tiled background.
void renderPanels(const QString &dir)
{
    auto w = host(560, 330);
    auto *desk = texturedBackground(w.get());
    // The panel's pointer is kept only for readability. Q_UNUSED silences the warning about the
    // unused variable.
    Q_UNUSED(desk);

    auto *frame = new FrameWidget(w.get());
    frame->setGeometry(8, 8, 241, 65);
    frame->setHighlightColor(fuchsia);
    auto *link = new LinkLabel(QStringLiteral("Контрольная работа"), w.get());
    link->setFont(uiFont(QStringLiteral("Arial"), 16, true));
    link->setColor(QColor(0, 128, 0));
    link->setHoverColor(lime);
    link->move(64, 29);
    auto *lon = new Led(w.get());
    lon->setGeometry(25, 34, 25, 17);
    lon->setLit(true);

    auto *block = new BevelPanel(w.get());
    block->setGeometry(8, 90, 201, 41);
    block->setColor(Qt::black);
    block->setOuterBevel({ Bevel::Style::Raised, lime, green, 2 });
    block->setInnerBevel({ Bevel::Style::Lowered, Qt::black, Qt::black, 1 });
    auto *status = new EffectLabel(QStringLiteral("Используется"), block);
    status->setGeometry(56, 8, 130, 24);
    status->setFont(uiFont(QStringLiteral("MS Sans Serif"), 16));
    status->setTextColor(QColor(0, 0, 255));
    status->setShadowColor(Qt::white);
    status->setShadowOffset({ 1, 1 });

    auto *contr = new BevelPanel(w.get());
    contr->setGeometry(8, 150, 297, 41);
    contr->setColor(QColor(54, 72, 103));
    contr->setOuterBevel({ Bevel::Style::Raised, QColor(0, 0, 255), QColor(0, 0, 160), 2 });
    contr->setInnerBevel({ Bevel::Style::Lowered, Qt::black, Qt::black, 1 });
    auto *timeLabel = new QLabel(QStringLiteral("Время контрольной"), contr);
    timeLabel->setFont(uiFont(QStringLiteral("Arial"), 19));
    timeLabel->setGeometry(8, 8, 185, 25);
    auto *time = new QLabel(QStringLiteral("00.25.00"), contr);
    QFont tf = uiFont(QStringLiteral("MS Sans Serif"), 13);
    tf.setItalic(true);
    time->setFont(tf);
    time->setStyleSheet(QStringLiteral("color: lime"));
    time->setGeometry(216, 12, 65, 25);

    auto *fonT = new BevelPanel(w.get());
    fonT->setGeometry(8, 210, 230, 100);
    fonT->setColor(teal);
    fonT->setOuterBevel({ Bevel::Style::Raised, lime, green, 2 });
    fonT->setInnerBevel({ Bevel::Style::Lowered, lime, green, 2 });
    // Unlike the exam frame in renderShapeButton, this panel sets a spacing of 3 between its two
    // bevels.
    fonT->setBevelSpacing(3);

    auto *blueFrame = new FrameWidget(w.get());
    blueFrame->setGeometry(330, 8, 220, 140);
    blueFrame->setHighlightColor(QColor(0, 0, 255));
    caption(w.get(), QStringLiteral("frame, blue highlight"), 345, 20);

    // Two boxes at x = 330 and x = 400: the first unticked, the second ticked.
    for (int i = 0; i < 2; ++i) {
        auto *check = new PictureCheckBox(w.get());
        check->setGeometry(330 + i * 70, 200, 53, 41);
        check->setChecked(i == 1);
    }
    caption(w.get(), QStringLiteral("review allowed: off, on"), 330, 250);
    save(*w, dir, QStringLiteral("panels.png"));
}

QByteArray cp(const QString &text)
{
    // Names are stored as Windows-1251 bytes. When encode yields no value, the node gets an empty
    // name instead of the sample failing.
    return kv::cp1251::encode(text).value_or(QByteArray());
}

// A bank of two subjects with sections, some in use ("Work"), for the tree pictures.
void fillSampleTree(SectionTree &tree)
{
    // A null parent adds a top-level subject. Marks are set on a node after AddChild returns it.
    SectionNode *maths = tree.AddChild(nullptr, cp(QStringLiteral("Математика")));
    SectionNode *algebra = tree.AddChild(maths, cp(QStringLiteral("Алгебра")));
    algebra->setMarks("Work");
    tree.AddChild(algebra, cp(QStringLiteral("Уравнения")))->setMarks("Work");
    tree.AddChild(algebra, cp(QStringLiteral("Дроби")));
    tree.AddChild(maths, cp(QStringLiteral("Геометрия")))->setMarks("Work");
    SectionNode *history = tree.AddChild(nullptr, cp(QStringLiteral("История")));
    history->setMarks("Work");
    tree.AddChild(history, cp(QStringLiteral("Древний мир")));
    tree.AddChild(history, cp(QStringLiteral("Средние века")))->setMarks("Work");
}

// The section tree view as the editor draws it in each mode.
void renderSectionTree(const QString &dir, bool controlWork)
{
    auto w = host(200, 230);
    auto *view = new SectionTreeView(w.get());
    view->setGeometry(8, 8, 161, 217);
    view->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    // The sample tree is filled directly into the view's own Items tree, then each node is set up
    // for the mode.
    fillSampleTree(view->Items());
    int n = 0;
    // n counts the nodes in GetNext order.
    for (SectionNode *node = view->Items().GetFirstNode(); node; node = node->GetNext(), ++n) {
        if (controlWork) {
            node->setCheckboxType(SectionNode::CheckBox);
            node->setImageIndex(-2);
            // One box of each state: unticked, ticked, ticked and grey.
            applyTickState(*node,
                n % 3 == 1       ? TickState::Ticked
                    : n % 3 == 2 ? TickState::TickedGrey
                                 : TickState::Unticked);
        } else {
            // In game mode only the top-level subjects get radio buttons. Sections in use get
            // image 1, others 0, and the selected image matches so selecting a node does not
            // change its picture.
            node->setCheckboxType(
                node->Parent() ? SectionNode::NoCheckbox : SectionNode::RadioButton);
            node->setImageIndex(node->hasMark("Work") ? 1 : 0);
            node->setSelectedIndex(node->imageIndex());
        }
    }
    // Checks the first node in the tree so one radio button in the game picture is on.
    if (!controlWork)
        view->Items().GetFirstNode()->setChecked(true);
    // The nodes were changed behind the view, so it is refreshed before expandAll opens every
    // level for the picture.
    view->refresh();
    view->expandAll();
    save(*w, dir,
        controlWork ? QStringLiteral("tree_control_work.png") : QStringLiteral("tree_game.png"));
}

// The other controls of the windows: shadowed label, shadow and picture buttons, the tree
// combo box (closed and dropped down) and the section tree view in both modes.
void renderTreeControls(const QString &dir)
{
    {
        auto w = host(420, 150);
        auto *title = new ShadowedLabel(QStringLiteral("Контрольная работа"), w.get());
        title->setGeometry(8, 8, 262, 29);
        title->setFont(uiFont(QStringLiteral("MS Sans Serif"), 24, true));
        title->setColor(QColor(192, 192, 192));
        title->setShadowColor(QColor(24, 83, 171));
        title->setShadowSize(2);
        title->setShadowDirection(ShadowedLabel::UpperRight);
        // "\r\n" splits the caption over two lines, which is why this label is 60 pixels high.
        auto *c1 = new ShadowedLabel(QStringLiteral("Количество\r\nвопросов"), w.get());
        c1->setGeometry(8, 50, 160, 60);
        c1->setFont(uiFont(QStringLiteral("Arial"), 20, true));
        c1->setColor(QColor(64, 0, 64));
        c1->setShadowColor(QColor(140, 177, 223));
        c1->setShadowSize(3);
        c1->setShadowDirection(ShadowedLabel::LowerLeft);
        auto *status = new ShadowedLabel(QStringLiteral("Используется"), w.get());
        status->setGeometry(200, 60, 200, 24);
        status->setFont(uiFont(QStringLiteral("MS Sans Serif"), 16));
        status->setColor(QColor(0, 0, 255));
        status->setShadowColor(Qt::white);
        save(*w, dir, QStringLiteral("shadowed_labels.png"));
    }
    {
        auto w = host(430, 130);
        texturedBackground(w.get());
        struct B
        {
            QString caption;
            QColor outline;
            QColor text;
            bool bold;
            Qt::PenStyle style;
            QPoint at;
            bool down;
        };
        // Each row sets a caption, outline and text colours, bold, outline pen style, position and
        // whether the button is held down. Only "Сохранить" is down, and "Help" has a dotted
        // outline.
        const B buttons[] = {
            { QStringLiteral("Новый раздел"), lime, Qt::white, false, Qt::SolidLine, { 8, 8 },
                false },
            { QStringLiteral("Новый предмет"), aqua, QColor(255, 255, 0), true, Qt::SolidLine,
                { 128, 8 }, false },
            { QStringLiteral("Изменить пароль"), QColor(255, 255, 0), Qt::white, false,
                Qt::SolidLine, { 248, 8 }, false },
            { QStringLiteral("Help"), fuchsia, Qt::white, false, Qt::DotLine, { 8, 48 }, false },
            { QStringLiteral("Сохранить"), Qt::white, Qt::white, false, Qt::SolidLine, { 128, 48 },
                true },
        };
        for (const B &b : buttons) {
            auto *button = new ShadowButton(b.caption, w.get());
            button->setGeometry(QRect(b.at, QSize(110, 30)));
            // These five buttons are transparent, so the texture shows through. The statistics
            // button below keeps an opaque face and a shadow colour.
            button->setTransparent(true);
            button->setOutlineColor(b.outline);
            button->setOutlineStyle(b.style);
            button->setTextColor(b.text);
            button->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11, b.bold));
            button->setDown(b.down);
        }
        auto *stat = new ShadowButton(QStringLiteral("Посмотреть статистику"), w.get());
        stat->setGeometry(8, 90, 238, 30);
        stat->setFaceColor(QColor(128, 0, 128));
        stat->setShadowColor(QColor(192, 192, 192));
        stat->setOutlineColor(Qt::black);
        stat->setTextColor(QColor(192, 192, 192));
        stat->setFont(uiFont(QStringLiteral("Arial"), 19));
        caption(w.get(), QStringLiteral("\"Сохранить\" held down"), 250, 56);
        save(*w, dir, QStringLiteral("shadow_buttons.png"));
    }
    {
        auto w = host(120, 80, QColor(64, 64, 96));
        // The button's picture is drawn here: a yellow disc with a black outline and centred text,
        // on a transparent premultiplied image.
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 200, 0));
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(QRectF(4, 4, 56, 56));
        p.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QStringLiteral("Начать"));
        // The painter is ended before the image is handed to the button, so all drawing is
        // finished in it.
        p.end();
        auto *button = new PictureButton(w.get());
        button->setGeometry(28, 8, 64, 64);
        button->setPicture(picture);
        save(*w, dir, QStringLiteral("picture_button.png"));
    }
    {
        auto w = host(260, 60, QColor(0, 0, 64));
        auto *combo = new TreeCombo(w.get());
        combo->setGeometry(8, 16, 240, 24);
        combo->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
        combo->setPlaceholderText(QStringLiteral("Выберите раздел"));
        SectionTree tree;
        fillSampleTree(tree);
        combo->Assign(tree);
        // The closed combo is grabbed first. Then the popup is opened, events are processed, and
        // the popup's own top-level window is grabbed, since it lies outside the host.
        save(*w, dir, QStringLiteral("tree_combo_closed.png"));
        combo->showPopup();
        QCoreApplication::processEvents();
        // Without a popup view there is no window to grab, and the open picture is skipped without
        // counting a failure.
        if (QWidget *popup = combo->popupView() ? combo->popupView()->window() : nullptr)
            save(*popup, dir, QStringLiteral("tree_combo_open.png"));
        combo->hidePopup();
    }
    renderSectionTree(dir, false);
    renderSectionTree(dir, true);
}

// The grade screen put together at its designed places: the settled grade, full bars, the
// arrow and the farewell.
void renderGradeScreen(const QString &dir)
{
    auto w = host(401, 321);
    texturedBackground(w.get());
    auto *border = new FrameWidget(w.get());
    // The frame covers the whole 401 × 321 host from its corner.
    border->setGeometry(0, 0, 401, 321);
    border->setHighlightColor(QColor(0, 0, 255));
    auto *mark = new SevenSegmentDigit(w.get());
    mark->setGeometry(136, 8, 161, 201);
    mark->setLitColor(aqua);
    mark->setDarkColor(QColor(45, 62, 111));
    mark->setValue(4);
    // Two bars on each side of the 161-pixel grade digit, which spans x 136 to 297.
    const int xs[] = { 60, 92, 332, 364 };
    const bool blue[] = { false, true, true, false };
    for (int i = 0; i < 4; ++i) {
        auto *bar = new BlockProgressBar(w.get());
        bar->setGeometry(xs[i], 12, 16, 213);
        bar->setRange(0, 60);
        bar->setBottomColor(Qt::black);
        bar->setTopColor(blue[i] ? QColor(0, 0, 255) : QColor(255, 255, 255));
        bar->setPosition(61);
    }
    auto *exit = new ArrowButton(w.get());
    exit->setGeometry(344, 272, 49, 41);
    exit->setColor(QColor(0, 100, 0));
    exit->setHoverColor(lime);
    // The farewell sits left of the arrow button: it ends at x = 344, where the arrow begins.
    matrix(w.get(), QStringLiteral("Thank you"), 9, Qt::AlignRight, QRect(192, 280, 152, 30));
    save(*w, dir, QStringLiteral("screen_grade.png"));
}

// A strip of the companion clip's frames for each segment the companion plays, so the
// drawing can be checked beside the controls.
void renderClipStrip(const QString &dir)
{
    const QString path = kv::findCompanionClip();
    kv::DecodedClip clip;
    // If the clip cannot be decoded, the failure is counted and no strip is written. The other
    // pictures are unaffected.
    try {
        clip = kv::decodeClip(path);
    } catch (const kv::Error &e) {
        std::fprintf(stderr, "gallery: %s\n", e.what());
        ++g_failures;
        return;
    }
    struct Segment
    {
        const char *name;
        int first;
        int last;
    };
    // Frame numbers are 1-based and inclusive: frame n is clip.frames[n − 1].
    const Segment segments[] = {{"portrait", 1, 1},   {"blink", 15, 21},      {"bell", 48, 68},
                                {"legko", 69, 119},   {"slozhnye", 123, 163}, {"ustal", 164, 204}};
    const int shown = 8;
    for (const Segment &seg : segments) {
        // At most eight frames per strip. blink, 15 to 21, has 7 frames and gives 7 cells. bell,
        // 48 to 68, gives 8.
        const int count = std::min(shown, seg.last - seg.first + 1);
        // Every cell is sized from the first frame.
        const QSize frame = clip.frames.front().size();
        // Cells are separated by 4-pixel gaps, with 24 extra pixels at the bottom for the frame
        // numbers.
        QImage strip(count * (frame.width() + 4) + 4, frame.height() + 24, QImage::Format_RGB32);
        strip.fill(QColor(40, 40, 48));
        QPainter p(&strip);
        p.setPen(Qt::white);
        p.setFont(kv::uiFont(QStringLiteral("Arial"), 11));
        for (int i = 0; i < count; ++i) {
            // Frame numbers are spread evenly from first to last with integer division. For bell,
            // with count 8 and span 20, this gives 48, 50, 53, 56, 59, 62, 65, 68. With count 1
            // only the first frame is taken, which avoids dividing by zero.
            const int number = count == 1 ? seg.first : seg.first + i * (seg.last - seg.first) / (count - 1);
            // Numbers beyond the decoded frames end the strip early. The remaining cells keep the
            // background colour.
            if (number > int(clip.frames.size()))
                break;
            const int x = 4 + i * (frame.width() + 4);
            p.drawImage(x, 4, clip.frames[size_t(number - 1)]);
            p.drawText(QRect(x, frame.height() + 6, frame.width(), 16), Qt::AlignCenter, QString::number(number));
        }
        p.end();
        strip.save(QDir(dir).filePath(QStringLiteral("clip_%1.png").arg(QLatin1String(seg.name))));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // A QApplication, not a QCoreApplication, because widgets are created and painted.
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Exactly one argument, the directory. A wrong count exits with 2, other failures with 1.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: gallery DIR\n");
        return 2;
    }
    const QString dir = args.at(1);
    // mkpath also creates missing parent directories and succeeds when the directory already
    // exists.
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(dir));
        return 1;
    }
    // The renderers are independent of each other. A failure in one is counted and the rest still
    // run.
    renderDigits(dir);
    renderLeds(dir);
    renderMatrix(dir);
    renderClock(dir);
    renderBars(dir);
    renderArrow(dir);
    renderBubble(dir);
    renderEffectLabel(dir);
    renderShapeButton(dir);
    renderLinkLabel(dir);
    renderPanels(dir);
    renderGradeScreen(dir);
    renderTreeControls(dir);
    renderClipStrip(dir);
    return g_failures == 0 ? 0 : 1;
}
