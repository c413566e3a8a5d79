#include "game/hints.h"

#include <QFontMetrics>

namespace kv {

THintik::THintik(QWidget *parent)
    : SpeechBubble(parent)
{
    setObjectName(QStringLiteral("Hintik"));
}

int THintik::heightFor(const QString &text, int width) const
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The text starts 2 pixels inside the edge and keeps as much free on the far side.
    const QRect room(0, 0, qMax(1, width - 4), 1 << 16);
    return fontMetrics().boundingRect(room, Qt::AlignLeft | Qt::TextWordWrap, shown).height() + 4;
}

QRect hintRect(const QRect &companion)
{
    return QRect(companion.left(), companion.top() + companion.height(), companion.width(), 40);
}

} // namespace kv
