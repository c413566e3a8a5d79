#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>

namespace kv {

// The outcome of one grab request, as the X server answers it.
enum class GrabStatus { Success, AlreadyGrabbed, InvalidTime, NotViewable, Frozen, NoReply };

// Whether a grab refused this way may succeed when asked again a little later: another
// client (a window manager's key binding, a menu) holds it for the moment, or our window
// is not mapped yet.
inline bool worthRetrying(GrabStatus status)
{
    return status == GrabStatus::AlreadyGrabbed || status == GrabStatus::NotViewable
        || status == GrabStatus::Frozen || status == GrabStatus::InvalidTime;
}

// Holds the X keyboard and pointer for the program while an exam runs, so that the window
// manager's task-switching and desktop keys reach the exam instead. Qt drops its own grabs
// when a pop-up closes, and another client may hold the keyboard for a moment, so the
// grabs are asked for again after every pop-up or dialog goes and every half second; each
// answer is checked. On XWayland the compositor is first told that our window may grab.
//
// No Q_OBJECT: the platform library's moc code is one object file, and linking it would pull
// the clip player (and FFmpeg) into every program that uses the platform layer.
class X11LockDown : public QObject
{
public:
    X11LockDown();
    ~X11LockDown() override;

    // Only Qt's xcb platform can hold an X grab.
    static bool available();
    static bool onXWayland();

    void start(QWidget *cover);
    void setPointerHeld(bool held);
    void stop();
    bool active() const { return m_active; }
    QStringList notes() const { return m_notes; }

    // Asks for the grabs again now (a dialog has closed).
    void retake();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();
    void note(const QString &what);
    std::uint32_t coverWindow() const;

    QPointer<QWidget> m_cover;
    QTimer m_check;
    bool m_active = false;
    bool m_pointerHeld = true;
    bool m_keyboardHeld = false;
    bool m_xwayland = false;
    bool m_lostNoted = false;
    bool m_focusNoted = false;
    int m_failedChecks = 0;
    int m_unfocusedChecks = 0;
    QStringList m_notes;
};

} // namespace kv
