#include "platform/x11lockdown.h"

#include "platform/x11util.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QSet>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcLockDown)

namespace kv {

namespace {

constexpr int kCheckInterval = LockDownLog::kCheckInterval;
// Failed checks in a row before a lost grab is noted (two seconds).
constexpr int kFailuresBeforeNote = 4;
// A window kept off the screen longer than the grab check allows is noted too.
constexpr qint64 kAwayBeforeNote = kCheckInterval * kFailuresBeforeNote;

GrabStatus statusOf(std::uint8_t status)
{
    switch (status) {
    case XCB_GRAB_STATUS_SUCCESS: return GrabStatus::Success;
    case XCB_GRAB_STATUS_ALREADY_GRABBED: return GrabStatus::AlreadyGrabbed;
    case XCB_GRAB_STATUS_INVALID_TIME: return GrabStatus::InvalidTime;
    case XCB_GRAB_STATUS_NOT_VIEWABLE: return GrabStatus::NotViewable;
    case XCB_GRAB_STATUS_FROZEN: return GrabStatus::Frozen;
    default: return GrabStatus::NoReply;
    }
}

GrabStatus grabKeyboard(xcb_connection_t *c, xcb_window_t window)
{
    // Owner events: keys still go to whichever of our windows has the focus.
    auto cookie = xcb_grab_keyboard(c, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
    const GrabStatus status = reply ? statusOf(reply->status) : GrabStatus::NoReply;
    std::free(reply);
    return status;
}

GrabStatus grabPointer(xcb_connection_t *c, xcb_window_t window)
{
    const std::uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
        | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    auto cookie = xcb_grab_pointer(c, 1, window, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                   XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_grab_pointer_reply_t *reply = xcb_grab_pointer_reply(c, cookie, nullptr);
    const GrabStatus status = reply ? statusOf(reply->status) : GrabStatus::NoReply;
    std::free(reply);
    return status;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_NONE;
}

// Whether the window manager holds `window` iconified (ICCCM WM_STATE IconicState), rather
// than withdrawn because another client unmapped it.
bool iconic(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t wmState = x11Atom(c, "WM_STATE");
    auto cookie = xcb_get_property(c, 0, window, wmState, wmState, 0, 2);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    bool result = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        result = *static_cast<const std::uint32_t *>(xcb_get_property_value(reply)) == 3;
    std::free(reply);
    return result;
}

// A request about `window` to the window manager (or the compositor): a client message of
// `type` to the root window, as the EWMH asks.
void askManager(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                std::uint32_t d1 = 0, std::uint32_t d3 = 0, std::uint32_t d2 = 0)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

// GNOME's compositor lets an XWayland window grab the keyboard only once it has asked to.
void mayGrabKeyboard(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t request = x11Atom(c, "_XWAYLAND_MAY_GRAB_KEYBOARD");
    if (request != XCB_NONE)
        askManager(c, window, request, 1);
}

// Whether `window`'s EWMH _NET_WM_STATE holds the state of that name.
bool hasState(xcb_connection_t *c, xcb_window_t window, const char *name)
{
    const xcb_atom_t state = x11Atom(c, "_NET_WM_STATE");
    const xcb_atom_t above = x11Atom(c, name);
    auto cookie = xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 32);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    bool result = false;
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !result; ++i)
            result = atoms[i] == above;
    }
    std::free(reply);
    return result;
}

// Whether the window manager keeps `window` above the others.
bool keptAbove(xcb_connection_t *c, xcb_window_t window)
{
    return hasState(c, window, "_NET_WM_STATE_ABOVE");
}

// Asks the window manager to keep `window` above the others again. Some managers drop the
// state of a window that was iconified or withdrawn and comes back; the full-screen cover,
// which keeps its own, would then lie over it.
void keepAbove(xcb_connection_t *c, xcb_window_t window)
{
    // Add the state, as the user asks it (source 2).
    askManager(c, window, x11Atom(c, "_NET_WM_STATE"), 1, x11Atom(c, "_NET_WM_STATE_ABOVE"), 2);
}

// Asks the window manager to give `window` the focus as the user would through a pager
// (_NET_ACTIVE_WINDOW, source 2). A program's own request (source 1) may be refused by focus
// stealing prevention; then the cover keeps the focus and, focused and full screen, stays over
// the exam's windows.
void activate(xcb_connection_t *c, xcb_window_t window)
{
    askManager(c, window, x11Atom(c, "_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
}

// Asks the window manager to unroll `window`, rolled up to its title bar ("shaded").
void unshade(xcb_connection_t *c, xcb_window_t window)
{
    askManager(c, window, x11Atom(c, "_NET_WM_STATE"), 0, x11Atom(c, "_NET_WM_STATE_SHADED"), 2);
}

// The child of `root` that holds `window`: the frame a window manager put round it, else the
// window itself.
xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t window, xcb_window_t root)
{
    for (int depth = 0; window != XCB_NONE && depth < 16; ++depth) {
        xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!reply)
            return XCB_NONE;
        const xcb_window_t parent = reply->parent;
        std::free(reply);
        if (parent == root || parent == XCB_NONE)
            return window;
        window = parent;
    }
    return XCB_NONE;
}

bool hasProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    auto cookie = xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    const bool result = reply && reply->type != XCB_NONE;
    std::free(reply);
    return result;
}

