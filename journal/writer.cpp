/*
 * Writes finished sittings to the journal from a worker thread, with an outbox on disk holding
 * each sitting until it is placed. prepare() puts the completed sitting into the outbox before any
 * database is tried. writeAndSend() then checks the account, opens the journal, accepts, removes
 * or sets aside the sitting, and sends the sittings still waiting behind it. begin() and
 * progress() keep the copy of a sitting that is still open in the outbox, tracked by m_open, until
 * write() or writeNow() erases its entry. Each call through runOffThread also passes a `late`
 * value, and pending() reads the counter kept in m_shared.
 */
#include "journal/writer.h"

#include "journal/journal.h"
#include "journal/offthread.h"
#include "journal/outbox.h"
#include "journal/sittingcheck.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace kv {

namespace {

// The database's reason, one line, without the closing full stop the sentence adds.
QString shortReason(const QString &message)
{
    // Keeps the first line, trimmed, with all trailing dots removed: "permission denied.\nDETAIL:
    // ..." becomes "permission denied". The dot is dropped because WriteOutcome::line() adds its
    // own after the reason.
    QString line = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    while (line.endsWith(QLatin1Char('.')))
        line.chop(1);
    return line;
}

struct Attempt
{
    WriteOutcome outcome;
    int sent = 0;
    int left = 0;
};

// Runs on the worker thread: the connection is made, used and dropped there.
Attempt writeAndSend(const JournalSettings &settings, const QString &dataDir, const QString &folder,
                     const SittingRecord *sitting, bool inOutbox, const QString &outboxError)
{
    Attempt a;
    a.outcome.savedToOutbox = inOutbox;
    Outbox outbox(folder);
    // A journal this account cannot write to stays so until someone changes it: say so, and
    // keep the sitting in the outbox for when they have.
    const QString blocked = journalWriteProblem(settings, dataDir);
    // The database is not opened at all, and `left` reports the whole outbox.
    if (!blocked.isEmpty()) {
        a.outcome.reason = blocked;
        a.outcome.willClear = false;
        a.left = outbox.count();
    } else {
        try {
            auto journal = openJournal(settings, dataDir);
            if (sitting) {
                try {
                    // The sitting leaves the outbox whether it was accepted or refused. A refusal
                    // is reported with willClear false, and the sitting is not sent again.
                    if (acceptSitting(*journal, *sitting, settings.marks) == Acceptance::Refused) {
                        a.outcome.reason
                            = QStringLiteral("журнал не принял его: итоги не сходятся с "
                                             "ответами");
                        a.outcome.willClear = false;
                    } else {
                        a.outcome.written = true;
                    }
                    outbox.remove(sitting->id);
                } catch (const JournalError &e) {
                    // Errors that refusedForGood accepts set the sitting aside in the outbox. Any
                    // other error goes to the outer catch, and the sitting stays in the outbox.
                    if (!refusedForGood(e))
                        throw;
                    outbox.setAside(sitting->id);
                    a.outcome.reason = shortReason(e.message());
                    a.outcome.willClear = false;
                }
            }
            // The earlier sittings that waited go now, behind this one.
            const Outbox::SendReport r = outbox.send(*journal, settings.marks);
            // Counts every sitting that left the waiting queue: those sent, those the journal
            // already held, and those set aside.
            a.sent = r.sent + r.alreadyThere + r.setAside;
            a.left = r.left;
            // The sitting's own reason comes first; the outbox's error only fills a reason that is
            // still empty.
            if (!r.error.isEmpty() && a.outcome.reason.isEmpty())
                a.outcome.reason = shortReason(r.error);
        } catch (const JournalError &e) {
            // The pupil reads this line: the server's own words (English, host and port) are
            // for the teacher's check, not for the result window.
            a.outcome.reason = e.sqlState().startsWith(u"08")
                ? QStringLiteral("нет связи с сервером журнала")
                : shortReason(e.message());
            a.left = outbox.count();
        }
    }
    // When the sitting was not written and the outbox could not take it either, the outbox's error
    // is added to the reason.
    if (sitting && !a.outcome.written && !inOutbox)
        a.outcome.reason += QStringLiteral("; отложить его тоже не удалось: ") + shortReason(outboxError);
    // A written sitting hides any error from sending the older sittings, so the pupil sees only
    // success.
    if (a.outcome.written && sitting)
        a.outcome.reason.clear();
    return a;
}

} // namespace

QString WriteOutcome::line() const
{
    // The cases are checked in order: written; not even kept in the outbox, with no promise made;
    // kept but not clearing on its own, so the teacher is told; otherwise, sent later.
    if (written)
        return QStringLiteral("Результат записан в журнал");
    if (!savedToOutbox)
        return QStringLiteral("Результат не записан в журнал: %1.").arg(reason);
    if (!willClear)
        return QStringLiteral("Результат не записан в журнал: %1. Сообщите учителю.").arg(reason);
    return QStringLiteral("Результат не записан в журнал: %1. Он будет отправлен позже.").arg(reason);
}

struct JournalWriter::Shared
{
    std::atomic<int> running{0};
};

int JournalWriter::pending() const
{
    return m_shared->running.load();
}

