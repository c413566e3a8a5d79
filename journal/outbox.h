#pragma once

#include "journal/settings.h"
#include "journal/sitting.h"

#include <QString>
#include <QStringList>
#include <QUuid>

namespace kv {

class Journal;

// A sitting still running keeps the outbox's sending away from its file, which is rewritten
// after each answer: only a program that was cut off leaves it to be sent. The hold is a lock
// on a file of its own, which the system lets go of however the program ends.
class OpenSitting
{
public:
    OpenSitting(const QString &folder, const QUuid &id);
    ~OpenSitting();
    OpenSitting(const OpenSitting &) = delete;
    OpenSitting &operator=(const OpenSitting &) = delete;

    // <id>.open beside the sitting's file.
    static QString lockPath(const QString &folder, const QUuid &id);

private:
    QString m_path;
    int m_fd = -1;
};

// Sittings the journal could not take yet, one file a sitting, in the pupil's own data folder.
// A file is written whole (temporary file, fsync, rename) or not at all, readable by its
// owner only.
class Outbox
{
public:
    explicit Outbox(QString folder);

    // <user data folder>/outbox
    static QString defaultFolder();

    const QString &folder() const { return m_folder; }

    // Throws JournalError when the file cannot be written.
    void put(const SittingRecord &sitting);
    void remove(const QUuid &id);
    // Moves the sitting's file aside to *.refused: the journal will never take it.
    void setAside(const QUuid &id);
    QStringList files() const; // full paths, oldest first
    int count() const { return int(files().size()); }

    // Sittings the journal refused for good (*.refused), kept here for a person to look at.
    QStringList refusedFiles() const;

    struct SendReport
    {
        int sent = 0;         // written now
        int alreadyThere = 0; // the journal had them: removed from the outbox
        int left = 0;         // still waiting
        int setAside = 0;     // refused by the journal's check: kept there for the teacher
        QStringList damaged;  // unreadable files, moved aside to *.damaged
        QStringList refused;  // refused for good by the database, moved aside to *.refused
        QString error;        // why the sending stopped; empty when all went
    };
    // Writes every waiting sitting to the journal, removing each once it is there. A sitting
    // the database refuses for good is set aside and the rest go on; any other error stops
    // the sending, to be tried again later. A sitting still running (held open) waits.
    SendReport send(Journal &journal, const MarkThresholds &marks);

private:
    QString m_folder;
};

// The outbox file's contents and back. fromJson throws JournalError on a damaged file.
QByteArray sittingToJson(const SittingRecord &sitting);
SittingRecord sittingFromJson(const QByteArray &json);

} // namespace kv