// The window a program made inside the frame `frame` (the one with WM_STATE), else `frame`.
xcb_window_t clientOf(xcb_connection_t *c, xcb_window_t frame, xcb_atom_t wmState, int depth = 3)
{
    if (hasProperty(c, frame, wmState))
        return frame;
    if (depth == 0)
        return XCB_NONE;
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_window_t *children = xcb_query_tree_children(reply);
    xcb_window_t found = XCB_NONE;
    for (int i = 0; i < xcb_query_tree_children_length(reply) && found == XCB_NONE; ++i)
        found = clientOf(c, children[i], wmState, depth - 1);
    std::free(reply);
    return depth == 3 && found == XCB_NONE ? frame : found;
}

// Whether the child of the root `window` shows on a screen of `screenSize`: mapped, drawn, and
// more than a dot of it inside.
bool showsOnScreen(xcb_connection_t *c, xcb_window_t window, QSize screenSize, bool *overrideRedirect)
{
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
        && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    *overrideRedirect = attributes && attributes->override_redirect;
    std::free(attributes);
    if (!viewable)
        return false;
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const bool inside = g && g->width > 1 && g->height > 1
        && QRect(g->x, g->y, g->width, g->height).intersects(QRect(QPoint(0, 0), screenSize));
    std::free(g);
    return inside;
}

} // namespace

X11LockDown::X11LockDown()
{
    m_check.setInterval(kCheckInterval);
    connect(&m_check, &QTimer::timeout, this, &X11LockDown::check);
}

X11LockDown::~X11LockDown()
{
    stop();
}

bool X11LockDown::available()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && x11Connection();
}

bool X11LockDown::onXWayland()
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return false;
    const char name[] = "XWAYLAND";
    auto cookie = xcb_query_extension(c, sizeof name - 1, name);
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(c, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

std::uint32_t X11LockDown::coverWindow() const
{
    return m_cover ? std::uint32_t(m_cover->winId()) : 0;
}

void X11LockDown::start(QWidget *cover)
{
    stop();
    m_cover = cover;
    m_active = true;
    m_pointerHeld = true;
    m_keyboardHeld = false;
    m_keyboardNote = m_focusNote = m_coveredNote = -1;
    m_pushedAt.clear();
    m_failedChecks = m_unfocusedChecks = 0;
    m_away.clear();
    m_lastActive = QApplication::activeWindow();
    m_log.start();
    m_xwayland = onXWayland();
    if (xcb_connection_t *c = x11Connection(); c && m_xwayland) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w == cover || w->isVisible())
                mayGrabKeyboard(c, xcb_window_t(w->winId()));
    }
    qApp->installEventFilter(this);
    startWatching();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_screenChange = connect(screen, &QScreen::geometryChanged, this, [this](const QRect &to) {
            m_log.event(lockDownWords::screenChanged(to.size()));
            queueWatchCheck();
        });
    retake();
    m_check.start();
}

