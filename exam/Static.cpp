/*
 * A read-only rich-text view that fills the window, built either at construction or on the first
 * show or fill. fill writes each statistics line as its own bold paragraph, red or blue, struck
 * out where the line says so, and then scrolls back to the top.
 */
#include "exam/Static.h"

#include "widgets/fonts.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace kv {

TStaticForm::TStaticForm(QWidget *parent, Build build)
    // A close box only, as the result window above it.
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("StaticForm"));
    setWindowTitle(QStringLiteral("StaticForm"));
    resize(332, 190);
    move(527, 220);
    if (build == Build::Now)
        ensureBuilt();
}

void TStaticForm::ensureBuilt()
{
    if (Redit)
        return;
    Redit = new QTextEdit(this);
    Redit->setObjectName(QStringLiteral("Redit"));
    // It covers the whole client area; resizeEvent keeps it that way as the result window shrinks
    // or moves the review.
    Redit->setGeometry(rect());
    Redit->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    Redit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Redit->setAcceptRichText(true);
    Redit->setLineWrapMode(QTextEdit::WidgetWidth);
    // To read, select and copy; nothing typed or pasted changes it.
    Redit->setReadOnly(true);
    Redit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TStaticForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (Redit)
        Redit->setGeometry(rect());
}

void TStaticForm::showEvent(QShowEvent *event)
{
    ensureBuilt();
    QWidget::showEvent(event);
}

void TStaticForm::fill(const std::vector<StatisticsLine> &lines)
{
    ensureBuilt();
    Redit->clear();
    QTextCursor cursor(Redit->document());
    bool first = true;
    for (const StatisticsLine &line : lines) {
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(line.red ? QColor(255, 0, 0) : QColor(0, 0, 255));
        format.setFontStrikeOut(line.struckOut);
        // The first line takes over the document's existing empty block, so the text never starts
        // with a blank line. Each later line opens a new block.
        if (!first)
            cursor.insertBlock(QTextBlockFormat(), format);
        else
            cursor.setBlockCharFormat(format);
        first = false;
        // The cursor's format is set as well, so the inserted text carries this line's colour and
        // strike-out.
        cursor.setCharFormat(format);
        cursor.insertText(line.text);
    }
    // The cursor goes back to the start so the first line shows, whatever length the text has.
    cursor.movePosition(QTextCursor::Start);
    Redit->setTextCursor(cursor);
    Redit->ensureCursorVisible();
}

} // namespace kv
