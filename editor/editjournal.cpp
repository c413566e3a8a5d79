#include "editor/editbase.h"

#include "platform/platform.h"

namespace kv {

// The results journal's window arrives with the journal.
void TBase::JournalClick()
{
    platform().messageBox(QStringLiteral("Журнал"), QStringLiteral("Журнал пока недоступен."),
                          Platform::Icon::Information);
}

} // namespace kv
