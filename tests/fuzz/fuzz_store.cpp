// The question store as the readers take it: unscramble, split, the password lines, a few
// section blocks, then the draw and the answer shuffle on what was gathered.

#include "store/cp1251.h"
#include "store/errors.h"
#include "store/linelist.h"
#include "store/pool.h"
#include "store/random.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!kv::Untransform(buffer)) {
        // Most mutations lose the signature: take such an input as the plain store text,
        // so that the line grammar gets fuzzed too, and check the codec's round trip on it.
        const qsizetype zero = buffer.indexOf('\0');
        const QByteArray text = zero < 0 ? buffer : buffer.left(zero);
        QByteArray scrambled = text;
        kv::Transform(scrambled);
        buffer = kv::storeSignature().toByteArray() + scrambled;
        if (!kv::Untransform(buffer) || buffer != text)
            std::abort();
    }
    kv::LineList lines = kv::LineList::split(std::move(buffer));
    const kv::LineList whole = lines;
    try {
        kv::takePassword(lines);
    } catch (const kv::Error &) {
        // "#Pass" as the last line: the list index error the program reports.
    }

    // The first block's id, whatever it is, besides two usual ones.
    QByteArray firstId;
    for (qsizetype i = 0; i < whole.count(); ++i) {
        const QByteArrayView line = whole.at(i);
        if (line.size() >= 7 && kv::cp1251::equalsIgnoreCase(line.first(7), "*Begin*")) {
            firstId = line.sliced(7).toByteArray();
            break;
        }
    }

    kv::QuestionPool pool;
    for (const QByteArray &id : { QByteArray("10"), QByteArray("20"), firstId }) {
        try {
            pool.GatherSection(lines, id);
        } catch (const kv::Error &) {
            // A block that runs past the last line.
        }
    }

    kv::RandomSource random;
    random.seed(size);
    const int n = pool.size();
    kv::DrawnList drawn;
    drawn.reset(n);
    // Every draw of a small pool; the first few of a large one (each draw is a scan).
    for (int position = 0; position < std::min(n, 64); ++position) {
        const std::optional<int> index = kv::drawQuestion(drawn, n, random);
        if (!index || *index < 0 || *index >= n || drawn.search(*index))
            std::abort();
        drawn.set(position, *index);
        kv::AnswerSet set;
        int seen = 0;
        while (const std::optional<int> slot = kv::NewAnswer(set, random)) {
            if (*slot < 0 || *slot > 3 || (seen & (1 << *slot)))
                std::abort();
            seen |= 1 << *slot;
            (void)kv::isRightAnswer(pool.at(*index).answers[size_t(*slot)], pool.at(*index));
        }
        if (seen != 0xf)
            std::abort();
    }
    if (n > 0 && n <= 64 && kv::drawQuestion(drawn, n, random))
        std::abort(); // every index was drawn
    return 0;
}
