#include "platform/idleinhibit.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace kv {

namespace {

constexpr int kTimeoutMs = 2000;
// The portal's and the GNOME/MATE session managers' flag for "idle".
constexpr std::uint32_t kIdleFlag = 8;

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

QDBusMessage call(QDBusMessage message)
{
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
}

} // namespace

QString IdleInhibitor::inhibit(std::uint32_t window, const QString &reason)
{
    release();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    const QString app = QCoreApplication::applicationName();

    QDBusMessage portal = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    const QString handle = window ? QStringLiteral("x11:%1").arg(window, 0, 16) : QString();
    portal << handle << kIdleFlag << QVariantMap{{QStringLiteral("reason"), reason}};
    const QDBusMessage answer = call(portal);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        m_kind = Kind::Portal;
        m_service = portal.service();
        m_request = answer.arguments().constFirst().value<QDBusObjectPath>().path();
        return m_service;
    }

    for (const CookieService &s : kCookieServices) {
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(s.service), QLatin1String(s.path),
                                                        QLatin1String(s.interface), QStringLiteral("Inhibit"));
        if (s.sessionManager)
            m << app << window << reason << kIdleFlag;
        else
            m << app << reason;
        const QDBusMessage r = call(m);
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            continue;
        m_kind = Kind::Cookie;
        m_service = QLatin1String(s.service);
        m_path = QLatin1String(s.path);
        m_interface = QLatin1String(s.interface);
        m_releaseMethod = QLatin1String(s.releaseMethod);
        m_cookie = r.arguments().constFirst().toUInt();
        return m_service;
    }
    return {};
}

void IdleInhibitor::release()
{
    const Kind kind = m_kind;
    m_kind = Kind::None;
    if (kind == Kind::Portal && !m_request.isEmpty()) {
        call(QDBusMessage::createMethodCall(m_service, m_request,
                                            QStringLiteral("org.freedesktop.portal.Request"),
                                            QStringLiteral("Close")));
    } else if (kind == Kind::Cookie) {
        QDBusMessage m = QDBusMessage::createMethodCall(m_service, m_path, m_interface, m_releaseMethod);
        m << m_cookie;
        call(m);
    }
}

} // namespace kv