JournalWriter::JournalWriter(JournalSettings settings, QString dataDir, QString outboxFolder,
                             QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_dataDir(std::move(dataDir)),
      m_outboxFolder(outboxFolder.isEmpty() ? Outbox::defaultFolder() : std::move(outboxFolder)),
      m_shared(std::make_shared<Shared>())
{
}

JournalWriter::~JournalWriter() = default;

bool JournalWriter::prepare(SittingRecord &sitting, QString *outboxError) const
{
    // The sitting is completed before it is put into the outbox, so the file holds the final
    // record. outboxError is set only when the put throws.
    completeSitting(sitting, m_settings.marks);
    // The outbox holds the sitting before the database is tried: a kill, a hang or a refusal
    // leaves it there to be sent later.
    try {
        Outbox(m_outboxFolder).put(sitting);
        return true;
    } catch (const JournalError &e) {
        *outboxError = e.message();
        return false;
    }
}

void JournalWriter::begin(SittingRecord &sitting)
{
    completeSitting(sitting, m_settings.marks);
    // The start record and the outbox copies written while the sitting is open carry interrupted.
    sitting.interrupted = true;
    // progress() stores copies only for ids in m_open, and write() and writeNow() erase the entry.
    m_open[sitting.id] = std::make_unique<OpenSitting>(m_outboxFolder, sitting.id);
    progress(sitting);
    std::function<bool()> work = [settings = m_settings, dataDir = m_dataDir, sitting] {
        // The worker's result is thrown away by the empty callback. A blocked account or a
        // JournalError only means the start is not recorded.
        try {
            if (!journalWriteProblem(settings, dataDir).isEmpty())
                return false;
            openJournal(settings, dataDir)->writeStart(sitting);
            return true;
        } catch (const JournalError &) {
            return false; // the outbox has it
        }
    };
    runOffThread<bool>(
        this, m_shared, m_timeout, std::move(work), [](const bool &) {}, false);
}

void JournalWriter::progress(const SittingRecord &sitting)
{
    SittingRecord soFar = sitting;
    soFar.interrupted = true;
    // Nothing is stored for a null id or a sitting that begin() did not open. `finished` is
    // stamped with the time of this copy.
    if (soFar.id.isNull() || !m_open.count(soFar.id))
        return;
    soFar.finished = QDateTime::currentDateTimeUtc();
    try {
        Outbox(m_outboxFolder).put(soFar);
    } catch (const JournalError &) {
        // The journal's start still shows the sitting; its answers are lost only with the disk.
    }
}

void JournalWriter::write(SittingRecord sitting, std::function<void(const WriteOutcome &)> done)
{
    QString outboxError;
    const bool inOutbox = prepare(sitting, &outboxError);
    // The file now holds the sitting as it ended: free to be sent.
    m_open.erase(sitting.id);
    WriteOutcome late;
    late.savedToOutbox = inOutbox;
    // m_timeout is in milliseconds: 15000 shows as 15.
    late.reason = QStringLiteral("журнал не ответил за %1 с").arg(m_timeout / 1000.0);
    if (!inOutbox)
        late.reason += QStringLiteral("; отложить его тоже не удалось: ") + shortReason(outboxError);
    // The worker gets copies of the settings, paths and sitting, so it reads no member of this
    // object.
    std::function<WriteOutcome()> work = [settings = m_settings, dataDir = m_dataDir,
                                          folder = m_outboxFolder, sitting, inOutbox, outboxError] {
        return writeAndSend(settings, dataDir, folder, &sitting, inOutbox, outboxError).outcome;
    };
    late.mark = sitting.mark;
    std::function<void(const WriteOutcome &)> deliver
        = [done = std::move(done), mark = sitting.mark](const WriteOutcome &o) {
              WriteOutcome marked = o;
              marked.mark = mark;
              done(marked);
          };
    runOffThread<WriteOutcome>(
        this, m_shared, m_timeout, std::move(work), std::move(deliver), late);
}

void JournalWriter::sendOutbox(std::function<void(int, int, const QString &)> done)
{
    struct Sent
    {
        int sent = 0;
        int left = 0;
        QString error;
    };
    std::function<Sent()> work = [settings = m_settings, dataDir = m_dataDir, folder = m_outboxFolder] {
        // With an empty outbox, no connection is opened and the result is 0 sent, 0 left, no
        // error.
        if (Outbox(folder).count() == 0)
            return Sent{};
        const Attempt a = writeAndSend(settings, dataDir, folder, nullptr, true, QString());
        return Sent{a.sent, a.left, a.outcome.reason};
    };
    Sent late;
    // The count for `late` is taken on the caller's thread when the call is made.
    late.left = Outbox(m_outboxFolder).count();
    late.error = QStringLiteral("журнал не ответил за %1 с").arg(m_timeout / 1000.0);
    runOffThread<Sent>(this, m_shared, m_timeout, std::move(work),
                       [done](const Sent &s) { done(s.sent, s.left, s.error); }, late);
}

// Runs like write(), but on the calling thread: it blocks for as long as the database takes,
// without m_timeout.
WriteOutcome JournalWriter::writeNow(SittingRecord &sitting)
{
    QString outboxError;
    const bool inOutbox = prepare(sitting, &outboxError);
    m_open.erase(sitting.id);
    return writeAndSend(m_settings, m_dataDir, m_outboxFolder, &sitting, inOutbox, outboxError).outcome;
}

} // namespace kv
