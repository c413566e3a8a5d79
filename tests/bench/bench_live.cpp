// The live classroom, against a PostgreSQL 15 server the benchmark starts itself:
// - from an answer's commit to the teacher's model showing it: 1,000 answers from 30 pupils'
//   connections at once (each pausing 0-200 ms between answers, as a class does), the feed
//   reading again on each notification; median and p99;
// - the "Сейчас" page with 30 running sittings filled from the model and repainted, beside the
//   same page empty.

#include "benchutil.h"

#include "journal/database.h"
#include "journal/journal.h"
#include "journal/livefeed.h"
#include "journal/publish.h"
#include "journal/serversitting.h"
#include "journalwindow/journallive.h"
#include "tests/journal/pgserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace kv;

namespace {

// A single PostgreSQL server is set up once per process with a class of thirty pupils and a
// forty-question bank, and every benchmark here shares it. The latency benchmark runs one thread
// per pupil that commits answers, while the main thread pumps the Qt event loop so the LiveFeed's
// updated signal is handled. Each update counts the marks the model shows per sitting and matches
// them against the recorded commits. The page benchmarks wait until the live page shows the
// expected rows, then time refilling and repainting it. The reporter prints both figures against
// fixed bounds.
constexpr int Pupils = 30;
constexpr int Answers = 1000;
constexpr int PerSitting = 40; // 30 x 40 questions hold the 1,000 answers
const QString Class = QStringLiteral("6Б");

struct Server
{
    test::PgServer pg;
    JournalSettings settings;
    QTemporaryDir dir;
};

QStringList pupilNames()
{
    QStringList names;
    // Each name takes a different letter counting up from 'А', so the thirty names are distinct.
    for (int i = 0; i < Pupils; ++i)
        names << QStringLiteral("Ученик Номер%1").arg(QChar(u'А' + i));
    return names;
}

// Set up only on the first call. If the server fails to start, tried stays true and made stays
// empty, so every later call returns nullptr without retrying.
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
        // The teacher's journal is opened in the temporary directory to paste the class list, then
        // the bank is published with one section "10", which is the section classAtWork starts
        // sittings in.
        auto teacher = openJournal(s->settings, s->dir.path(), s->pg.teacher());
        teacher->pasteNames(Class, pupilNames().join(QLatin1Char('\n')));
        PublishedBank b;
        b.mode = SittingMode::ControlWork;
        b.questionCount = PerSitting;
        b.timeSeconds = 3600;
        b.timeText = QStringLiteral("01.00.00");
        b.sections = { { "10", {}, QStringLiteral("Раздел"), true, {} } };
        for (int q = 0; q < PerSitting; ++q)
            b.questions.push_back(
                { "10", QStringLiteral("Вопрос %1").arg(q), QStringLiteral("Верно %1").arg(q),
                    { QStringLiteral("Неверно а"), QStringLiteral("Неверно б"),
                        QStringLiteral("Неверно в") } });
        publishBank(s->settings, s->pg.teacher(), b, {});
        made = std::move(s);
    }
    return made.get();
}

// Connection options for the teacher's account, used by the feed, the page and endAllLive.
pq::ConnectOptions teacher(Server *s)
{
    return journalConnectOptions(s->settings, s->pg.teacher().user, s->pg.teacher().password);
}

// Thirty pupils each with a sitting started; what runs before is ended.
std::vector<std::unique_ptr<ServerSitting>> classAtWork(Server *s)
{
    {
        // Ends whatever sittings earlier iterations or benchmarks left running. The block scope
        // closes this connection before any pupil signs in.
        pq::Connection c(teacher(s));
        endAllLive(c, QString());
    }
    std::vector<std::unique_ptr<ServerSitting>> pupils;
    for (const QString &name : pupilNames()) {
        auto p = std::make_unique<ServerSitting>(s->settings);
        p->signIn(Class, name, {}, QStringLiteral("pc"), QStringLiteral("pupil"));
        p->start(SittingMode::ControlWork, { QByteArray("10") });
        pupils.push_back(std::move(p));
    }
    return pupils;
}

