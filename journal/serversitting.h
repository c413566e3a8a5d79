#pragma once

// The pupil's side of a sitting the journal's server runs: sign in, the bank's outline, then
// one question after another. The server draws, times and scores; this side only shows what
// it returns. Every call blocks until the server answers: run them off the interface thread.

#include "journal/settings.h"
#include "journal/sitting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kv {

namespace pq {
class Connection;
}

// A step that did not happen: the server refused it (its reason, in Russian, for the pupil),
// or the server could not be reached at all.
class ServerSittingError : public std::runtime_error
{
public:
    ServerSittingError(const QString &message, bool refused);
    const QString &message() const { return m_message; }
    // True: the server said no. False: no link to the server.
    bool refused() const { return m_refused; }

private:
    QString m_message;
    bool m_refused;
};

struct ServerPupil
{
    QString className;
    QString pupil;
    bool withCode = false; // the pupil's class signs in with codes
};

struct OutlineSection
{
    QByteArray id; // as the bank's tree holds it
    QByteArray parent; // empty for a top-level node
    QString name;
    bool ticked = false;
    QString marks; // the node's marks in the bank's tree
};

// What the pupil's main window shows of the published bank: never a question or an answer.
struct ServerOutline
{
    qint64 version = 0; // 0: nothing published
    SittingMode mode = SittingMode::ControlWork;
    int questionCount = 0;
    QString timeText; // as the bank gives it, "00.25.00"
    int timeSeconds = 0;
    bool reviewAllowed = false;
    std::vector<int> marks; // the mark for each percent 0..100
    std::vector<int> grades; // the game's grade for each count of right answers 0..15
    std::vector<OutlineSection> sections;
};

struct ServerQuestion
{
    bool none = true; // nothing more to ask: finish the sitting
    int number = 0; // from 1
    int total = 0;
    QString question;
    QStringList answers; // four, in the server's order
    std::optional<int> secondsLeft; // by the server's clock; none in the game
};

struct ServerAnswer
{
    QString recorded; // the server's time, UTC text
    std::optional<bool> correct; // the game only
    bool timeUp = false; // too late: the answer was not taken, the sitting is over
};

struct ServerResult
{
    int questionCount = 0;
    int rightCount = 0;
    int percent = 0;
    int mark = 0;
    int rungs = 0;
    bool timedOut = false;
    bool reviewAllowed = false;
};

struct ServerReviewLine
{
    int number = 0;
    QString question;
    QString rightAnswer;
    bool correct = false;
    bool answered = false;
};

// The sitting as the server has it now: what the pupil's program re-reads after a
// notification (the teacher may have ended it or moved its time limit).
struct ServerStatus
{
    std::optional<int> secondsLeft; // by the server's clock; none in the game and once over
    bool finished = false; // finish() gives the result
    bool timedOut = false;
};

class ServerSitting
{
public:
    // As the pupils' role of journal.conf; connects at the first call.
    explicit ServerSitting(const JournalSettings &settings);
    ~ServerSitting();
    ServerSitting(const ServerSitting &) = delete;
    ServerSitting &operator=(const ServerSitting &) = delete;

    // One empty round trip: whether the server answers at all.
    void ping();
    std::vector<ServerPupil> pupils();
    ServerOutline outline();

    // Signs the pupil in (code empty for a class without codes); the token is kept here.
    void signIn(const QString &className, const QString &pupil, const QString &code,
        const QString &host, const QString &account);
    // A new sitting over the sections (the ticked ones of a control work; the game's one).
    void start(SittingMode mode, const std::vector<QByteArray> &sectionIds);
    // The signed-in pupil's running sitting, taken over with a new secret; false when none.
    bool resume();
    bool hasSitting() const { return !m_sittingId.isEmpty(); }
    QString sittingId() const { return m_sittingId; }
    SittingMode mode() const { return m_mode; }
    int total() const { return m_total; }

    ServerQuestion next();
    ServerAnswer answer(int number, int choice);
    // An integrity note, numbered from 1 in the order they happened; false once it is over.
    bool note(int number, double seconds, const QString &text);
    ServerResult finish();
    std::vector<ServerReviewLine> review();
    // Also tells the server that the program is still there: call it every few seconds
    // (the teacher's page shows a sitting silent for 15 s as out of touch).
    ServerStatus status();

private:
    // One step, repeated once on a new connection when the connection broke.
    std::vector<std::vector<QVariant>> call(const char *name, const QVariantList &values);
    std::vector<std::vector<QVariant>> callOnce(
        const char *name, const QString &sql, const QVariantList &values);
    void needSitting() const;

    JournalSettings m_settings;
    std::unique_ptr<pq::Connection> m_connection;
    QString m_token;
    QString m_sittingId;
    QString m_secret;
    SittingMode m_mode = SittingMode::ControlWork;
    int m_total = 0;
    bool m_repeated = false; // the last step went a second time, on a new connection
};

// What stands in the way of the pupils' role of `settings` running a sitting on the server:
// no connection, no right to call the functions, or no bank published. Empty when nothing.
QString serverSittingProblem(const JournalSettings &settings);
// A warning when the pupils' role signs in with a password (which any pupil may change for
// the whole class); empty otherwise, or when no connection can be made.
QString serverSittingAdvice(const JournalSettings &settings);

} // namespace kv
