/*
 * Maps help contexts to topics and topics to the pages compiled into the "help" resource. It also
 * keeps one process-wide table of named actions that help links can run. helpPage() registers the
 * resources before each lookup and falls back to the contents page.
 */
#include "platform/help.h"

#include <QFile>
#include <QHash>

// Resources of a static library must be pulled in by name, outside any namespace.
static void initHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace kv {

QString helpTopicForContext(int context)
{
    switch (context) {
    // Only this context has its own page; every other context opens the contents.
    case 9:
        return QStringLiteral("Editor");
    default:
        return QStringLiteral("Contents");
    }
}

QUrl helpPage(const QString &topic)
{
    initHelpResources();
    const QString path = QStringLiteral(":/help/%1.html").arg(topic);
    // An empty or unknown topic gives the contents page.
    if (topic.isEmpty() || !QFile::exists(path))
        return QUrl(QStringLiteral("qrc:/help/Contents.html"));
    return QUrl(QStringLiteral("qrc") + path);
}

namespace {
QHash<QString, std::function<void()>> &helpActions()
{
    static QHash<QString, std::function<void()>> actions;
    return actions;
}
} // namespace

void setHelpAction(const QString &name, std::function<void()> action)
{
    if (action)
        helpActions().insert(name, std::move(action));
    else
        helpActions().remove(name);
}

bool helpActionOffered(const QString &name)
{
    return helpActions().contains(name);
}

bool runHelpAction(const QString &name)
{
    // value() gives an empty function for a name that is not registered.
    const auto action = helpActions().value(name);
    if (!action)
        return false;
    action();
    return true;
}

} // namespace kv