struct Latency
{
    double median = 0;
    double p99 = 0;
    int missed = 0;
};
Latency g_latency;

void BM_AnswerToTeachersModel(benchmark::State &state)
{
    Server *s = server();
    if (!s) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    for (auto _ : state) {
        auto pupils = classAtWork(s);
        LiveFeed feed(teacher(s), Class);
        QElapsedTimer clock;
        clock.start();
        // Each answer: its sitting, how many that sitting had then, the time its commit returned.
        struct Given
        {
            QString id;
            int count;
            qint64 ns;
        };
        std::mutex m;
        std::vector<Given> given;
        std::vector<double> latencies;
        // One counter is shared by all threads, so the total stops at Answers however it splits
        // between pupils; pupils with shorter pauses answer more. Each thread's count is its own
        // sitting's running total.
        std::atomic<int> next { 0 };
        std::atomic<int> done { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < Pupils; ++i) {
            threads.emplace_back([&, i] {
                // Seeded with the thread index, so each pupil's pauses repeat from run to run.
                std::mt19937 random(i);
                ServerSitting &p = *pupils[i];
                int count = 0;
                while (next.fetch_add(1) < Answers) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
                    const ServerQuestion q = p.next();
                    p.answer(q.number, 0);
                    // The timestamp is taken after answer() has returned. The lock keeps the push
                    // safe from the updated handler, which reads given on the main thread.
                    const qint64 at = clock.nsecsElapsed();
                    std::lock_guard lock(m);
                    given.push_back({ p.sittingId(), ++count, at });
                }
                ++done;
            });
        }
        std::map<QString, int> shown; // answers the model shows per sitting
        size_t seen = 0;
        // Runs on the main thread inside processEvents. A commit is matched once its sitting shows
        // at least as many Right or Wrong marks as the count recorded for it. For example, if a
        // sitting logged counts 1, 2 and 3 and the model now shows 2, the first two are matched
        // with now - ns in milliseconds. Setting ns to -1 keeps them from being counted again.
        QObject::connect(&feed, &LiveFeed::updated, [&] {
            const qint64 now = clock.nsecsElapsed();
            for (const LiveRow &row : feed.model().rows()) {
                int answered = 0;
                const int r = feed.model().rowOf(row.sittingId);
                for (int c = 0; c < int(feed.model().questions().size()); ++c) {
                    const LiveMark mark = feed.model().mark(r, c);
                    answered += mark == LiveMark::Right || mark == LiveMark::Wrong;
                }
                shown[row.sittingId] = answered;
            }
            std::lock_guard lock(m);
            for (Given &g : given) {
                if (g.ns >= 0 && shown[g.id] >= g.count) {
                    latencies.push_back(double(now - g.ns) / 1e6);
                    g.ns = -1;
                    ++seen;
                }
            }
        });
        QElapsedTimer limit;
        limit.start();
        // Keeps pumping events until every thread has stopped and every answer is matched, or two
        // minutes pass. Each wait lasts at most 50 ms, so the condition is rechecked even when no
        // events arrive.
        while ((done < Pupils || seen < size_t(Answers)) && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        for (std::thread &t : threads)
            t.join();
        std::sort(latencies.begin(), latencies.end());
        // Answers whose commits were never matched within the time limit.
        g_latency.missed = Answers - int(latencies.size());
        if (!latencies.empty()) {
            // The median is the element at size/2, and p99 is the element at floor(size*0.99),
            // capped at the last one. For 1,000 latencies these are indices 500 and 990.
            g_latency.median = latencies[latencies.size() / 2];
            g_latency.p99
                = latencies[std::min(latencies.size() - 1, size_t(latencies.size() * 0.99))];
        }
        // The iteration's time spans the whole run, from the first thread's start to the end of
        // the event loop.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["median_ms"] = g_latency.median;
        state.counters["p99_ms"] = g_latency.p99;
        state.counters["missed"] = g_latency.missed;
        if (g_latency.missed)
            state.SkipWithError("an answer never reached the teacher's model");
    }
}
BENCHMARK(BM_AnswerToTeachersModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The page filled from the model it holds and painted whole, as after each notification.
void repaintPage(benchmark::State &state, bool withSittings)
{
    Server *s = server();
    if (!s) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    std::vector<std::unique_ptr<ServerSitting>> pupils;
    // Each pupil answers ten questions, giving answer 1 at k = 0, 3, 6 and 9 and answer 0
    // otherwise, so the rows hold mixed marks.
    if (withSittings) {
        pupils = classAtWork(s);
        for (auto &p : pupils)
            for (int k = 0; k < 10; ++k)
                p->answer(p->next().number, k % 3 == 0 ? 1 : 0);
    } else {
        pq::Connection c(teacher(s));
        endAllLive(c, QString());
    }
    // Only the thirty on the page: what earlier runs finished is no longer "just finished".
    s->pg.psql(QStringLiteral("UPDATE server_sittings SET finished = now() - interval '1 day' "
                              "WHERE finished IS NOT NULL"));
    // With no sittings, the page watches a class name that does not exist, so it has no rows to
    // show.
    TJournalLive page(teacher(s), withSittings ? Class : QStringLiteral("нет такого"));
    page.resize(980, 560);
    page.show();
    QElapsedTimer limit;
    limit.start();
    // Waits until both the model's running sittings and the table's rows number the pupils. In the
    // empty case, pupils.empty() keeps the loop going until the 3-second break, which gives any
    // pending fill time to arrive.
    while (page.feed().model().runningIds().size() != pupils.size()
        || size_t(page.Rows->rowCount()) != pupils.size() || pupils.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!withSittings && limit.elapsed() > 3000)
            break;
        if (limit.elapsed() > 30000) {
            state.SkipWithError("the page never showed the class");
            return;
        }
    }
    for (auto _ : state) {
        // Each iteration refills the table from the model already held and paints it
        // synchronously, with no database read.
        page.FeedUpdate();
        page.repaint();
    }
    // The rows counter confirms what was measured: 30 in one case, none in the other.
    state.counters["rows"] = page.Rows->rowCount();
}

