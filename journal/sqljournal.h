#pragma once

#include "journal/database.h"
#include "journal/journal.h"

#include <memory>

namespace kv {

// The one implementation of Journal: the statements of journal/sql/ on either database.
// Its methods live in a file per concern: sqljournal.cpp (opening, the schema, the server's
// checks), classes.cpp, sittings.cpp, setaside.cpp and summary.cpp.
class SqlJournal : public Journal
{
public:
    explicit SqlJournal(std::unique_ptr<Database> db);
    ~SqlJournal() override;

    // Makes sure the schema is there. mayCreate: this connection makes it when it is missing
    // (SQLite, or the teacher's role on the server); pupilRole: the role its rights go to.
    void open(bool mayCreate, const QString &pupilRole);

    JournalBackend backend() const override { return m_db->backend(); }
    QString location() const override { return m_db->location(); }

    std::vector<ClassInfo> classes(bool withHidden) override;
    std::vector<PupilInfo> pupils(const QString &className, bool withHidden) override;
    void addClass(const QString &name) override;
    void renameClass(const QString &name, const QString &newName) override;
    void deleteClass(const QString &name) override;
    void addPupil(const QString &className, const QString &name) override;
    void renamePupil(
        const QString &className, const QString &name, const QString &newName) override;
    PupilRemoval removePupil(const QString &className, const QString &name) override;
    PasteResult pasteNames(const QString &className, const QString &text) override;

    WriteResult writeSitting(const SittingRecord &sitting) override;
    void writeStart(const SittingRecord &sitting) override;
    void setAside(const SittingRecord &sitting, const QString &reason) override;
    std::vector<SetAsideSitting> setAsideSittings() override;
    using Journal::sittings;
    void sittings(const SittingFilter &filter, Batches sizes,
        const std::function<bool(std::vector<SittingRow> rows)> &batch) override;
    std::optional<SittingRecord> sitting(const QUuid &id) override;
    JournalSummary summary(const SittingFilter &filter) override;
    std::vector<ProgressPoint> progress(
        const QString &className, const QString &pupil, const SittingFilter &filter) override;
    bool deleteSitting(const QUuid &id) override;
    int countSittingsBefore(const QDate &date) override;
    int deleteSittingsBefore(const QDate &date) override;

    int schemaVersion();

    // Where the sittings run: decides the pupils' role's rights given with the schema and
    // what the server's check allows it.
    void setSittings(SittingsAt sittings) { m_sittings = sittings; }

    // Writes a made-up sitting the way a real one goes, in a transaction rolled back at the
    // end: throws JournalError when a result would be refused.
    void tryWrite();

    // What the server lets a pupils' role do that it must not, and an older server than the
    // journal needs: one line each, with its fix. Empty when all is well.
    QStringList serverProblems(const QString &pupilRole);
    // What the administrator's set-up leaves unbounded for the pupils' role: warnings, each
    // with its fix, that do not stop the journal.
    QStringList serverAdvice(const QString &pupilRole);

private:
    Rows run(const QString &name, const QVariantList &values = {});
    Rows runRepeated(const QString &name, const QVariantList &values);
    // A statement with {where}, filled with the filter's conditions.
    // `batches`: the rows read from the database as they are fetched (see Database::stream).
    Rows runFiltered(
        const QString &name, const SittingFilter &filter, Journal::Batches batches = { 0, 0 });
    // A refusal of rights names the role that may do it.
    JournalError explained(const JournalError &error) const;

    template <typename F> auto inTransaction(F &&f)
    {
        std::unique_ptr<Database::Transaction> t;
        try {
            t = m_db->transaction();
        } catch (const JournalError &e) {
            throw explained(e);
        }
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            commit(*t);
        } else {
            auto result = f();
            commit(*t);
            return result;
        }
    }
    void commit(Database::Transaction &t);

    void createSchema(const QString &pupilRole);
    // Brings a journal of an earlier version up to this one (the teacher's role on a server).
    void upgradeSchema(bool mayUpgrade, const QString &pupilRole);
    void grantRights(const QString &pupilRole);
    void upgradeTo(int version);
    void makeFunctions();
    WriteResult insertSitting(const SittingRecord &sitting);
    void insertStart(const SittingRecord &sitting);
    // Section ids kept as hex by journals before version 3, rewritten as text.
    void rewriteSectionIds();
    // A sitting whose id the journal holds: kept once per content, a conflict when it differs.
    void noteRepeat(const SittingRecord &sitting, const QString &digest);
    qint64 classId(const QString &name, bool create);
    void addPupilIn(qint64 classId, const QString &name, PasteResult *report);

    std::unique_ptr<Database> m_db;
    QString m_owner; // the role that owns the tables on the server
    SittingsAt m_sittings = SittingsAt::Local;
};

std::unique_ptr<SqlJournal> openSqliteJournal(const QString &file);
std::unique_ptr<SqlJournal> openPostgresJournal(
    const JournalSettings &settings, const std::optional<JournalLogin> &login);

// True when the folder is on NFS, SMB/CIFS or another file system that other machines share.
bool onNetworkFileSystem(const QString &folder);

// The journal's forms of its values: times as UTC text, modes as words, section ids as hex.
namespace journalvalues {
QString utcText(const QDateTime &t);
QDateTime fromUtcText(const QString &text);
QString dayStart(const QDate &date); // the first instant of a local date, as stored
QString modeText(SittingMode mode);
SittingMode modeFrom(const QString &text);
QString idText(const QUuid &id);
// Qt binds a null QString as NULL; the journal's text columns hold empty text instead.
inline QString nn(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}
} // namespace journalvalues

} // namespace kv