void X11LockDown::setPointerHeld(bool held)
{
    m_pointerHeld = held;
    if (!m_active)
        return;
    if (held) {
        retake();
    } else if (xcb_connection_t *c = x11Connection()) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void X11LockDown::stop()
{
    if (!m_active)
        return;
    m_active = false;
    m_keyboardHeld = false;
    m_check.stop();
    // Lapses still lasting end here, with the lock-down.
    m_log.close(m_keyboardNote);
    m_log.close(m_focusNote);
    m_log.close(m_coveredNote);
    for (Away &away : m_away)
        m_log.close(away.note);
    m_away.clear();
    qApp->removeEventFilter(this);
    disconnect(m_screenChange);
    stopWatching();
    if (xcb_connection_t *c = x11Connection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    m_cover = nullptr;
}

void X11LockDown::retake()
{
    xcb_connection_t *c = x11Connection();
    const xcb_window_t window = coverWindow();
    if (!m_active || !c || !window)
        return;
    // An open pop-up holds the grabs on its own window and closes on a click outside it.
    if (QApplication::activePopupWidget())
        return;
    const GrabStatus keyboard = grabKeyboard(c, window);
    m_keyboardHeld = keyboard == GrabStatus::Success;
    if (m_pointerHeld)
        grabPointer(c, window);
    if (m_keyboardHeld) {
        m_failedChecks = 0;
        m_log.close(m_keyboardNote);
    } else {
        qCDebug(lcLockDown) << "keyboard grab refused:" << int(keyboard);
        if (worthRetrying(keyboard))
            QTimer::singleShot(50, this, [this] {
                if (m_active && !m_keyboardHeld)
                    retake();
            });
    }
}

void X11LockDown::check()
{
    m_log.checked();
    retake();
    if (!m_keyboardHeld && !QApplication::activePopupWidget()) {
        if (++m_failedChecks >= kFailuresBeforeNote && m_keyboardNote < 0)
            m_keyboardNote = m_log.open(lockDownWords::keyboardLost(),
                                      qint64(m_failedChecks) * kCheckInterval);
    }
    // Between our own windows the focus is gone for a moment only; a whole check without it
    // means another program has it.
    if (QGuiApplication::focusWindow()) {
        m_unfocusedChecks = 0;
        m_log.close(m_focusNote);
        // The cover with the focus while a window of ours shows lies over that window; so does
        // the cover over a window that is no longer kept above.
        if (m_cover && !QApplication::activePopupWidget()
            && (QApplication::activeWindow() == m_cover || anyDropped()))
            restack();
    } else if (++m_unfocusedChecks >= 2 && m_focusNote < 0) {
        m_focusNote = m_log.open(lockDownWords::focusLost(),
                               qint64(m_unfocusedChecks) * kCheckInterval);
    }
    // A window that is still not back: asked again, and noted once it is away too long.
    const qint64 now = m_log.now();
    for (Away &away : m_away) {
        if (away.note < 0 && now - away.since > kAwayBeforeNote)
            away.note = m_log.open(
                lockDownWords::windowAway(away.window ? away.window->objectName() : QString()),
                now - away.since);
    }
    if (!m_away.isEmpty())
        bringBack();
    // The net under the watch: a window of another program above ours, a window rolled up.
    watchCheck();
}

void X11LockDown::startWatching()
{
    // A connection of our own, so that what it asks to hear of the root window leaves Qt's
    // own choice alone.
    int screen = 0;
    m_watch = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(m_watch)) {
        qCWarning(lcLockDown) << "no watch on other programs' windows: cannot connect";
        xcb_disconnect(m_watch);
        m_watch = nullptr;
        return;
    }
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_watch, rootOf(m_watch), XCB_CW_EVENT_MASK, &rootMask);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->testAttribute(Qt::WA_WState_Created))
            watchWindow(w);
    xcb_flush(m_watch);
    m_watchNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_watch), QSocketNotifier::Read);
    connect(m_watchNotifier.get(), &QSocketNotifier::activated, this, &X11LockDown::readWatch);
}