void BM_PageWith30Sittings(benchmark::State &state)
{
    repaintPage(state, true);
}
BENCHMARK(BM_PageWith30Sittings)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PageEmpty(benchmark::State &state)
{
    repaintPage(state, false);
}
BENCHMARK(BM_PageEmpty)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class LiveReporter : public bench::FloorReporter
{
public:
    // Pairs the 30-sitting page with the empty page as its floor, in the same way as the other
    // figures.
    LiveReporter()
        : FloorReporter("The live classroom",
            { { "page, 30 sittings", "BM_PageWith30Sittings", "BM_PageEmpty", 0,
                "the empty page's fill and paint" } })
    {
    }

protected:
    void printFigures() override
    {
        FloorReporter::printFigures();
        // p99 is only above zero when the latency benchmark ran and matched answers. "ok" also
        // requires that no answer was missed.
        if (g_latency.p99 > 0)
            std::printf("  %-22s median %.1f ms, p99 %.1f ms (need p99 <= 200 ms)  %s\n",
                "answer to the model", g_latency.median, g_latency.p99,
                g_latency.p99 <= 200 && !g_latency.missed ? "ok" : "TOO SLOW");
        // The fastest 30-row repaint is printed in milliseconds against the 16 ms bound.
        if (have("BM_PageWith30Sittings", "BM_PageWith30Sittings")) {
            const double ms = fastest("BM_PageWith30Sittings") * 1e3;
            std::printf("  %-22s %.2f ms (need <= 16 ms)  %s\n", "page repaint, 30 rows", ms,
                ms <= 16 ? "ok" : "TOO SLOW");
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform unless one is set, so the live page can be shown
    // without a display. QApplication rather than QCoreApplication is needed because the page is a
    // widget.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LiveReporter reporter;
    // Exits with 1 when runBenchmarks reports failure.
    return bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
