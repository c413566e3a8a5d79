#pragma once

// The journal window's "Сейчас" page: every sitting of the chosen class that the server runs
// or has just finished, as it happens, and the control work's answers so far. Only with the
// PostgreSQL journal whose sittings the server runs; the feed reads as the teacher's role.

#include "journal/livefeed.h"

#include <QWidget>

class QLabel;
class QTableWidget;
class QTimer;

namespace kv {

class ShadowButton;

class TJournalLive : public QWidget
{
    Q_OBJECT

public:
    TJournalLive(pq::ConnectOptions teacher, const QString &className, QWidget *parent = nullptr);
    ~TJournalLive() override;

    // Empty: every class. The window's choice: until it is made, the page does not say
    // whether anything runs.
    void setClassName(const QString &className);
    LiveFeed &feed() { return *m_feed; }

    // Handlers.
    void EndClick();
    void EndAllClick();
    void AddTimeClick();
    // Fills the tables from the feed's model.
    void FeedUpdate();
    // Each second: the clocks and the silences run on.
    void SecTimer();

    // Controls.
    QTableWidget *Rows = nullptr;
    QTableWidget *Grid = nullptr;
    ShadowButton *End = nullptr;
    ShadowButton *EndAll = nullptr;
    ShadowButton *AddTime = nullptr;
    QLabel *Link = nullptr; // the connection's line
    QLabel *Counts = nullptr;
    QTimer *Sec = nullptr;

signals:
    // After the first read of a class: whether any of its sittings runs.
    void firstRead(bool running);

private:
    QStringList selectedIds() const;
    void fillClocks();
    void fillGrid();
    void done(const QString &what, int changed, const QString &error);

    std::unique_ptr<LiveFeed> m_feed;
    QString m_className;
    bool m_chosen = false; // the window has said which class
    bool m_read = false; // the class was read since it was chosen
};

} // namespace kv
