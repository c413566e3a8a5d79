// The outbox's sitting files: anyone with the pupil's account can write one. What the reader
// accepts must come out of the writer and back unchanged, and the journal's check of it must
// not fail on any shape.

#include "journal/journal.h"
#include "journal/outbox.h"
#include "journal/sittingcheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kv::SittingRecord s;
    try {
        s = kv::sittingFromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const kv::JournalError &) {
        return 0;
    }
    const QByteArray once = kv::sittingToJson(s);
    kv::SittingRecord back;
    try {
        back = kv::sittingFromJson(once);
    } catch (const kv::JournalError &) {
        std::abort(); // the writer's own file refused by its reader
    }
    if (kv::sittingToJson(back) != once || kv::sittingDigest(back) != kv::sittingDigest(s))
        std::abort();
    kv::sittingFaults(s, kv::MarkThresholds {});
    kv::dropNulCharacters(s);
    return 0;
}
