#pragma once

#include "journal/settings.h"
#include "journal/sitting.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kv {

// A journal operation that failed; what() and message() say why, in Russian, with the
// database's own reason.
class JournalError : public std::runtime_error
{
public:
    explicit JournalError(const QString &message, const QString &sqlState = {});
    const QString &message() const { return m_message; }
    // The server's SQLSTATE ("42501"); empty when the error has none (SQLite, a refused
    // connection, the journal's own checks). SQLite's few refusals that no retry clears get
    // the class the server would give them.
    QString sqlState() const { return m_sqlState; }

private:
    QString m_message;
    QString m_sqlState;
};

struct ClassInfo
{
    QString name;
    bool hidden = false;
    int pupilCount = 0; // pupils shown in the list (hidden ones not counted)
};

struct PupilInfo
{
    QString name;      // "Фамилия Имя"
    bool hidden = false; // removed from the list but kept for the sittings that name them
    int sittings = 0;
};

enum class PupilRemoval { Deleted, Hidden };

struct PasteResult
{
    QStringList added;
    QStringList alreadyThere; // already in the class (shown again if they were hidden)
    QStringList refused;      // lines that are not a name ("Фамилия Имя", two letters each)
};

// What the teacher's window filters by. Empty or invalid fields do not filter.
struct SittingFilter
{
    QString className;
    QString pupil;
    QDate from; // local dates, both inclusive
    QDate to;
    std::optional<SittingMode> mode;
    QByteArray sectionId;
};

// One line of the sittings table.
struct SittingRow
{
    QUuid id;
    QDateTime started;  // UTC
    QDateTime finished; // UTC
    QString pupil;
    QString className;
    SittingMode mode = SittingMode::ControlWork;
    QString sections; // section names, "; " between them
    int rightCount = 0;
    int questionCount = 0;
    int percent = 0;
    int mark = 0;
    int rungs = 0;
    bool timedOut = false;
    int lostControl = 0; // integrity notes recorded
    bool late = false;     // came from an outbox after the pupil's program gave up on it
    bool unlisted = false; // the pupil was on no list of a class that has one
    bool scoredOnServer = false; // the server ran and scored it, not the pupil's computer
    bool withCode = false; // the pupil signed in with a code
    QString clientAddress; // the pupil's computer as the server saw it
    bool interrupted = false; // never finished: begun and cut off, or left

    qint64 durationSeconds() const { return started.secsTo(finished); }
};

struct PupilMarks
{
    QString pupil;
    QString className;
    int sittings = 0;
    int lastMark = 0;
    QDateTime lastAt; // UTC
    int bestMark = 0;
};

struct MissedQuestion
{
    QString question;
    int asked = 0;
    int wrong = 0; // answered wrong or left unanswered
    double share() const { return asked ? double(wrong) / asked : 0.0; }
};

struct JournalSummary
{
    int sittings = 0;
    int pupils = 0;
    double averagePercent = 0;
    std::array<int, 4> marks{}; // how many 2, 3, 4, 5 (index mark - 2)
    std::vector<PupilMarks> perPupil;   // by class, then name
    std::vector<MissedQuestion> mostMissed; // at most ten, most wrong first
};

struct ProgressPoint
{
    QDateTime at; // UTC, the sitting's start
    int percent = 0;
    int mark = 0;
};

enum class WriteResult { Written, AlreadyThere };

// A sitting the journal keeps beside the others instead of among them: refused (its totals or
// mark disagree with its answers, or lie out of range), or in conflict (its id is already in
// the journal with other content).
enum class SetAsideKind { Refused, Conflict };

struct SetAsideSitting
{
    SetAsideKind kind = SetAsideKind::Refused;
    QString reason;
    QDateTime received; // UTC
    SittingRecord sitting; // as it came
};

// The results journal: one database, SQLite or PostgreSQL, behind one interface. Every
// method throws JournalError when the database refuses; a connection belongs to the thread
// that opened it.
class Journal
{
public:
    virtual ~Journal();

    virtual JournalBackend backend() const = 0;
    // Where the journal lives, for messages: the SQLite file or host:port/database.
    virtual QString location() const = 0;

