#pragma once

#include "exam/worklogic.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace kv {

class LinkLabel;
class SevenSegmentDigit;
class ShadowButton;
class ShadowedLabel;
class TStaticForm;

// The exam's result: the percentage of right answers and, where the bank allows it, the
// button that opens the review. Closing it ends the exam for good.
class TResultForm : public QWidget
{
    Q_OBJECT

public:
    explicit TResultForm(QWidget *parent = nullptr);

    void setStaticForm(TStaticForm *staticForm);
    // Hand-overs run by FormClose: the main window's return, the lock-down's release.
    void setShowMain(std::function<void()> showMain) { m_showMain = std::move(showMain); }
    void setReleaseLockDown(std::function<void()> release) { m_release = std::move(release); }

    void ShowResult(const std::vector<ResultEntry> &entries, int percent, bool allowReview,
                    bool lostControl, bool timedOut = false);
    // The journal's line under the notes; empty hides it.
    void setJournalLine(const QString &text);
    // The mark the journal gives the work by its thresholds, on a line of its own under the
    // journal's line; 0 hides it.
    void setJournalMark(int mark);
    void StaticClick();
    void FormClose();
    // Moves the result, and the review below it, back onto the screen where they left it.
    void keepOnScreen();

    // Built when the first result shows.
    LinkLabel *VrHyperLink1 = nullptr;
    ShadowedLabel *RxLabel1 = nullptr;
    SevenSegmentDigit *Sot = nullptr;
    SevenSegmentDigit *Des = nullptr;
    SevenSegmentDigit *Ed = nullptr;
    QLabel *VrLabel1 = nullptr;
    ShadowButton *Static = nullptr;
    // Lines under the result, each shown only when it applies: the time ran out; what the
    // lock-down failed to hold during the exam, and for how long.
    QLabel *TimeOut = nullptr;
    QLabel *Integrity = nullptr;
    // Whether the results journal recorded the sitting.
    QLabel *JournalLine = nullptr;
    QLabel *JournalMark = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    QLabel *noteLine(const QString &name, const QString &text, const QColor &colour);
    // Stacks the note lines that are shown under the result and sizes the window to them.
    void layOutNotes();
    // The journal's lines below the notes, the window sized to them.
    void layOutJournal();

    QPointer<TStaticForm> m_static;
    const QObject *m_staticObject = nullptr; // compared only: its events come while it dies
    std::function<void()> m_showMain;
    std::function<void()> m_release;
};

} // namespace kv
