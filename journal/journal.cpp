#include "journal/journal.h"

namespace kv {

JournalError::JournalError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

Journal::~Journal() = default;

} // namespace kv
