/*
 * Shows the store-damage message as an error box, then asks the platform to terminate with code 0.
 */
#include "platform/storealert.h"

#include "platform/platform.h"
#include "store/errors.h"

namespace kv {

void reportDamagedStore()
{
    platform().messageBox(QStringLiteral("Внимание"), QString::fromUtf8(StoreDamagedError().what()),
                          Platform::Icon::Error);
    platform().terminate(0);
}

} // namespace kv
