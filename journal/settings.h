#pragma once

#include <QString>

namespace kv {

enum class JournalBackend { SQLite, PostgreSQL };
enum class AskName { List, Typed };
// Where a sitting runs and is scored: on the journal's server (its functions draw, time and
// score), or on the pupil's computer, which sends the finished sitting. Auto: journal.conf
// does not say, and the backend decides (see sittingsAt).
enum class SittingsAt { Auto, Local, Server };

// The control work's mark from its percent: at or above `five` gives 5, and so on; below
// `three` gives 2.
struct MarkThresholds
{
    int five = 85;
    int four = 70;
    int three = 50;

    int markFor(int percent) const;
    bool operator==(const MarkThresholds &) const = default;
};

// The [journal] group of journal.conf in the bank's data folder.
struct JournalSettings
{
    bool enabled = false;
    JournalBackend backend = JournalBackend::SQLite;
    QString path; // sqlite; empty: the default place (see sqliteFilePath)
    QString host; // postgresql: the pupils' connection
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslmode; // empty: the driver's default (prefer)
    MarkThresholds marks;
    AskName askName = AskName::List;
    // journal.conf's sittings key as written; Auto without it.
    SittingsAt sittings = SittingsAt::Auto;

    bool operator==(const JournalSettings &) const = default;
};

// Where the sittings run: the key when given, else on the server with PostgreSQL and on the
// pupil's computer with SQLite.
SittingsAt sittingsAt(const JournalSettings &settings);

struct JournalSettingsRead
{
    JournalSettings settings; // enabled is false whenever error is set
    QString error;            // one line naming the file and the key; empty when the file is sound
};

QString journalSettingsPath(const QString &dataDir);

// No file reads as a journal that is off, with no error.
JournalSettingsRead readJournalSettings(const QString &dataDir);

// Writes journal.conf whole or leaves the old one; false with a reason in Russian.
bool writeJournalSettings(const QString &dataDir, const JournalSettings &settings,
                          QString *error);

// The pupil's own data folder: the XDG data folder's korvanelith, even when
// $KORVANELITH_DATA_DIR points at a shared bank folder.
QString userDataDirectory();

// The data folder as the program finds it: $KORVANELITH_DATA_DIR, else the XDG data folder.
QString bankDataDirectory();

// The SQLite file: `path` (relative to the data folder) when given; else journal.sqlite in the
// data folder, whether or not this account may write there.
QString sqliteFilePath(const JournalSettings &settings, const QString &dataDir);

} // namespace kv
