#pragma once

#include "platform/platform.h"
#include "platform/x11lockdownlog.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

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
// Whatever takes one of the program's windows off the screen meanwhile (the window manager's
// iconify, another client's unmap, a roll-up) is undone at once: the window is mapped again,
// unrolled and raised. Another program's window that maps or is raised over the cover is
// pushed below it at once, out of the layers that would keep it above. The half-second
// check also tells a stop of the program itself by the gap since the last one.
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
    // The lapses so far; one still lasting counts its seconds up to now.
    QList<LockDownNote> notes() const;

    // Asks for the grabs again now (a dialog has closed).
    void retake();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A window of ours that something else took off the screen, and since when.
    struct Away
    {
        QPointer<QWidget> window;
        qint64 since = 0;
        int note = -1; // its note, once it has been away too long
    };

    void check();
    std::uint32_t coverWindow() const;
    void wentAway(QWidget *window);
    void bringBack();
    void restack();
    bool anyDropped() const; // a window of ours no longer kept above the others
    void cameBack(QWidget *window);
    // The watch on the windows of the screen: other programs' mapped or raised, ours rolled up.
    void startWatching();
    void stopWatching();
    void watchWindow(QWidget *window);
    void readWatch();
    void queueWatchCheck();
    void watchCheck();
    // Whether the X input focus lies in another program's window (a window manager gives a
    // newly mapped window the focus, and Qt may not have heard yet).
    bool focusElsewhere(xcb_connection_t *c);
    // The input focus straight back to the exam's window, and the window manager told.
    void takeFocusBack(xcb_connection_t *c);
    void unshadeOurs(xcb_connection_t *c);
    // Pushes every window of another program that shows above the cover below it; true when
    // there was one.
    bool pushDownOthers(xcb_connection_t *c);

    QPointer<QWidget> m_cover;
    QTimer m_check;
    bool m_active = false;
    bool m_pointerHeld = true;
    bool m_keyboardHeld = false;
    bool m_xwayland = false;
    int m_keyboardNote = -1;
    int m_focusNote = -1;
    int m_coveredNote = -1;
    int m_failedChecks = 0;
    int m_unfocusedChecks = 0;
    LockDownLog m_log;
    QList<Away> m_away;
    QPointer<QWidget> m_lastActive; // the window of ours that had the focus last
    bool m_bringBackQueued = false;
    xcb_connection_t *m_watch = nullptr;
    std::unique_ptr<QSocketNotifier> m_watchNotifier;
    bool m_watchCheckQueued = false;
    QHash<std::uint32_t, qint64> m_pushedAt; // other programs' windows pushed down, and when
    QMetaObject::Connection m_screenChange;
};

} // namespace kv
