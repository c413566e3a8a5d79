#pragma once

#include "game/markanimation.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

namespace kv {

class ArrowButton;
class BlockProgressBar;
class FrameWidget;
class LedMatrix;
class PicturePanel;
class SevenSegmentDigit;

// The grade screen that closes a game: the digit runs while four bars fill, settles on the
// grade, and the arrow leads back to the main window.
class TMarks : public QWidget
{
    Q_OBJECT

public:
    explicit TMarks(QWidget *parent = nullptr);

    // Leaving: the companion's window goes, the main window comes back.
    void setHideCompanion(std::function<void()> f) { m_hideCompanion = std::move(f); }
    void setShowMainForm(std::function<void()> f) { m_showMainForm = std::move(f); }

    // What the game does when it ends: first the grade (the farewell hidden again), then,
    // once its own window is hidden, the start of the animation.
    void prepare(int grade);
    void start();

    // Whether the results journal recorded the game; empty hides the line.
    void setJournalLine(const QString &text);

    void TimerTimer();
    void ExitMouseDown(Qt::MouseButton button);
    void ExitClick();

    int grade() const { return m_animation.grade(); }
    int tickCount() const { return m_animation.ticks(); }
    int runningFigure() const { return m_animation.figure(); }

    // Controls, named as the window's design names them.
    PicturePanel *fcImager1;
    FrameWidget *VrBorder1;
    SevenSegmentDigit *MarkT;
    BlockProgressBar *progrl1;
    BlockProgressBar *Progrl;
    BlockProgressBar *progrr;
    BlockProgressBar *progrr1;
    ArrowButton *Exit;
    LedMatrix *Mat;
    QLabel *JournalLine;
    QTimer Timer;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    GradeAnimation m_animation;
    std::function<void()> m_hideCompanion;
    std::function<void()> m_showMainForm;
};

} // namespace kv
