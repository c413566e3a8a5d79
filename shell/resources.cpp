/*
 * Registers the shell's compiled-in resources once, however often asked.
 */
#include "shell/resources.h"

#include <QtGlobal>

static void initShellQrc()
{
    Q_INIT_RESOURCE(shell);
}

namespace kv {

void initShellResources()
{
    static const bool done = (initShellQrc(), true);
    Q_UNUSED(done);
}

} // namespace kv
