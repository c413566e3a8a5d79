/*
 * Makes pupils' sign-in codes as the teacher, with the server's statements, in one transaction.
 * With a named pupil, codes.forget runs first and codes.make is then told not to renew, so it
 * makes codes for that pupil and any classmate still without one. Without a pupil, `renew` is
 * passed through. The rows, name then code, are read after the commit.
 */
#include "journal/pupilcodes.h"

#include "journal/database.h"
#include "journal/pq.h"
#include "journal/statements.h"

namespace kv {

std::vector<PupilCode> makePupilCodes(const JournalSettings &settings, const JournalLogin &teacher,
    const QString &className, bool renew, const QString &pupil)
{
    const Statements &sql = Statements::of(JournalBackend::PostgreSQL);
    try {
        pq::Connection c(journalConnectOptions(settings, teacher.user, teacher.password));
        pq::Transaction t(c);
        if (!pupil.isEmpty())
            c.exec(sql.text(QStringLiteral("codes.forget")).toUtf8(), { className, pupil });
        const pq::Result r = c.exec(sql.text(QStringLiteral("codes.make")).toUtf8(),
            { className, renew && pupil.isEmpty() });
        t.commit();
        std::vector<PupilCode> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({ r.value(i, 0).toString(), r.value(i, 1).toString() });
        return out;
    } catch (const pq::Error &e) {
        QString reason = e.message();
        // Error::message ends with the SQLSTATE in brackets; for the functions' own refusals that
        // suffix is cut off so the teacher sees only the reason.
        if (e.sqlState() == u"KV001")
            reason.chop(QStringLiteral(" (KV001)").size());
        throw JournalError(QStringLiteral("Коды входа не выданы: %1").arg(reason), e.sqlState());
    }
}

} // namespace kv
