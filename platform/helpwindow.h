#pragma once

#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace kv {

// The help window: the program's own pages, with contents, back and forward. (No Q_OBJECT:
// the platform's moc unit would pull the clip player, and FFmpeg with it, into every program.)
class HelpWindow : public QWidget
{
public:
    explicit HelpWindow(QWidget *parent = nullptr);

    void openTopic(const QString &topic);
    QTextBrowser *browser() const { return m_browser; }

    // The one help window of the program, made at the first call, raised at each.
    static HelpWindow *showTopic(const QString &topic);

private:
    QTextBrowser *m_browser;
    QToolButton *m_back;
    QToolButton *m_forward;
};

} // namespace kv
