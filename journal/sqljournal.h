#pragma once

#include "journal/journal.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>

namespace kv {

// The one implementation of Journal over Qt SQL; the two back ends differ only in how they
// connect and in a few words of their schema.
class SqlJournal : public Journal
{
public:
    ~SqlJournal() override;

    JournalBackend backend() const override { return m_backend; }
    QString location() const override { return m_location; }

    std::vector<ClassInfo> classes(bool withHidden) override;
    std::vector<PupilInfo> pupils(const QString &className, bool withHidden) override;
    void addClass(const QString &name) override;
    void renameClass(const QString &name, const QString &newName) override;
    void deleteClass(const QString &name) override;
    void addPupil(const QString &className, const QString &name) override;
    void renamePupil(const QString &className, const QString &name,
                     const QString &newName) override;
    PupilRemoval removePupil(const QString &className, const QString &name) override;
    PasteResult pasteNames(const QString &className, const QString &text) override;

    WriteResult writeSitting(const SittingRecord &sitting) override;
    void setAside(const SittingRecord &sitting, const QString &reason) override;
    std::vector<SetAsideSitting> setAsideSittings() override;
    std::vector<SittingRow> sittings(const SittingFilter &filter) override;
    std::optional<SittingRecord> sitting(const QUuid &id) override;
    JournalSummary summary(const SittingFilter &filter) override;
    std::vector<ProgressPoint> progress(const QString &className, const QString &pupil,
                                        const SittingFilter &filter) override;
    bool deleteSitting(const QUuid &id) override;
    int countSittingsBefore(const QDate &date) override;
    int deleteSittingsBefore(const QDate &date) override;

    int schemaVersion();

protected:
    SqlJournal(JournalBackend backend, QString location);

    // Opens m_db (already configured by the back end) and makes sure the schema is there.
    void connect(const QString &grantTo);

    const QString &connectionName() const { return m_connection; }

    QSqlDatabase m_db;

private:
    QSqlQuery run(const QString &sql, std::initializer_list<QVariant> values = {});
    QSqlQuery run(const QString &sql, const QVariantList &values);
    void runStatement(const QString &sql);
    void waitBrieflyWhenBusy();
    void begin();
    void commit();
    void rollback();
    template<typename F>
    auto inTransaction(F &&f);
    void createSchema(const QString &grantTo);
    // setaside.cpp: what schema version 2 adds (set-aside sittings, a sitting's digest and
    // notes), for a new journal and as the upgrade of a version 1 one.
    static QStringList setAsideSchema();
    void grantSetAside(const QString &role);
    void upgradeSchema(const QString &grantTo);
    void noteRepeat(const SittingRecord &sitting, const QString &digest);
    qint64 classId(const QString &name, bool create);
    void addPupilIn(qint64 classId, const QString &name, PasteResult *report);

    JournalBackend m_backend;
    bool m_inTransaction = false;
    QString m_location;
    QString m_connection;
};

std::unique_ptr<SqlJournal> openSqliteJournal(const QString &file);
std::unique_ptr<SqlJournal> openPostgresJournal(const JournalSettings &settings,
                                                const std::optional<JournalLogin> &login);

// True when the folder is on NFS, SMB/CIFS or another file system that other machines share.
bool onNetworkFileSystem(const QString &folder);

} // namespace kv
