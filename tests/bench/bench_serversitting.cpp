// The sitting the server runs, each figure beside its floor in the same run:
// - one answer's round trip through the pupil's client, beside SELECT 1 on the same connection;
// - publishing a bank of 100,000 questions in one transaction;
// - 100 pupils at once, each on a connection of its own sitting 30 questions without pauses,
//   beside one pupil alone; every sitting must land once, scored, with its 30 answers.

#include "benchutil.h"

#include "journal/journal.h"
#include "journal/publish.h"
#include "journal/serversitting.h"
#include "tests/journal/pgserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

using namespace kv;

namespace {

constexpr int Pupils = 100;
constexpr int Questions = 30;
const QString Class = QStringLiteral("5А");
const QString Timed = QStringLiteral("Замеров Замер"); // the pupil of the round-trip figure

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

PublishedBank generatedBank(int sections, int perSection, int count)
{
    PublishedBank b;
    b.mode = SittingMode::ControlWork;
    b.questionCount = count;
    b.timeSeconds = 3600;
    b.timeText = QStringLiteral("01.00.00");
    for (int s = 0; s < sections; ++s) {
        const QByteArray id = QByteArray::number((s + 1) * 10);
        b.sections.push_back({ id, {}, QStringLiteral("Раздел %1").arg(s + 1), true, {} });
        for (int q = 0; q < perSection; ++q) {
            const QString tag = QStringLiteral("%1.%2").arg(s).arg(q);
            b.questions.push_back({ id,
                QStringLiteral("Сколько будет %1 и ещё немного текста вопроса?").arg(tag),
                QStringLiteral("Верно %1").arg(tag),
                { QStringLiteral("Неверно а %1").arg(tag), QStringLiteral("Неверно б %1").arg(tag),
                    QStringLiteral("Неверно в %1").arg(tag) } });
        }
    }
    return b;
}

QStringList pupilNames()
{
    QStringList names;
    for (int i = 0; i < Pupils; ++i)
        names << QStringLiteral("Ученик%1 Номер").arg(QChar(u'А' + i % 32)) + QString(i / 32 + 1, u'а');
    return names;
}

struct Server
{
    test::PgServer pg;
    JournalSettings settings;
};

// The server, its schema, a class of 100 pupils without codes, and a bank of 30 questions.
Server *server()
{
    static std::unique_ptr<Server> made;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto s = std::make_unique<Server>();
        QString error;
        if (!s->pg.start(&error)) {
            std::fprintf(stderr, "PostgreSQL server: %s\n", qPrintable(error));
            return nullptr;
        }
        s->settings = s->pg.pupilSettings();
        s->settings.sittings = SittingsAt::Server;
        auto teacher = openJournal(s->settings, scratch().path(), s->pg.teacher());
        const QStringList names = pupilNames();
        teacher->pasteNames(Class, (names + QStringList { Timed }).join(QLatin1Char('\n')));
        publishBank(s->settings, s->pg.teacher(), generatedBank(1, Questions, Questions), {});
        made = std::move(s);
    }
    return made.get();
}

int rightIn(const ServerQuestion &q)
{
    for (int i = 0; i < q.answers.size(); ++i)
        if (q.answers[i].startsWith(QStringLiteral("Верно")))
            return i;
    return 0;
}

// A client signed in and at a question not yet answered, a new sitting when one is done.
struct Sitter
{
    explicit Sitter(const JournalSettings &settings)
        : client(settings)
    {
        client.signIn(Class, Timed, {}, QStringLiteral("bench"), QStringLiteral("bench"));
        client.resume(); // the sitting an earlier run of the benchmark left
    }
    ServerQuestion question()
    {
        if (!client.hasSitting()) {
            client.start(SittingMode::ControlWork, { QByteArray("10") });
        }
        ServerQuestion q = client.next();
        if (q.none) {
            client.finish();
            client.start(SittingMode::ControlWork, { QByteArray("10") });
            q = client.next();
        }
        return q;
    }
    ServerSitting client;
};

