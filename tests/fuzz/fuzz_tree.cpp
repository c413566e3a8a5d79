// The section tree's node stream: whatever loads must save, load again and save the same.

#include "store/errors.h"
#include "store/sectiontree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kv::SectionTree tree;
    try {
        tree.loadFromBytes(bytes);
    } catch (const kv::StreamError &) {
        // A damaged stream leaves the nodes read so far; they must save like any tree.
    }

    // The walks the windows make over a loaded tree.
    int walked = 0;
    for (const kv::SectionNode *n = tree.GetFirstNode(); n; n = n->GetNext()) {
        const kv::SectionNode *parent = n->Parent();
        const int i = n->index();
        if (i < 0 || (parent ? parent->child(i) : tree.topLevel(i)) != n)
            std::abort();
        ++walked;
    }
    if (walked != tree.count())
        std::abort();

    const QByteArray first = tree.saveToBytes();
    kv::SectionTree again;
    again.loadFromBytes(first); // throws only on a fault of the writer
    const QByteArray second = again.saveToBytes();
    if (first != second)
        std::abort();

    kv::SectionTree copy;
    copy.Assign(again);
    if (copy.saveToBytes() != first)
        std::abort();
    return 0;
}
