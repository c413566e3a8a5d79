#pragma once

#include <QString>
#include <QUrl>

namespace kv {

// The program's help: Russian pages compiled into the program, one page per topic.

// The topic a window's help context opens with F1; the contents for an unknown context.
QString helpTopicForContext(int context);
// The page of a topic; the contents page for an unknown topic.
QUrl helpPage(const QString &topic);

} // namespace kv