void BM_AnswerRoundTrip(benchmark::State &state)
{
    Server *s = server();
    if (!s) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    Sitter sitter(s->settings);
    for (auto _ : state) {
        state.PauseTiming();
        const ServerQuestion q = sitter.question();
        state.ResumeTiming();
        sitter.client.answer(q.number, rightIn(q));
    }
}
BENCHMARK(BM_AnswerRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: the least round trip on the same kind of connection, through the same client.
void BM_Select1(benchmark::State &state)
{
    Server *s = server();
    if (!s) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    ServerSitting client(s->settings);
    client.ping();
    for (auto _ : state)
        client.ping();
}
BENCHMARK(BM_Select1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Publish100k(benchmark::State &state)
{
    Server *s = server();
    if (!s) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    const PublishedBank bank = generatedBank(100, 1000, 15);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        publishBank(s->settings, s->pg.teacher(), bank, {});
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    // The sittings below draw from the small bank again.
    publishBank(s->settings, s->pg.teacher(), generatedBank(1, Questions, Questions), {});
}
BENCHMARK(BM_Publish100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// `count` pupils at once: each connects and signs in, then all together (as a class starts at
// the teacher's word) sit 30 questions and finish. The connections' start-up (scram-sha-256,
// a server process each) is timed apart, so that it neither sits in an answer's p99 nor in the
// sitting's wall time; the p99 of an answer's round trip and how many sittings landed whole.
struct Crowd
{
    double signInSeconds = 0;
    double seconds = 0;
    double p99 = 0;
    double p99Later = 0; // the answers after each connection's first
    int whole = 0;
    int failed = 0;
};

Crowd sitTogether(const JournalSettings &settings, int count)
{
    const QStringList names = pupilNames();
    std::vector<double> latencies, later;
    std::mutex m;
    std::atomic<int> whole { 0 }, failed { 0 };
    std::latch signedIn(count);
    QElapsedTimer wall, signIn;
    signIn.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            std::vector<double> mine;
            bool waited = false;
            try {
                ServerSitting client(settings);
                client.signIn(Class, names[i], {}, QStringLiteral("bench"), QStringLiteral("bench"));
                waited = true;
                signedIn.arrive_and_wait();
                client.start(SittingMode::ControlWork, { QByteArray("10") });
                for (ServerQuestion q = client.next(); !q.none; q = client.next()) {
                    QElapsedTimer t;
                    t.start();
                    client.answer(q.number, rightIn(q));
                    mine.push_back(double(t.nsecsElapsed()) / 1e6);
                }
                const ServerResult r = client.finish();
                if (r.questionCount == Questions && r.rightCount == Questions)
                    ++whole;
            } catch (const std::exception &e) {
                std::fprintf(stderr, "pupil %d: %s\n", i, e.what());
                ++failed;
                if (!waited)
                    signedIn.count_down();
            }
            std::lock_guard lock(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            if (!mine.empty())
                later.insert(later.end(), mine.begin() + 1, mine.end());
        });
    }
    signedIn.wait();
    const qint64 signInNs = signIn.nsecsElapsed();
    wall.start();
    for (std::thread &t : threads)
        t.join();
    Crowd c;
    c.signInSeconds = double(signInNs) / 1e9;
    c.seconds = double(wall.nsecsElapsed()) / 1e9;
    const auto p99 = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(v.size() * 0.99))];
    };
    c.p99 = p99(latencies);
    c.p99Later = p99(later);
    c.whole = whole;
    c.failed = failed;
    return c;
}

void runCrowd(benchmark::State &state, int count)
{
    Server *s = server();
    if (!s) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    auto teacher = openJournal(s->settings, scratch().path(), s->pg.teacher());
    for (auto _ : state) {
        const size_t before = teacher->sittings({}).size();
        const Crowd c = sitTogether(s->settings, count);
        state.SetIterationTime(c.seconds);
        state.counters["p99_ms"] = c.p99;
        state.counters["p99_later_ms"] = c.p99Later;
        state.counters["signin_s"] = c.signInSeconds;
        state.counters["whole"] = c.whole;
        const size_t landed = teacher->sittings({}).size() - before;
        state.counters["landed"] = double(landed);
        if (c.whole != count || c.failed || landed != size_t(count))
            state.SkipWithError("a sitting was lost, doubled or scored wrong");
    }
}

void BM_HundredAtOnce(benchmark::State &state)
{
    runCrowd(state, Pupils);
}
BENCHMARK(BM_HundredAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OnePupilAlone(benchmark::State &state)
{
    runCrowd(state, 1);
}
BENCHMARK(BM_OnePupilAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

class ServerReporter : public bench::FloorReporter
{
public:
    ServerReporter()
        : FloorReporter("The server's sitting",
            { { "answer round trip", "BM_AnswerRoundTrip", "BM_Select1", 3.0,
                  "a SELECT 1 round trip" },
                { "100 pupils at once", "BM_HundredAtOnce", "BM_OnePupilAlone", 0,
                    "one pupil's wall time" } })
    {
    }

protected:
    void printFigures() override
    {
        FloorReporter::printFigures();
        if (have("BM_Publish100k", "BM_Publish100k")) {
            const double ms = fastest("BM_Publish100k") * 1e3;
            std::printf("  %-22s %8.0f ms (need <= 2000 ms)  %s\n", "publish 100,000", ms,
                ms <= 2000 ? "ok" : "TOO SLOW");
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ServerReporter reporter;
    return bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
