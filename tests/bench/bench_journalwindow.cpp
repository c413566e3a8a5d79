// The teacher's journal window over a journal of 200,000 sittings of 20 answers (SQLite):
// opening on a class and its school year, a filter change, the summary, the first rows of
// every class's school year against the whole list, and the memory the open window holds
// above the editor's. Each beside a floor measured in the same run: a plain SELECT COUNT(*)
// of the same rows (the first rows: the whole list).
//
// The journal is written once into the build tree and kept for later runs (a minute or two
// the first time). Run a few times, e.g. bench_journalwindow --benchmark_repetitions=3: the
// figures take each benchmark's fastest run.

#include "benchutil.h"

#include "editor/editbase.h"
#include "journal/journal.h"
#include "journalwindow/journalmodel.h"
#include "journalwindow/journalwindow.h"
#include "platform/fakeplatform.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kSittings = 200000;
constexpr int kAnswers = 20;
constexpr int kClasses = 20;
constexpr int kPupilsPerClass = 25;
constexpr int kDays = 3 * 365; // three school years of sittings
const QString kClass = QStringLiteral("Класс 7");

QString className(int c)
{
    return QStringLiteral("Класс %1").arg(c);
}

kv::JournalSettings settings()
{
    kv::JournalSettings s;
    s.enabled = true;
    s.backend = kv::JournalBackend::SQLite;
    s.path = QStringLiteral("journal.sqlite");
    return s;
}

// The folder of the journal, written the first time: on a memory file system while it is
// written (a sitting is a transaction, and each is synced), then moved into the build tree.
QString journalDir()
{
    static const QString dir = [] {
        const QString kept = QStringLiteral(KV_BUILD_DIR "/bench-journal-%1").arg(kSittings);
        if (QFile::exists(kept + QStringLiteral("/complete")))
            return kept;
        const QString scratch = QStringLiteral("/dev/shm/kv-bench-journal-%1")
                                    .arg(QCoreApplication::applicationPid());
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch);
        std::fprintf(stderr, "writing a journal of %d sittings (once)...\n", kSittings);
        {
            std::unique_ptr<kv::Journal> journal = kv::openJournal(settings(), scratch);
            for (int c = 0; c < kClasses; ++c) {
                QString names;
                for (int p = 0; p < kPupilsPerClass; ++p)
                    names += QStringLiteral("Ученик%1 Имя%2\n")
                                 .arg(QChar(u'А' + p))
                                 .arg(QChar(u'А' + c));
                journal->pasteNames(className(c), names);
            }
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (int i = 0; i < kSittings; ++i) {
                kv::SittingRecord r;
                r.id = QUuid::createUuid();
                const int c = i % kClasses;
                const int p = (i / kClasses) % kPupilsPerClass;
                r.className = className(c);
                r.pupil
                    = QStringLiteral("Ученик%1 Имя%2").arg(QChar(u'А' + p)).arg(QChar(u'А' + c));
                r.mode = i % 5 == 0 ? kv::SittingMode::Game : kv::SittingMode::ControlWork;
                r.started = now.addSecs(-qint64(i % kDays) * 86400 - (i % 600) * 30);
                r.finished = r.started.addSecs(600 + i % 300);
                r.sections = { { QByteArray::number(10 * (1 + i % 12)),
                    QStringLiteral("Математика"), QStringLiteral("Раздел %1").arg(1 + i % 12) } };
                r.host = QStringLiteral("pc%1").arg(i % 30);
                r.account = QStringLiteral("pupil%1").arg(i % 30);
                r.timeAllowed = QStringLiteral("00.25.00");
                r.questionCount = kAnswers;
                for (int a = 0; a < kAnswers; ++a) {
                    const bool ok = (i * 7 + a * 3) % 10 < 7;
                    r.rightCount += ok ? 1 : 0;
                    r.answers.push_back(
                        { QStringLiteral("Вопрос %1 раздела %2").arg(a + 1).arg(1 + i % 12),
                            { QStringLiteral("Первый"), QStringLiteral("Второй"),
                                QStringLiteral("Третий"), QStringLiteral("Четвёртый") },
                            ok ? 0 : 1 + a % 3, 0, ok, 10.0 + a });
                }
                r.percent = r.rightCount * 100 / kAnswers;
                r.rungs = r.mode == kv::SittingMode::Game ? r.rightCount * 15 / kAnswers : 0;
                kv::completeSitting(r, {});
                journal->writeSitting(r);
                if (i % 20000 == 19999)
                    std::fprintf(stderr, "  %d\n", i + 1);
            }
        }
        QDir(kept).removeRecursively();
        QDir().mkpath(kept);
        QFile::copy(
            scratch + QStringLiteral("/journal.sqlite"), kept + QStringLiteral("/journal.sqlite"));
        QDir(scratch).removeRecursively();
        QFile done(kept + QStringLiteral("/complete"));
        done.open(QIODevice::WriteOnly);
        return kept;
    }();
    return dir;
}

QDate yearStart()
{
    return kv::TJournalWindow::schoolYearStart(QDate::currentDate());
}

std::unique_ptr<kv::TJournalWindow> openWindow(const QString &cls = {})
{
    return std::make_unique<kv::TJournalWindow>(kv::openJournal(settings(), journalDir()),
        journalDir(), settings(), QString(), nullptr, cls);
}

