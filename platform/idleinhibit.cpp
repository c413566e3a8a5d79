/*
 * Asks the desktop over the session bus to hold off the screen saver and idle actions, and
 * releases that hold again. IdleInhibitor owns at most one IdleRequest at a time. The request
 * sends one asynchronous Inhibit call at a time: first to the portal, then to each cookie service
 * in the table, until one answers. It keeps the service, path and cookie that answered so that it
 * can release the hold later. letGo marks the request as done; the request releases and deletes
 * itself once no answer is still on its way, so the IdleInhibitor can drop it at once.
 */
#include "platform/idleinhibit.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QObject>
#include <QVariantMap>

#include <iterator>

#include <sys/stat.h>

namespace kv {

namespace {

// Per-call limit, so a service that never answers only delays moving on to the next candidate.
constexpr int kTimeoutMs = 2000;
// The portal's and the GNOME/MATE session managers' flag for "idle".
constexpr std::uint32_t kIdleFlag = 8;

// How to reach one cookie-based inhibit service and which method gives its cookie back.
struct CookieService
{
    const char *service;
    const char *path;
    const char *interface;
    const char *releaseMethod;
    bool sessionManager; // Inhibit(app, xid, reason, flags) rather than Inhibit(app, reason)
};

// Tried in this order where the portal is missing.
constexpr CookieService kCookieServices[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit", false},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit", false},
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Uninhibit", true},
    {"org.mate.SessionManager", "/org/mate/SessionManager", "org.mate.SessionManager", "Uninhibit", true},
    {"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver", "org.xfce.ScreenSaver", "UnInhibit", false},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver", "UnInhibit", false},
};
// Seven candidates: index 0 is the portal, and index i ≥ 1 is kCookieServices[i - 1]; index 3, for
// example, is the GNOME session manager.
constexpr int kCandidates = 1 + int(std::size(kCookieServices)); // the portal, then the list

} // namespace

// One inhibit: tries the candidates one answer at a time, then holds what it got until it
// is let go. Deletes itself once let go and no answer is outstanding.
class IdleRequest : public QObject
{
public:
    IdleRequest(std::uint32_t window, const QString &reason)
        : m_window(window)
        , m_reason(reason)
    {
        tryCandidate();
    }

    // While a call is outstanding, the reply handler sees m_letGo and releases or stops instead;
    // otherwise the hold, if any, is released now.
    void letGo()
    {
        m_letGo = true;
        if (m_waiting)
            return; // the answer on its way decides
        sendRelease();
        deleteLater();
    }

    // Empty while an answer is pending or after every candidate failed, since m_held is set only
    // in answered.
    QString holder() const { return m_held ? m_service : QString(); }

private:
    void tryCandidate()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // No bus, or every candidate tried: the chain ends, and nothing is held.
        if (!bus.isConnected() || m_next >= kCandidates) {
            finished();
            return;
        }
        // Post-increment, so the lambda's captured index names the candidate just asked.
        const int index = m_next++;
        QDBusMessage m;
        if (index == 0) {
            m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                               QStringLiteral("/org/freedesktop/portal/desktop"),
                                               QStringLiteral("org.freedesktop.portal.Inhibit"),
                                               QStringLiteral("Inhibit"));
            // The portal wants a parent-window handle such as "x11:4d2" for window 1234 (hex); 0
            // gives an empty handle.
            const QString handle = m_window ? QStringLiteral("x11:%1").arg(m_window, 0, 16) : QString();
            m << handle << kIdleFlag << QVariantMap{{QStringLiteral("reason"), m_reason}};
        } else {
            const CookieService &s = kCookieServices[index - 1];
            m = QDBusMessage::createMethodCall(QLatin1String(s.service), QLatin1String(s.path),
                                               QLatin1String(s.interface), QStringLiteral("Inhibit"));
            if (s.sessionManager)
                m << QCoreApplication::applicationName() << m_window << m_reason << kIdleFlag;
            else
                m << QCoreApplication::applicationName() << m_reason;
        }
        m_waiting = true;
        // The watcher is a child of the request, so a pending call cannot outlive it.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, kTimeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, index](QDBusPendingCallWatcher *w) {
                             w->deleteLater();
                             m_waiting = false;
                             // Cleared before answered runs, so that letGo called from there, or
                             // after it, no longer defers.
                             answered(index, w->reply());
                         });
    }

    void answered(int index, const QDBusMessage &reply)
    {
        // An error, a timeout or an empty reply moves on to the next candidate, unless the request
        // was already let go.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (m_letGo)
                finished();
            else
                tryCandidate();
            return;
        }
        m_held = true;
        if (index == 0) {
            m_service = QStringLiteral("org.freedesktop.portal.Desktop");
            // The portal returns a Request object path; closing that path ends the hold, so no
            // cookie is kept.
            m_path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
            m_interface = QStringLiteral("org.freedesktop.portal.Request");
            m_releaseMethod = QStringLiteral("Close");
        } else {
            const CookieService &s = kCookieServices[index - 1];
            m_service = QLatin1String(s.service);
            m_path = QLatin1String(s.path);
            m_interface = QLatin1String(s.interface);
            m_releaseMethod = QLatin1String(s.releaseMethod);
            m_cookie = reply.arguments().constFirst().toUInt();
            m_hasCookie = true;
        }
        // Let go while this answer travelled: the hold just gained is released at once.
        if (m_letGo)
            finished();
    }

    // Reached after a failure or a late answer; a request still wanted stays alive and holds
    // nothing or what it got.
    void finished()
    {
        if (m_letGo) {
            sendRelease();
            deleteLater();
        }
    }

    // Sent without waiting for the answer: nothing is left to decide by it.
    void sendRelease()
    {
        if (!m_held || m_path.isEmpty())
            return;
        // Cleared first, so a second call sends nothing.
        m_held = false;
        QDBusMessage m = QDBusMessage::createMethodCall(m_service, m_path, m_interface, m_releaseMethod);
        if (m_hasCookie)
            m << m_cookie;
        QDBusConnection::sessionBus().send(m);
    }

    std::uint32_t m_window;
    QString m_reason;
    int m_next = 0;
    bool m_waiting = false;
    bool m_letGo = false;
    bool m_held = false;
    QString m_service;
    QString m_path;
    QString m_interface;
    QString m_releaseMethod;
    std::uint32_t m_cookie = 0;
    bool m_hasCookie = false;
};

IdleInhibitor::~IdleInhibitor()
{
    // Lets the request finish on its own; it deletes itself later.
    release();
}

void IdleInhibitor::inhibit(std::uint32_t window, const QString &reason)
{
    // At most one request: an older one is let go before the new one starts.
    release();
    m_request = new IdleRequest(window, reason);
}

void IdleInhibitor::release()
{
    if (m_request)
        m_request->letGo();
    // The request is forgotten here even while its answer is pending; it releases itself later.
    m_request = nullptr;
}

QString IdleInhibitor::holder() const
{
    return m_request ? m_request->holder() : QString();
}

// Sets DBUS_SESSION_BUS_ADDRESS only when it is empty, so an address chosen by the user wins.
void settleSessionBusAddress()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // With XDG_RUNTIME_DIR=/run/user/N this checks /run/user/N/bus and, if it is a socket,
        // uses "unix:path=/run/user/N/bus".
        const QByteArray bus = QFile::encodeName(runtime + QStringLiteral("/bus"));
        struct stat st{};
        if (::stat(bus.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);
            return;
        }
    }
    // An address of a kind libdbus does not know fails at once, where an empty one autolaunches.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

} // namespace kv
