#pragma once

#include "journal/settings.h"
#include "journal/sitting.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace kv {

class OpenSitting;

struct WriteOutcome
{
    bool written = false;
    QString reason; // why it went to the outbox; empty when written
    bool savedToOutbox = false; // false only when even the outbox could not take it
    int mark = 0; // the mark the journal's thresholds give the sitting
    bool willClear = true; // the reason can pass by itself (a server down, a lock), so the
                           // outbox sends the sitting later; false when a person must act

    // The result window's line: "Результат записан в журнал", "Результат не записан в
    // журнал: <reason>. Он будет отправлен позже." when the reason can pass, else one that
    // asks the pupil to tell the teacher.
    QString line() const;
};

// Writes sittings without holding up the windows: the sitting goes to the outbox first, the
// database write runs on a worker thread, and the callback comes back on the caller's thread
// (through `context`) with "written" or the reason it stays in the outbox. After Timeout the
// callback comes with the outbox; a write that still lands later is not doubled.
class JournalWriter : public QObject
{
public:
    static constexpr int Timeout = 5000; // ms

    // outboxFolder empty: Outbox::defaultFolder().
    JournalWriter(JournalSettings settings, QString dataDir, QString outboxFolder = {},
                  QObject *parent = nullptr);
    ~JournalWriter() override;

    const JournalSettings &settings() const { return m_settings; }

    // Completes the record (id, host, account, mark) and writes it; the callback gets the
    // completed record's outcome. The outbox's earlier sittings go too.
    void write(SittingRecord sitting, std::function<void(const WriteOutcome &)> done);

    // A sitting begins: completes the record (id, host, account), keeps it in the outbox as
    // interrupted, held open while it runs, and notes its start in the journal on a worker
    // thread. A program cut off before the end leaves the outbox file to be sent at its next
    // start; the journal's start shows it meanwhile.
    void begin(SittingRecord &sitting);
    // The answers so far of a sitting begun: its outbox file rewritten whole.
    void progress(const SittingRecord &sitting);

    // Sends the outbox (the program's start); done gets how many went and what is left.
    void sendOutbox(std::function<void(int sent, int left, const QString &error)> done);

    // The same, blocking, for tools and tests.
    WriteOutcome writeNow(SittingRecord &sitting);

    void setTimeout(int ms) { m_timeout = ms; }

    // Writes still running on their threads, timed out or not. Nothing waits for them at the
    // program's end: each sitting is in the outbox before its write starts, so one cut off
    // there is sent at the next start.
    int pending() const;

    struct Shared;

private:
    // Completes the record and puts it in the outbox; false with the reason when it cannot.
    bool prepare(SittingRecord &sitting, QString *outboxError) const;

    JournalSettings m_settings;
    QString m_dataDir;
    QString m_outboxFolder;
    int m_timeout = Timeout;
    std::shared_ptr<Shared> m_shared;
    std::map<QUuid, std::unique_ptr<OpenSitting>> m_open;
};

} // namespace kv
