/*
 * Builds the fixed-size frameless prompt that asks whether to create a missing bank, with a shaped
 * picture, a message label and two clickable answer labels. Yes hides the prompt and calls the
 * editor callback set from outside. No ends the process. The picture is rendered in showEvent, at
 * the window's size.
 */
#include "shell/Questionform.h"

#include "platform/platform.h"
#include "shell/resources.h"
#include "widgets/windowplacement.h"
#include "widgets/fonts.h"
#include "widgets/shadowedlabel.h"
#include "widgets/shapedwindow.h"

namespace kv {

namespace {
// The two answers differ only in their left edge: each is 64 px wide at y 224, so "Да" at 64 and
// "Нет" at 232 leave 104 px between them.
ShadowedLabel *answerLabel(const QString &text, int left, QWidget *parent)
{
    auto *label = new ShadowedLabel(text, parent);
    label->setGeometry(left, 224, 64, 32);
    label->setFont(uiFont(QStringLiteral("MS Sans Serif"), 24, true));
    label->setColor(QColor(0, 255, 255));
    label->setShadowColor(QColor(0, 0, 128));
    label->setShadowSize(2);
    label->setTransparent(true);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}
} // namespace

TQuestion::TQuestion(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    initShellResources();
    setObjectName(QStringLiteral("Question"));
    setWindowTitle(QStringLiteral("Question"));
    setFixedSize(336, 368);

    // The picture is drawn when the prompt first shows: most runs never show it.
    fcImageForm1 = new ShapedWindow(this);

    Labell = new ShadowedLabel(QStringLiteral("ВНИМАНИЕ\nНе обнаружена \nбаза данных\nСоздать новую ?"), this);
    Labell->setGeometry(64, 56, 209, 116);
    Labell->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Labell->setFont(uiFont(QStringLiteral("MS Sans Serif"), 24, true));
    Labell->setColor(QColor(239, 143, 184));
    Labell->setShadowColor(QColor(73, 61, 88));
    Labell->setTransparent(true);

    Yes = answerLabel(QStringLiteral("Да"), 64, this);
    No = answerLabel(QStringLiteral("Нет"), 232, this);
    connect(Yes, &ShadowedLabel::clicked, this, &TQuestion::YesClick);
    connect(No, &ShadowedLabel::clicked, this, &TQuestion::NoClick);

    // Comes after setFixedSize, so the centring uses the final 336×368 size.
    centreOnDesktop(this);
}

void TQuestion::showEvent(QShowEvent *event)
{
    // The null test means the SVG is rendered once, and later shows reuse that picture.
    if (fcImageForm1->image().isNull())
        fcImageForm1->setImage(shapedPicture(QStringLiteral(":/main/prompt.svg"), size()));
    QWidget::showEvent(event);
}

void TQuestion::YesClick()
{
    // Without an editor to open, the prompt stays: hiding it would leave nothing on screen.
    if (!m_showEditor)
        return;
    hide();
    // Hidden before the editor is shown, so the prompt is not left above it.
    m_showEditor();
}

void TQuestion::NoClick()
{
    // Exits with status 0, as for an ordinary quit.
    platform().terminate(0);
}

} // namespace kv
