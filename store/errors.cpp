/*
 * Builds the two fixed-text store errors; ListIndexError's message includes the requested index.
 */
#include "store/errors.h"

namespace kv {

StoreDamagedError::StoreDamagedError()
    : Error("База данных повреждена или имеет другой формат\r\nEmergency exit")
{
}

ListIndexError::ListIndexError(long long index)
    : Error("List index out of bounds (" + std::to_string(index) + ")")
{
}

} // namespace kv