// The floor: the rows of one class's school year counted by the database alone.
void BM_CountClassYear(benchmark::State &state)
{
    const QString file = journalDir() + QStringLiteral("/journal.sqlite");
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        // Whatever the schema calls its columns, a count over the class's rows of the year.
        const QString from = QDateTime(yearStart(), QTime(0, 0)).toUTC().toString(Qt::ISODate);
        q.prepare(
            QStringLiteral("SELECT COUNT(*) FROM sittings WHERE class_name = ? AND started >= ?"));
        for (auto _ : state) {
            q.bindValue(0, kClass);
            q.bindValue(1, from);
            if (!q.exec() || !q.next()) {
                state.SkipWithError("the floor's count failed");
                break;
            }
            benchmark::DoNotOptimize(q.value(0).toInt());
        }
        q.finish();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
}

// The window reads off its own thread: each figure is until its answer is in.
void settle(const kv::TJournalWindow &w)
{
    while (w.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The window opened and set on one class for the school year, as the teacher opens it.
void BM_OpenOnClass(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<kv::TJournalWindow> w = openWindow(kClass);
        settle(*w);
        benchmark::DoNotOptimize(w->sittingsModel()->rowCount());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

// Another class chosen in an open window: the table redrawn.
void BM_FilterChange(benchmark::State &state)
{
    std::unique_ptr<kv::TJournalWindow> w = openWindow();
    settle(*w);
    int flip = 0;
    for (auto _ : state) {
        w->ClassBox->setCurrentText(className(3 + (flip++ % 2)));
        settle(*w);
        benchmark::DoNotOptimize(w->sittingsModel()->rowCount());
    }
    state.counters["rows"] = w->sittingsModel()->rowCount();
}

// The summary of one class's school year: its page shown after a filter change.
void BM_Summary(benchmark::State &state)
{
    std::unique_ptr<kv::TJournalWindow> w = openWindow(kClass);
    w->Pages->setCurrentIndex(kv::TJournalWindow::SummaryPage);
    settle(*w);
    int flip = 0;
    for (auto _ : state) {
        // Each change of the day works the summary out afresh.
        w->FromDate->setDate(yearStart().addDays(flip++ % 2));
        settle(*w);
        benchmark::DoNotOptimize(w->summary().sittings);
    }
}

// The school year of every class: the whole list in the table, and only its first rows,
// which show while the rest are still being read.
void BM_WholeList(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<kv::TJournalWindow> w = openWindow();
        settle(*w);
        benchmark::DoNotOptimize(w->sittingsModel()->rowCount());
        state.counters["rows"] = w->sittingsModel()->rowCount();
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

void BM_FirstRows(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<kv::TJournalWindow> w = openWindow();
        while (w->sittingsModel()->rowCount() == 0 && w->busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.counters["rows"] = w->sittingsModel()->rowCount();
        state.PauseTiming();
        settle(*w);
        w.reset();
        state.ResumeTiming();
    }
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// What the open window holds above the editor: every sitting of the school year in the
// table (all classes), the summary page shown.
void BM_MemoryAboveEditor(benchmark::State &state)
{
    kv::TBase editor;
    editor.show();
    QCoreApplication::processEvents();
    long above = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        std::unique_ptr<kv::TJournalWindow> w = openWindow();
        w->show();
        w->Pages->setCurrentIndex(kv::TJournalWindow::SummaryPage);
        settle(*w);
        QCoreApplication::processEvents();
        above = std::max(above, residentKiB() - before);
        state.counters["rows"] = w->sittingsModel()->rowCount();
    }
    state.counters["MiB_above_editor"] = double(above) / 1024.0;
}

// The floors' ratios, then each figure beside its target: the wall clock, and the thread's own
// processor time, which the other programs on a shared machine do not inflate.
class Reporter : public kv::bench::FloorReporter
{
public:
    using FloorReporter::FloorReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        FloorReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const double cpu = run.cpu_accumulated_time / double(run.iterations);
            auto it = m_cpu.find(run.run_name.function_name);
            if (it == m_cpu.end() || cpu < it->second)
                m_cpu[run.run_name.function_name] = cpu;
        }
    }

protected:
    void printFigures() override
    {
        FloorReporter::printFigures();
        const struct
        {
            const char *what;
            const char *bench;
            double boundMs;
        } targets[] = {
            { "opens on a class", "BM_OpenOnClass", 300 },
            { "filter change", "BM_FilterChange", 100 },
            { "summary", "BM_Summary", 200 },
        };
        for (const auto &t : targets) {
            if (!have(t.bench, t.bench))
                continue;
            const double wall = fastest(t.bench) * 1e3, cpu = m_cpu[t.bench] * 1e3;
            std::printf("  %-22s %8.1f ms wall, %7.1f ms processor  (need <= %.0f ms)  %s\n",
                t.what, wall, cpu, t.boundMs,
                wall <= t.boundMs      ? "ok"
                    : cpu <= t.boundMs ? "ok on the processor, slow on the clock"
                                       : "TOO SLOW");
        }
    }

private:
    std::map<std::string, double> m_cpu;
};

} // namespace

BENCHMARK(BM_CountClassYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOnClass)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WholeList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstRows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MemoryAboveEditor)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::FakePlatform platform;
    Reporter reporter("Journal window, 200,000 sittings",
        { { "opens on a class", "BM_OpenOnClass", "BM_CountClassYear", 0,
              "a COUNT(*) of its rows" },
            { "filter change", "BM_FilterChange", "BM_CountClassYear", 0,
                "a COUNT(*) of its rows" },
            { "summary", "BM_Summary", "BM_CountClassYear", 0, "a COUNT(*) of its rows" },
            { "first rows of all", "BM_FirstRows", "BM_WholeList", 0, "the whole list's" } });
    journalDir();
    return kv::bench::runBenchmarks(argc, argv, reporter) ? 0 : 1;
}
