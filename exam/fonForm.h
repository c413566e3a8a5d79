#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kv {

// The lock-down screen: covers the whole desktop with a picture of it taken when the exam
// starts, holds the keyboard and the pointer for the program and holds off the screen
// saver. A click on it gives the focus back to the exam's windows. One is made at every
// exam start and released when the result window closes.
class TFon : public QWidget
{
    Q_OBJECT

public:
    // `focusOrder`: the windows given the focus on a click, the first visible one.
    explicit TFon(QList<QWidget *> focusOrder);
    ~TFon() override;

    void FormCreate();
    void FormPaint(QPainter &painter);
    void FormActivate();
    void FormClose();
    // Frees the picture and gives back the keyboard, the pointer and the screen saver; once.
    void Release();

    // The screen's size changed: the lock-down screen covers it anew, then `placed` places
    // the exam's windows on it.
    void setScreenChanged(std::function<void()> placed) { m_screenChanged = std::move(placed); }
    void ScreenChanged();

    const QPixmap &picture() const { return m_picture; }
    bool holding() const { return m_holding; }

    QWidget *paint;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QPointer<QWidget>> m_focusOrder;
    QPixmap m_picture;
    bool m_holding = false;
    std::function<void()> m_screenChanged;
};

} // namespace kv
