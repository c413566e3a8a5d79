// The CSV reader: any bytes, UTF-8 or Windows-1251, with and without "?" for unknown characters.

#include "exchangefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return kv::exchange::fuzz::run(kv::exchange::Format::Csv, data, size);
}
