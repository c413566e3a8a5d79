#pragma once

// The pupils' sign-in codes on the journal's server: made there, kept there only as hashes,
// and seen once, by the teacher who makes them.

#include "journal/journal.h"
#include "journal/settings.h"

#include <QString>

#include <utility>
#include <vector>

namespace kv {

struct PupilCode
{
    QString pupil;
    QString code; // six digits
};

// Makes codes for the class's pupils who have none, or for every pupil with `renew`, as
// `teacher`; the codes just made, by name. With `pupil`, that pupil's code is made anew (and
// those of classmates who have none). Throws JournalError.
std::vector<PupilCode> makePupilCodes(const JournalSettings &settings, const JournalLogin &teacher,
    const QString &className, bool renew, const QString &pupil = {});

} // namespace kv
