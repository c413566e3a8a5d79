#pragma once

namespace kv {

// Registers the window pictures compiled into this library (a static library's resources
// are not registered by themselves).
void initShellResources();

} // namespace kv
