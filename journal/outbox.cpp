#include "journal/outbox.h"

#include "journal/atomicfile.h"
#include "journal/journal.h"

namespace kv {
} // namespace kv
