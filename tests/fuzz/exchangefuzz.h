/*
 * Shared by the per-format fuzz entries. run imports the same bytes twice, without and then with
 * replacement of unreadable bytes. checkTaken aborts if a taken question could not be stored in
 * the bank. writeBack writes what was taken in the same format, and reading that back must give
 * the same questions with no skips. Any broken rule ends in std::abort, which the fuzzer reports
 * as a crash.
 */
#pragma once
// The question readers on any bytes: what they take must be what the bank can hold, and
// written back in the same format it must read back the same.

#include "exchange/aiken.h"
#include "exchange/csv.h"
#include "exchange/gift.h"
#include "exchange/importer.h"
#include "store/banktext.h"
#include "store/cp1251.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kv::exchange::fuzz {

inline void checkTaken(const ImportResult &r)
{
    // The question list and the report's count of taken questions must agree.
    if (int(r.questions.size()) != r.report.taken)
        std::abort();
    for (const ImportedQuestion &q : r.questions) {
        const QString texts[] = { q.question.text, q.question.answers[0], q.question.answers[1],
            q.question.answers[2], q.question.answers[3] };
        for (const QString &t : texts) {
            // Each text must be non-empty, already trimmed, a single line by banktext's rule,
            // harmless to the bank's line format, and encodable in Windows-1251.
            if (t.isEmpty() || t != t.trimmed() || t != banktext::oneLine(t) || banktext::breaksBank(t)
                || !cp1251::encode(t))
                std::abort();
        }
        for (const QString &name : q.category) {
            if (name.isEmpty() || !cp1251::encode(name))
                std::abort();
        }
    }
}

inline QByteArray writeBack(Format format, const ImportResult &r)
{
    // Everything goes into one section, so categories are not written back and only the questions
    // themselves are compared.
    ExportSection section { { QStringLiteral("Раздел") }, {} };
    for (const ImportedQuestion &q : r.questions)
        section.questions.push_back(q.question);
    switch (format) {
    case Format::Gift:
        return writeGift({ section });
    case Format::Aiken:
        return writeAiken({ section });
    case Format::Csv:
        return writeCsv({ section });
    }
    return {};
}

inline int run(Format format, const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Both modes: unreadable bytes either skip the question or are replaced.
    for (const bool replace : { false, true }) {
        const ImportResult r = importBytes(bytes, format, { replace });
        checkTaken(r);
        const ImportResult back = importBytes(writeBack(format, r), format);
        // The writer's own output must read back with no skips and the same number of questions.
        if (!back.report.skips.empty() || back.questions.size() != r.questions.size())
            std::abort();
        for (size_t i = 0; i < r.questions.size(); ++i) {
            if (!(back.questions[i].question == r.questions[i].question))
                std::abort();
        }
    }
    return 0;
}

} // namespace kv::exchange::fuzz