void X11LockDown::stopWatching()
{
    m_watchNotifier.reset();
    if (m_watch)
        xcb_disconnect(m_watch);
    m_watch = nullptr;
}

void X11LockDown::watchWindow(QWidget *window)
{
    // Its state (rolled up) changes as a property of it.
    if (!m_watch || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
        return;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_watch, xcb_window_t(window->winId()), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_watch);
}

void X11LockDown::readWatch()
{
    bool changed = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_watch)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_PROPERTY_NOTIFY: changed = true; break;
        default: break;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_watch)) {
        stopWatching();
        return;
    }
    if (changed)
        queueWatchCheck();
}

void X11LockDown::queueWatchCheck()
{
    // Once for a burst of events: a window manager's restack moves many windows.
    if (m_watchCheckQueued)
        return;
    m_watchCheckQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_watchCheckQueued = false;
        watchCheck();
    });
}

void X11LockDown::watchCheck()
{
    xcb_connection_t *c = x11Connection();
    if (!m_active || !c || !m_cover)
        return;
    unshadeOurs(c);
    const bool covered = pushDownOthers(c);
    // A window pushed below keeps the focus the window manager gave it unless it is taken.
    if (!QApplication::activePopupWidget() && focusElsewhere(c))
        takeFocusBack(c);
    if (covered && m_coveredNote < 0)
        m_coveredNote = m_log.open(lockDownWords::covered());
    else if (!covered)
        m_log.close(m_coveredNote);
}

bool X11LockDown::focusElsewhere(xcb_connection_t *c)
{
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply)
        return false;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    const xcb_window_t root = rootOf(c);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root)
        return false;
    const xcb_window_t top = topLevelOf(c, focus, root);
    for (QWindow *w : QGuiApplication::allWindows())
        if (w->handle() && w->isVisible() && topLevelOf(c, xcb_window_t(w->winId()), root) == top)
            return false;
    return true;
}

void X11LockDown::takeFocusBack(xcb_connection_t *c)
{
    // Never the cover: a window manager lifts an active full-screen window over all others.
    QWidget *target = m_lastActive && m_lastActive->isVisible() && m_lastActive != m_cover
        ? m_lastActive.data()
        : nullptr;
    if (!target) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != m_cover && w->isVisible() && w->windowType() != Qt::Popup
                && w->windowType() != Qt::ToolTip)
                target = w;
    }
    if (!target)
        return;
    qCDebug(lcLockDown) << "focus taken back from another program for" << target->objectName();
    const xcb_window_t window = xcb_window_t(target->winId());
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    activate(c, window);
    xcb_flush(c);
}

void X11LockDown::unshadeOurs(xcb_connection_t *c)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip
            && hasState(c, xcb_window_t(w->winId()), "_NET_WM_STATE_SHADED")) {
            qCDebug(lcLockDown) << "window rolled up:" << w->objectName();
            unshade(c, xcb_window_t(w->winId()));
        }
}

