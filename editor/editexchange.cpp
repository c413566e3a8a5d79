#include "editor/editbase.h"

#include "platform/platform.h"

namespace kv {

// Questions in and out and the printed paper arrive with the exchange formats.
void TBase::ImportClick()
{
    platform().messageBox(QStringLiteral("Импорт"), QStringLiteral("Импорт пока недоступен."),
                          Platform::Icon::Information);
}

void TBase::ExportClick()
{
    platform().messageBox(QStringLiteral("Экспорт"), QStringLiteral("Экспорт пока недоступен."),
                          Platform::Icon::Information);
}

void TBase::PrintClick()
{
    platform().messageBox(QStringLiteral("Печать"), QStringLiteral("Печать пока недоступна."),
                          Platform::Icon::Information);
}

} // namespace kv
