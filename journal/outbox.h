#pragma once

#include "journal/sitting.h"

#include <QString>
#include <QStringList>

namespace kv {

class Journal;

// Sittings the journal could not take yet, one file a sitting, in the pupil's own data folder.
// A file is written whole (temporary file, fsync, rename) or not at all.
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
    QStringList files() const; // full paths, oldest first
    int count() const { return int(files().size()); }

    struct SendReport
    {
        int sent = 0;         // written now
        int alreadyThere = 0; // the journal had them: removed from the outbox
        int left = 0;         // still waiting
        QStringList damaged;  // unreadable files, moved aside to *.damaged
        QString error;        // why the sending stopped; empty when all went
    };
    // Writes every waiting sitting to the journal, removing each once it is there; stops at
    // the first refusal.
    SendReport send(Journal &journal);

private:
    QString m_folder;
};

// The outbox file's contents and back. fromJson throws JournalError on a damaged file.
QByteArray sittingToJson(const SittingRecord &sitting);
SittingRecord sittingFromJson(const QByteArray &json);

} // namespace kv