bool X11LockDown::pushDownOthers(xcb_connection_t *c)
{
    const xcb_window_t root = rootOf(c);
    const xcb_window_t cover = topLevelOf(c, coverWindow(), root);
    QSet<xcb_window_t> ours;
    // Hidden ones too: a dialog just closed (the name picker) keeps its window manager's frame
    // on screen for a moment, and that frame is no other program's window.
    for (QWindow *w : QGuiApplication::allWindows())
        if (w->handle())
            ours.insert(topLevelOf(c, xcb_window_t(w->winId()), root));
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return false;
    // Bottom to top: whatever shows above the cover and is not ours lies over the work.
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    QList<std::pair<xcb_window_t, bool>> above; // with: override-redirect
    const QSize screen = m_cover->screen() ? m_cover->screen()->virtualSize() * m_cover->devicePixelRatio()
                                           : QSize(1 << 15, 1 << 15);
    bool coverSeen = false;
    for (int i = 0; i < count; ++i) {
        if (children[i] == cover) {
            coverSeen = true;
            continue;
        }
        bool overrideRedirect = false;
        if (coverSeen && !ours.contains(children[i]) && showsOnScreen(c, children[i], screen, &overrideRedirect))
            above.append({children[i], overrideRedirect});
    }
    std::free(tree);
    if (above.isEmpty())
        return false;

    const xcb_atom_t wmState = x11Atom(c, "WM_STATE");
    const xcb_atom_t netState = x11Atom(c, "_NET_WM_STATE");
    const qint64 now = m_log.now();
    for (const auto &[window, overrideRedirect] : std::as_const(above)) {
        // A window manager that lifts it again at once is answered by the next check.
        if (now - m_pushedAt.value(window, -kCheckInterval) < kCheckInterval / 5)
            continue;
        m_pushedAt[window] = now;
        qCDebug(lcLockDown) << "window of another program above the work:" << Qt::hex << window;
        if (overrideRedirect) {
            // No window manager stands between: it goes below the cover as asked.
            const std::uint32_t values[] = {cover, XCB_STACK_MODE_BELOW};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            continue;
        }
        // Out of the layers above ours, into the one below everything, and lowered there.
        const xcb_window_t client = clientOf(c, window, wmState);
        askManager(c, client, netState, 0, x11Atom(c, "_NET_WM_STATE_ABOVE"), 2,
                   x11Atom(c, "_NET_WM_STATE_FULLSCREEN"));
        askManager(c, client, netState, 1, x11Atom(c, "_NET_WM_STATE_BELOW"), 2);
        askManager(c, client, x11Atom(c, "_NET_RESTACK_WINDOW"), 2, coverWindow(), 0, XCB_STACK_MODE_BELOW);
        const std::uint32_t lower = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, client, XCB_CONFIG_WINDOW_STACK_MODE, &lower);
    }
    xcb_flush(c);
    restack();
    return true;
}

QList<LockDownNote> X11LockDown::notes() const
{
    return m_log.notes();
}

void X11LockDown::wentAway(QWidget *window)
{
    for (const Away &away : std::as_const(m_away))
        if (away.window == window)
            return;
    qCDebug(lcLockDown) << "window taken off the screen:" << window->objectName();
    m_away.append({window, m_log.now(), -1});
    // Not from inside the event that told us: the window's own state is settled by then.
    if (!m_bringBackQueued) {
        m_bringBackQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_bringBackQueued = false;
            bringBack();
        });
    }
}

void X11LockDown::bringBack()
{
    xcb_connection_t *c = x11Connection();
    for (qsizetype i = m_away.size() - 1; i >= 0; --i) {
        QWidget *w = m_away[i].window;
        if (!m_active || !w || !w->isVisible()) {
            // Hidden by the program itself meanwhile: nothing to give back.
            m_log.close(m_away[i].note);
            m_away.removeAt(i);
            continue;
        }
        const bool minimized = (w->windowState() & Qt::WindowMinimized)
            || (c && iconic(c, xcb_window_t(w->winId())));
        if (minimized) {
            // Mapping an iconified window asks the window manager to show it again (ICCCM).
            if (c)
                xcb_map_window(c, xcb_window_t(w->winId()));
            if (w->windowState() & Qt::WindowMinimized)
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        } else if (c && hasState(c, xcb_window_t(w->winId()), "_NET_WM_STATE_SHADED")) {
            // Rolled up to its title bar, which some window managers do by unmapping it.
            unshade(c, xcb_window_t(w->winId()));
        } else if (w->windowHandle() && !w->windowHandle()->isExposed()) {
            // Withdrawn by another client: the window manager has forgotten its state (kept
            // above, full screen), which Qt gives it again as it shows it anew.
            w->hide();
            w->show();
        }
        w->raise();
    }
    if (c)
        xcb_flush(c);
    restack();
    retake();
}

