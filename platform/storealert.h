#pragma once

namespace kv {

// The store lacks its signature or could not be read: tells the user and ends the
// program. The caller returns at once.
void reportDamagedStore();

} // namespace kv
