// Sittings the journal keeps beside the others: refused ones and conflicting copies.

#include "journal/outbox.h"
#include "journal/sittingcheck.h"
#include "journal/sqljournal.h"

namespace kv {

using namespace journalvalues;

void SqlJournal::noteRepeat(const SittingRecord &s, const QString &digest)
{
    // The same content again is harmless and kept once; other content under a known id is
    // either a mistake or someone taking a real sitting's place, and the teacher decides.
    run(QStringLiteral("sitting.note_repeat"),
        { idText(s.id), digest, utcText(QDateTime::currentDateTimeUtc()),
            QString::fromUtf8(sittingToJson(s)) });
}

void SqlJournal::setAside(const SittingRecord &s, const QString &reason)
{
    const QString digest = QString::fromLatin1(sittingDigest(s));
    inTransaction([&] {
        run(QStringLiteral("sitting.set_aside"),
            { idText(s.id), digest, nn(reason), utcText(QDateTime::currentDateTimeUtc()),
                QString::fromUtf8(sittingToJson(s)) });
    });
}

std::vector<SetAsideSitting> SqlJournal::setAsideSittings()
{
    Rows q = run(QStringLiteral("set_aside.list"));
    std::vector<SetAsideSitting> out;
    while (q.next()) {
        SetAsideSitting row;
        const bool refused = q.value(0).toString() == u"refused";
        row.kind = refused ? SetAsideKind::Refused : SetAsideKind::Conflict;
        row.reason = refused
            ? q.value(1).toString()
            : QStringLiteral("в журнале уже есть работа с тем же номером, но другая");
        row.received = fromUtcText(q.value(2).toString());
        try {
            row.sitting = sittingFromJson(q.value(3).toString().toUtf8());
        } catch (const JournalError &) {
            row.reason += QStringLiteral(" (содержимое не читается)");
        }
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace kv