bool X11LockDown::anyDropped() const
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != m_cover && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)
            && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip
            && w->windowHandle() && w->windowHandle()->isExposed()
            && !keptAbove(c, xcb_window_t(w->winId())))
            return true;
    return false;
}

void X11LockDown::restack()
{
    // The cover lowest of ours, every other window of the program above it, and the focus
    // back where it was. Never to the cover itself: a window manager lifts an active
    // full-screen window over all others.
    xcb_connection_t *c = x11Connection();
    if (m_cover)
        m_cover->raise();
    QWidget *fallback = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != m_cover && w->isVisible() && w->windowType() != Qt::Popup
            && w->windowType() != Qt::ToolTip) {
            if (c && (w->windowFlags() & Qt::WindowStaysOnTopHint)
                && !keptAbove(c, xcb_window_t(w->winId())))
                keepAbove(c, xcb_window_t(w->winId()));
            w->raise();
            fallback = w;
        }
    }
    QWidget *target = m_lastActive && m_lastActive->isVisible() ? m_lastActive.data() : fallback;
    if (!target || QApplication::activeWindow() == target) {
        if (c)
            xcb_flush(c);
        return;
    }
    // Qt's own request sets the focus itself where no window manager runs.
    target->activateWindow();
    if (c)
        activate(c, xcb_window_t(target->winId()));
}

void X11LockDown::cameBack(QWidget *window)
{
    for (qsizetype i = 0; i < m_away.size(); ++i) {
        if (m_away[i].window != window)
            continue;
        const qint64 away = m_log.now() - m_away[i].since;
        if (m_away[i].note < 0 && away > kAwayBeforeNote)
            m_away[i].note = m_log.open(lockDownWords::windowAway(window->objectName()), away);
        m_log.close(m_away[i].note);
        m_away.removeAt(i);
        qCDebug(lcLockDown) << "window back on the screen:" << window->objectName();
        // Mapped again, it may have come up over the others; a cover that was away has lost
        // the grabs with it.
        restack();
        retake();
        return;
    }
}

bool X11LockDown::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w != m_cover && w->windowType() != Qt::Popup)
            m_lastActive = w;
        return false;
    }
    if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w->isVisible() && (w->windowState() & Qt::WindowMinimized))
            wentAway(w);
        return false;
    }
    if (event->type() == QEvent::Expose && watched->isWindowType()) {
        // Qt tells an unmapped window (iconified or withdrawn) by an expose of nothing.
        auto *window = static_cast<QWindow *>(watched);
        QWidget *w = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window)
                w = top;
        if (!w || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            return false;
        if (window->isExposed())
            cameBack(w);
        else
            wentAway(w);
        return false;
    }
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        watchWindow(static_cast<QWidget *>(watched));
    if (event->type() == QEvent::Show && m_xwayland && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow()) {
        // Each window shown during the exam may hold the keyboard when it has the focus.
        if (xcb_connection_t *c = x11Connection())
            mayGrabKeyboard(c, xcb_window_t(static_cast<QWidget *>(watched)->winId()));
    } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // A closing pop-up has dropped Qt's grab and with it ours; so may a dialog.
        if (w->isWindow() && (w->windowType() == Qt::Popup || w->windowType() == Qt::Dialog))
            QTimer::singleShot(0, this, &X11LockDown::retake);
    } else if (event->type() == QEvent::KeyPress && lcLockDown().isDebugEnabled()) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Every key reaches the window object first, once.
        const bool modifierOnly = key->key() == Qt::Key_Alt || key->key() == Qt::Key_Control
            || key->key() == Qt::Key_Shift || key->key() == Qt::Key_Meta;
        if (!key->isAutoRepeat() && !modifierOnly && watched->isWindowType())
            qCDebug(lcLockDown).noquote()
                << "key" << QKeySequence(key->keyCombination()).toString() << "reached"
                << watched->objectName();
    }
    return false;
}

} // namespace kv
