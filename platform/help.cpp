#include "platform/help.h"

#include <QFile>

// Resources of a static library must be pulled in by name, outside any namespace.
static void initHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace kv {

QString helpTopicForContext(int context)
{
    switch (context) {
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
    if (topic.isEmpty() || !QFile::exists(path))
        return QUrl(QStringLiteral("qrc:/help/Contents.html"));
    return QUrl(QStringLiteral("qrc") + path);
}

} // namespace kv
