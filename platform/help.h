#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace kv {

// The program's help: Russian pages compiled into the program, one page per topic.

// The topic a window's help context opens with F1; the contents for an unknown context.
QString helpTopicForContext(int context);
// The page of a topic; the contents page for an unknown topic.
QUrl helpPage(const QString &topic);

// A help page's link "korvanelith:NAME" runs the action a window registered under NAME while it
// is open (the editor's, only once the teacher has passed its password); an empty action takes
// the name away. False when nothing is registered under the name.
void setHelpAction(const QString &name, std::function<void()> action);
bool runHelpAction(const QString &name);
bool helpActionOffered(const QString &name);
constexpr const char *HelpActionScheme = "korvanelith";

} // namespace kv
