/*
 * Keeps finished sittings that could not reach the journal as JSON files in an owner-only folder,
 * and sends them later. put() writes one file per sitting id. While a pupil's program still runs a
 * sitting, OpenSitting holds an exclusive flock on a matching .open file, and send() skips any
 * sitting whose lock it cannot take. send() goes oldest first: each file is parsed, marked late
 * and handed to acceptSitting(), then removed, or else renamed .damaged or .refused so that it
 * never blocks the rest. Any other journal error stops the pass and reports how many files are
 * left.
 */
#include "journal/outbox.h"

#include "journal/atomicfile.h"
#include "journal/journal.h"
#include "journal/sittingcheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kv {

namespace {

// An unset time is written as an empty text, which fromUtc parses back to an invalid time.
QString utc(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime fromUtc(const QJsonValue &v)
{
    // Whatever zone the text names, the time comes back as UTC.
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toUTC();
}

} // namespace

QByteArray sittingToJson(const SittingRecord &s)
{
    QJsonObject o;
    // sittingFromJson accepts only format 1.
    o[u"format"] = 1;
    o[u"id"] = s.id.toString(QUuid::WithoutBraces);
    // Any mode but Game is written as control, and any text but game reads back as a control work.
    o[u"mode"] = s.mode == SittingMode::Game ? QStringLiteral("game") : QStringLiteral("control");
    o[u"pupil"] = s.pupil;
    o[u"class"] = s.className;
    o[u"host"] = s.host;
    o[u"account"] = s.account;
    o[u"started"] = utc(s.started);
    o[u"finished"] = utc(s.finished);
    o[u"timeAllowed"] = s.timeAllowed;
    o[u"questionCount"] = s.questionCount;
    o[u"rightCount"] = s.rightCount;
    o[u"percent"] = s.percent;
    o[u"mark"] = s.mark;
    o[u"rungs"] = s.rungs;
    o[u"timedOut"] = s.timedOut;
    // Only when set, so that a finished sitting's file (and its digest) reads as before.
    if (s.interrupted)
        o[u"interrupted"] = true;
    QJsonArray sections;
    for (const SectionRef &r : s.sections)
        sections.append(QJsonObject{{u"id"_qs, QString::fromLatin1(r.id.toHex())},
                                    {u"subject"_qs, r.subject},
                                    {u"section"_qs, r.section}});
    o[u"sections"] = sections;
    QJsonArray notes;
    for (const IntegrityNote &n : s.integrity)
        notes.append(QJsonObject{{u"at"_qs, utc(n.at)}, {u"seconds"_qs, n.seconds}, {u"text"_qs, n.text}});
    o[u"integrity"] = notes;
    QJsonArray answers;
    for (const AnswerRecord &a : s.answers)
        answers.append(QJsonObject{{u"question"_qs, a.question},
                                   {u"answers"_qs, QJsonArray::fromStringList(a.answers)},
                                   {u"chosen"_qs, a.chosen},
                                   {u"right"_qs, a.right},
                                   {u"correct"_qs, a.correct},
                                   {u"seconds"_qs, a.seconds}});
    o[u"answers"] = answers;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

SittingRecord sittingFromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Text that is not JSON, or JSON that is not an object, throws with the parser's reason;
    // send() then sets the file aside as damaged.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw JournalError(QStringLiteral("файл отложенного результата повреждён: %1").arg(error.errorString()));
    const QJsonObject o = doc.object();
    SittingRecord s;
    s.id = QUuid::fromString(o[u"id"].toString());
    // Only a null id, a format other than 1 or a missing answers array mark the file as damaged;
    // any other missing field reads as 0, false or empty.
    if (s.id.isNull() || o[u"format"].toInt() != 1 || !o[u"answers"].isArray())
        throw JournalError(QStringLiteral("файл отложенного результата повреждён: нет id или ответов"));
    s.mode = o[u"mode"].toString() == u"game" ? SittingMode::Game : SittingMode::ControlWork;
    s.pupil = o[u"pupil"].toString();
    s.className = o[u"class"].toString();
    s.host = o[u"host"].toString();
    s.account = o[u"account"].toString();
    s.started = fromUtc(o[u"started"]);
    s.finished = fromUtc(o[u"finished"]);
    s.timeAllowed = o[u"timeAllowed"].toString();
    s.questionCount = o[u"questionCount"].toInt();
    s.rightCount = o[u"rightCount"].toInt();
    s.percent = o[u"percent"].toInt();
    s.mark = o[u"mark"].toInt();
    s.rungs = o[u"rungs"].toInt();
    s.timedOut = o[u"timedOut"].toBool();
    s.interrupted = o[u"interrupted"].toBool();
    for (const QJsonValue &v : o[u"sections"].toArray()) {
        const QJsonObject r = v.toObject();
        s.sections.push_back({QByteArray::fromHex(r[u"id"].toString().toLatin1()),
                              r[u"subject"].toString(), r[u"section"].toString()});
    }
    for (const QJsonValue &v : o[u"integrity"].toArray()) {
        const QJsonObject n = v.toObject();
        s.integrity.push_back({fromUtc(n[u"at"]), n[u"seconds"].toDouble(), n[u"text"].toString()});
    }
    for (const QJsonValue &v : o[u"answers"].toArray()) {
        const QJsonObject a = v.toObject();
        AnswerRecord r;
        r.question = a[u"question"].toString();
        for (const QJsonValue &x : a[u"answers"].toArray())
            r.answers << x.toString();
        // A missing chosen or right reads as -1 rather than 0.
        r.chosen = a[u"chosen"].toInt(-1);
        r.right = a[u"right"].toInt(-1);
        r.correct = a[u"correct"].toBool();
        r.seconds = a[u"seconds"].toDouble();
        s.answers.push_back(r);
    }
    return s;
}

Outbox::Outbox(QString folder) : m_folder(std::move(folder))
{
}

QString OpenSitting::lockPath(const QString &folder, const QUuid &id)
{
    return QDir(folder).filePath(id.toString(QUuid::WithoutBraces) + QStringLiteral(".open"));
}

// Creates the folder and the lock file, then tries the exclusive lock without waiting. If another
// process already holds the lock, or the file cannot be opened, m_fd stays -1 and the object holds
// nothing.
OpenSitting::OpenSitting(const QString &folder, const QUuid &id)
    : m_path(lockPath(folder, id))
{
    QDir().mkpath(folder);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

OpenSitting::~OpenSitting()
{
    // Only the holder removes the lock file. It is unlinked while still locked, so a sender that
    // opens the path afterwards finds no file and goes ahead.
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

namespace {

// True while another program (or this one) holds the sitting open; false when it is free to
// send, holding it then until `held` goes.
bool stillRunning(const QString &lock, int *held)
{
    *held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
    if (*held < 0)
        return false; // never held, or let go
    // The lock is now the caller's, kept in held until that descriptor is closed.
    if (::flock(*held, LOCK_EX | LOCK_NB) == 0)
        return false;
    ::close(*held);
    *held = -1;
    return true;
}

} // namespace

QString Outbox::defaultFolder()
{
    return QDir(userDataDirectory()).filePath(QStringLiteral("outbox"));
}

void Outbox::put(const SittingRecord &sitting)
{
    // Made if missing; its rights are narrowed on every put, whether or not the folder is new.
    if (!QDir().mkpath(m_folder))
        throw JournalError(QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(m_folder)));
    // Another account on the computer must not read a classmate's answers, nor change them
    // before they are sent.
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Named after the sitting id, so putting the same sitting again replaces its file.
    const QString path =
        QDir(m_folder).filePath(sitting.id.toString(QUuid::WithoutBraces) + QStringLiteral(".json"));
    QString error;
    // A failed write becomes a JournalError that carries the writer's message; the file is
    // readable by its owner only.
    if (!writeFileAtomically(path, sittingToJson(sitting), &error, 0600))
        throw JournalError(error);
}

void Outbox::remove(const QUuid &id)
{
    // A missing file is not an error: the result of remove is not checked.
    QFile::remove(QDir(m_folder).filePath(id.toString(QUuid::WithoutBraces) + QStringLiteral(".json")));
}

void Outbox::setAside(const QUuid &id)
{
    const QString path = QDir(m_folder).filePath(id.toString(QUuid::WithoutBraces));
    // The renamed file drops out of files() and shows up in refusedFiles().
    QFile::rename(path + QStringLiteral(".json"), path + QStringLiteral(".refused"));
}

QStringList Outbox::files() const
{
    QStringList out;
    const QDir dir(m_folder);
    // Oldest first, so the journal's order follows the sittings'.
    const QFileInfoList list = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files,
                                                 QDir::Time | QDir::Reversed);
    for (const QFileInfo &f : list)
        out << f.absoluteFilePath();
    return out;
}

QStringList Outbox::refusedFiles() const
{
    // Same order as files(): the oldest refused file first.
    QStringList out;
    for (const QFileInfo &f : QDir(m_folder).entryInfoList(
             { QStringLiteral("*.refused") }, QDir::Files, QDir::Time | QDir::Reversed))
        out << f.absoluteFilePath();
    return out;
}

Outbox::SendReport Outbox::send(Journal &journal, const MarkThresholds &marks)
{
    SendReport report;
    // What a program killed while putting a sitting here left: never a sitting, only its
    // unfinished temporary file.
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QFileInfo &tmp : QDir(m_folder).entryInfoList({QStringLiteral(".*.json.*.tmp")},
                                                            QDir::Files | QDir::Hidden)) {
        if (tmp.lastModified().toUTC() < stale)
            QFile::remove(tmp.absoluteFilePath());
    }
    // The list is taken once; files put while the pass runs wait for the next send.
    const QStringList waiting = files();
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const QString &path = waiting[i];
        // chopped(5) drops .json and gives the path that lockPath builds: /o/abc.json looks at
        // /o/abc.open.
        const QString lock = path.chopped(5) + QStringLiteral(".open");
        int held = -1;
        // A sitting still open is skipped and left for a later send; held is -1 then, so the guard
        // below does nothing.
        if (stillRunning(lock, &held))
            continue;
        // Let go once the file has been dealt with: a cut-off sitting's lock goes with it.
        const auto release = qScopeGuard([&] {
            if (held < 0)
                return;
            // The lock file goes whenever the .json is gone, whether sent, removed, or renamed
            // .damaged or .refused; it stays only when the pass stopped on this file.
            if (!QFile::exists(path))
                ::unlink(QFile::encodeName(lock).constData());
            ::close(held);
        });
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue; // sent and removed by another writer meanwhile
        SittingRecord s;
        try {
            s = sittingFromJson(f.readAll());
        } catch (const JournalError &) {
            // Kept aside for a person to look at; it must not block the ones behind it.
            f.close();
            // Renamed away from .json, so files() no longer lists it.
            QFile::rename(path, path + QStringLiteral(".damaged"));
            report.damaged << path + QStringLiteral(".damaged");
            continue;
        }
        f.close();
        // Every sitting sent from the outbox is marked late.
        s.late = true;
        try {
            switch (acceptSitting(journal, s, marks)) {
            case Acceptance::Written:
                ++report.sent;
                break;
            case Acceptance::AlreadyThere:
                ++report.alreadyThere;
                break;
            case Acceptance::Refused:
                ++report.setAside;
                break;
            }
            // All three outcomes remove the file, including a refusal, which is counted in
            // setAside.
            QFile::remove(path);
        } catch (const JournalError &e) {
            if (refusedForGood(e)) {
                // Sending it again would fail again: it must not hold up the ones behind it.
                const QString aside = path.chopped(5) + QStringLiteral(".refused");
                QFile::rename(path, aside);
                report.refused << aside;
                continue;
            }
            report.error = e.message();
            // The failing file counts as left: with 5 files waiting and a failure at i = 2, left
            // is 3, and those three files wait for the next send.
            report.left = int(waiting.size() - i);
            return report;
        }
    }
    return report;
}

} // namespace kv