    // Classes and pupils. The pupils' role reads these lists only; `sittings` is counted with
    // withHidden (the teacher's view) and left 0 without.
    virtual std::vector<ClassInfo> classes(bool withHidden = false) = 0;
    virtual std::vector<PupilInfo> pupils(const QString &className, bool withHidden = false) = 0;
    virtual void addClass(const QString &name) = 0;
    virtual void renameClass(const QString &name, const QString &newName) = 0;
    // A class whose pupils have sittings is hidden with those pupils; the others go.
    virtual void deleteClass(const QString &name) = 0;
    virtual void addPupil(const QString &className, const QString &name) = 0;
    virtual void renamePupil(const QString &className, const QString &name,
                             const QString &newName) = 0;
    virtual PupilRemoval removePupil(const QString &className, const QString &name) = 0;
    // A column pasted from a spreadsheet or a file's lines: one name a line, the class made
    // when it is new. All in one transaction.
    virtual PasteResult pasteNames(const QString &className, const QString &text) = 0;

    // Sittings. The record must carry its id; a repeat of a written id changes no row: when its
    // content differs it is kept aside as a conflict.
    virtual WriteResult writeSitting(const SittingRecord &sitting) = 0;
    // Notes that a sitting began (its id, pupil, sections, time allowed; no answers). One never
    // finished shows among the sittings, as interrupted, once its time allowed is over.
    virtual void writeStart(const SittingRecord &sitting) = 0;
    // Keeps a sitting the journal refused, with the reason, for the teacher to see.
    virtual void setAside(const SittingRecord &sitting, const QString &reason) = 0;
    // The refused sittings and the conflicts, oldest first (the teacher's role).
    virtual std::vector<SetAsideSitting> setAsideSittings() = 0;
    // The sittings of `filter`, newest first.
    std::vector<SittingRow> sittings(const SittingFilter &filter);
    // The same handed over while the query runs, so that a long list shows its first rows at
    // once: `first` rows, then `each` at a time (0: all at once). `batch` gets only rows, never
    // an empty batch; its false stops the reading there.
    struct Batches
    {
        int first = 200;
        int each = 5000;
    };
    virtual void sittings(const SittingFilter &filter, Batches sizes,
        const std::function<bool(std::vector<SittingRow> rows)> &batch)
        = 0;
    virtual std::optional<SittingRecord> sitting(const QUuid &id) = 0;
    virtual JournalSummary summary(const SittingFilter &filter) = 0;
    // The pupil's control works in the filter, oldest first.
    virtual std::vector<ProgressPoint> progress(const QString &className, const QString &pupil,
                                                const SittingFilter &filter) = 0;
    virtual bool deleteSitting(const QUuid &id) = 0;
    // Sittings started before the local date's midnight.
    virtual int countSittingsBefore(const QDate &date) = 0;
    virtual int deleteSittingsBefore(const QDate &date) = 0;
};

// Someone other than journal.conf's user: the teacher's role on the server.
struct JournalLogin
{
    QString user;
    QString password;
};

// Opens the journal that the settings describe, creating its schema on first use where the
// role may. Throws JournalError with the reason.
std::unique_ptr<Journal> openJournal(const JournalSettings &settings, const QString &dataDir,
                                     const std::optional<JournalLogin> &login = std::nullopt);

// What `check` says: one line per step, and whether all of them worked.
struct JournalCheck
{
    bool ok = false;
    QStringList lines;
};
// outboxFolder empty: the account's own outbox.
JournalCheck checkJournal(const JournalSettings &settings, const QString &dataDir,
    const std::optional<JournalLogin> &login = std::nullopt, const QString &outboxFolder = {});

// Why this account cannot write to the journal at all, in Russian (a SQLite file or its folder
// closed to it); empty when nothing stands in the way that can be seen before connecting.
QString journalWriteProblem(const JournalSettings &settings, const QString &dataDir);

// The account the program runs as, as a sitting records it.
QString accountName();

// Fills what the journal adds to a finished sitting: a new id when it has none, the host
// name, the user account, and the control work's mark by the thresholds.
void completeSitting(SittingRecord &sitting, const MarkThresholds &marks);

// The order of names in every list a person reads: the Russian alphabet (Ё beside Е, not
// before А), case aside, numbers by value ("9Б" before "10А").
bool namesInOrder(const QString &a, const QString &b);

// A name as the lists keep it: trimmed, inner spaces single; empty when it is not at least
// two words of two letters or more.
QString normalizedPupilName(const QString &typed);

} // namespace kv
