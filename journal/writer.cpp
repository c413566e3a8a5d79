#include "journal/writer.h"

#include "journal/journal.h"
#include "journal/outbox.h"

namespace kv {
} // namespace kv
