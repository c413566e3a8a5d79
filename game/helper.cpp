#include "game/helper.h"

#include "platform/windowcaption.h"

#include <QShowEvent>

namespace kv {

namespace {
constexpr int decodeDelay = 500; // ms
} // namespace

THelpL::THelpL(const QString &clipPath, QWidget *parent)
    : QWidget(parent,
        Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("HelpL"));
    setWindowTitle(QString());
    // The game keeps the keyboard while its companion comes up beside it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(192, 121);
    move(768, 0);

    Animate1 = new QWidget(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setGeometry(32, 0, 160, 121);

    // Only the file is checked here. Its frames decode on a second thread once the program
    // has started: the decoder's libraries alone take longer to load than the start takes.
    // The first play waits for them if it must.
    Player.setDisplay(Animate1);
    Player.openInBackground(clipPath, decodeDelay);
    FormCreate();
}

void THelpL::FormCreate()
{
    // The first play, at the first showing, completes before it returns.
    Player.setWait(true);
}

void THelpL::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        // A small tool window: a close box, no caption. Its native window may be new (a close
        // from outside ends the old one), so the name goes at every showing.
        clearCaption(this);
        FormShow();
    }
}

void THelpL::FormShow()
{
    playSegment(1, 1);
}

void THelpL::Morg()
{
    Player.setPosition(21);
    Player.setFrames(1);
    for (int i = 0; i < 5; ++i)
        Player.back();
    playSegment(15, 21);
}

void THelpL::HWAQ()
{
    playSegment(48, 68);
}

void THelpL::HIWBM()
{
    playSegment(69, 119);
}

void THelpL::HLCI()
{
    playSegment(123, 163);
}

void THelpL::HTired()
{
    playSegment(164, 204);
}

void THelpL::playSegment(int first, int last)
{
    Player.setStartPos(first);
    Player.setEndPos(last);
    Player.play();
}

} // namespace kv
