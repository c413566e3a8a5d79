// The bank tool's JSON reader: whatever it takes must write out as JSON that reads back to
// the same tree and lines; whatever it refuses, it refuses with its own error.

#include "tools/bank/bankjson.h"

#include "store/linelist.h"
#include "store/sectiontree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    kv::SectionTree tree;
    kv::LineList lines;
    try {
        kv::bank::fromJson(json, tree, lines);
    } catch (const kv::bank::BankError &) {
        if (!tree.isEmpty() || lines.count() != 0)
            std::abort(); // a refusal changes nothing
        return 0;
    }

    QByteArray written;
    try {
        written = kv::bank::toJson(tree, lines).toJson(QJsonDocument::Compact);
    } catch (const kv::bank::BankError &) {
        std::abort(); // what import takes, export writes
    }
    kv::SectionTree again;
    kv::LineList againLines;
    kv::bank::fromJson(written, again, againLines); // throws only on a fault
    if (again.saveToBytes() != tree.saveToBytes() || !(againLines == lines))
        std::abort();
    return 0;
}
