/*
 * Drives the journal window end to end against a fresh SQLite journal in a temporary folder, with
 * a FakePlatform that records messages, questions and help requests and answers dialogs from
 * queued replies. Each test's init writes the same five sittings over two classes, so the counts,
 * percents and marks checked below all follow from that data. The window reads and writes off its
 * own thread, so nearly every action is followed by settle(), which waits until busy() is false
 * before models and widgets are read. Some tests block that work on purpose, through a gated
 * journal factory or an exclusive SQLite lock, to show the event loop keeps turning meanwhile.
 */
#include "journal/journal.h"
#include "journal/sittingcheck.h"
#include "journalwindow/journalcharts.h"
#include "journalwindow/journalmodel.h"
#include "journalwindow/journalprint.h"
#include "journalwindow/journalsitting.h"
#include "journalwindow/journalwindow.h"
#include "platform/fakeplatform.h"
#include "platform/help.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace kv;

// A step of a window test, and what it should have come to.
using Step = std::function<void(TJournalWindow &, FakePlatform &)>;
using Outcome = std::function<bool(const TJournalWindow &)>;
// Registering these std::function types lets QTest::addColumn and QFETCH carry them as data-driven
// columns, so one test body can run many before/act/done rows.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Outcome)

namespace {
// Settings used by most tests: journal enabled on the SQLite backend, everything else left at
// JournalSettings' defaults. The window and the test's own journal() connections are both opened
// from it, so they reach the same file in the same folder.
JournalSettings sqliteOn()
{
    JournalSettings s;
    s.enabled = true;
    s.backend = JournalBackend::SQLite;
    return s;
}

// A sitting `daysAgo` days back, of `right` right answers out of `count`; the last wrong
// answers are on "Вопрос N" numbered from the end, so the most missed question is known.
SittingRecord sitting(const QString &cls, const QString &pupil, int right, int count, int daysAgo,
    SittingMode mode = SittingMode::ControlWork, QByteArray section = "20")
{
    SittingRecord r;
    r.id = QUuid::createUuid();
    r.mode = mode;
    r.pupil = pupil;
    r.className = cls;
    // Starts daysAgo days back plus ten minutes more, and finishes 425 seconds later, the length
    // that durationText renders as 7:05.
    r.started = QDateTime::currentDateTimeUtc().addDays(-daysAgo).addSecs(-600);
    r.finished = r.started.addSecs(425);
    // Section "20" is named as fractions and any other section as angles; open() tells the window
    // about exactly these two ids.
    r.sections = { { section, QStringLiteral("Математика"),
        section == "20" ? QStringLiteral("Дроби") : QStringLiteral("Углы") } };
    r.questionCount = count;
    r.rightCount = right;
    // Integer percent: 9 of 10 gives 90, 10 of 15 gives 66 rather than 67, and zero questions
    // gives 0 instead of dividing by zero.
    r.percent = count ? right * 100 / count : 0;
    // A game sitting climbs one rung per right answer; other modes record no rungs.
    r.rungs = mode == SittingMode::Game ? right : 0;
    // The first `right` answers pick option 0 and are right, the rest pick option 2. Since answer
    // i is on question count - i, the wrong ones fall on the lowest numbers: 4 of 10 misses
    // questions 6 down to 1, so question 1 is missed by every sitting that is not perfect.
    for (int i = 0; i < count; ++i) {
        const bool ok = i < right;
        r.answers.push_back({ QStringLiteral("Вопрос %1").arg(count - i),
            { QStringLiteral("верно"), QStringLiteral("неверно 1"), QStringLiteral("неверно 2"),
                QStringLiteral("неверно 3") },
            ok ? 0 : 2, 0, ok, 3.0 + i });
    }
    // Game marks come from the right count alone: 13 or more gives 5, 9 to 12 gives 4, 5 to 8
    // gives 3, fewer gives 2, so init's game of 10 of 15 gets a 4. Other modes take their mark
    // from completeSitting with default thresholds.
    if (mode == SittingMode::Game)
        r.mark = right >= 13 ? 5 : right >= 9 ? 4 : right >= 5 ? 3 : 2;
    else
        completeSitting(r, MarkThresholds {});
    return r;
}

// Another program holding the journal file's lock, as a slow or stuck writer does: the
// journal's queries wait for it, up to the journal's own timeout.
class JournalFileLock
{
public:
    // Opens its own QSQLITE connection to the journal's file and begins an exclusive transaction,
    // which keeps every other connection from reading or writing that file until the transaction
    // ends. held() is false if either the open or the BEGIN failed, and tests check it before
    // relying on the lock.
    explicit JournalFileLock(const QString &dataDir)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(sqliteFilePath(sqliteOn(), dataDir));
        m_held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    // Rolls the transaction back, which frees the file, then drops the connection. The inner block
    // ends the local QSqlDatabase handle first, because Qt expects no handle to a connection to
    // remain when removeDatabase is called for it.
    ~JournalFileLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(kName);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }
    bool held() const { return m_held; }

private:
    // The connection name the constructor registers and the destructor looks up again to roll back
    // and remove.
    static inline const QString kName = QStringLiteral("test lock");
    bool m_held = false;
};

// Selects the class list's item whose text equals the name exactly; the class must already be
// listed, since front() is taken on the items found.
void pickClass(TJournalWindow &w, const QString &name)
{
    w.ClassList->setCurrentItem(w.ClassList->findItems(name, Qt::MatchExactly).front());
}

// Queues a reply for the next modal dialog the window runs through the platform: it treats the
// dialog as a QInputDialog, fills in the text and accepts, as a teacher typing a name and pressing
// OK would.
void answerText(FakePlatform &p, const QString &text)
{
    p.modalAnswers.push_back([text](QDialog &d) {
        static_cast<QInputDialog &>(d).setTextValue(text);
        return int(QDialog::Accepted);
    });
}
} // namespace

// Each private slot is a test; init and cleanup run around every one, so each test starts in a new
// temporary folder holding the same journal contents.
class TestJournalWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    // Replaced in every init, so each test gets a folder that holds only the journal init wrote;
    // the window, journal() and JournalFileLock all work on its path.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The window made by open(); tests that build their own window on the stack leave it empty.
    std::unique_ptr<TJournalWindow> m_window;
    QStringList m_files; // what the window asked to save, in order
    // What the file-name callback hands back as the chosen path; empty means the dialog was
    // cancelled, as the second save in savesTheSummaryAsPdf relies on.
    QString m_nextFile;

    // A new connection to the same SQLite file on each call, so a test can write before the window
    // opens or check afterwards what the window left, apart from the window's own journal.
    std::unique_ptr<Journal> journal() { return openJournal(sqliteOn(), m_dir->path()); }

    TJournalWindow &open(const JournalSettings &settings = sqliteOn())
    {
        // The window gets its own journal, the data folder and the settings; the two sections
        // named here carry the ids sitting() writes, so the section filter can find them.
        m_window = std::make_unique<TJournalWindow>(journal(), m_dir->path(), settings);
        m_window->setSections({ { "20", QStringLiteral("Математика / Дроби") },
            { "30", QStringLiteral("Математика / Углы") } });
        // Every file dialog goes through this callback: it records the name the window suggests,
        // which tests compare against m_files, and returns m_nextFile as the teacher's choice.
        m_window->setAskFileName(
            [this](const QString &, const QString &suggested, const QString &) {
                m_files << suggested;
                return m_nextFile;
            });
        // Shown before returning, since checks such as the busy line's visibility and the sitting
        // view's isVisible need a shown window.
        m_window->show();
        return *m_window;
    }

    // The window's reads run off its thread: wait for their answers.
    static void settle(const TJournalWindow &w)
    {
        // Up to a minute, enough for the 600-sitting lists and for work released only when a lock
        // ends.
        QVERIFY(QTest::qWaitFor([&] { return !w.busy(); }, 60000));
    }

    // `count` more sittings of the class, a minute apart, by its three pupils in turn; the
    // journal's sittings in all.
    int writeMany(const QString &cls, int count)
    {
        std::unique_ptr<Journal> j = journal();
        const QStringList pupils { QStringLiteral("Петров Олег"), QStringLiteral("Иванова Мария"),
            QStringLiteral("Сидорова Анна") };
        // Each sitting is one question answered right, one day back, started i minutes before the
        // first and lasting 30 seconds, so their start times all differ and their order by date is
        // fixed. With 600 written on top of init's five, the returned count is 605.
        for (int i = 0; i < count; ++i) {
            SittingRecord r = sitting(cls, pupils[i % 3], 1, 1, 1);
            r.started = r.started.addSecs(-60 * i);
            r.finished = r.started.addSecs(30);
            j->writeSitting(r);
        }
        // Counted with an empty filter, so the sittings init wrote are included in the total.
        return int(j->sittings({}).size());
    }

    static QStringList column(const TJournalWindow &w, int c)
    {
        // Settles first, so a caller can read a column right after changing a filter without
        // waiting itself.
        settle(w);
        QStringList out;
        const JournalSittingsModel *m = w.sittingsModel();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString();
        return out;
    }

private slots:
    void init()
    {
        // Test mode points QStandardPaths at test locations, so nothing the window stores there
        // reaches the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_files.clear();
        std::unique_ptr<Journal> j = journal();
        // Two classes: 7Б with three pupils and 8А with one.
        j->pasteNames(
            QStringLiteral("7Б"), QStringLiteral("Иванова Мария\nПетров Олег\nСидорова Анна"));
        j->pasteNames(QStringLiteral("8А"), QStringLiteral("Орлов Илья"));
        // Five sittings counted back from now: in 7Б one pupil's control works of 9/10 three days
        // ago and 6/10 one day ago, a second pupil's 4/10 two days ago and a third's game of 10/15
        // one day ago; in 8А one of 7/10 two days ago in section "30". From these: four sittings
        // in 7Б, three of them control works, and three older than yesterday.
        j->writeSitting(sitting(QStringLiteral("7Б"), QStringLiteral("Иванова Мария"), 9, 10, 3));
        j->writeSitting(sitting(QStringLiteral("7Б"), QStringLiteral("Иванова Мария"), 6, 10, 1));
        j->writeSitting(sitting(QStringLiteral("7Б"), QStringLiteral("Петров Олег"), 4, 10, 2));
        j->writeSitting(sitting(
            QStringLiteral("7Б"), QStringLiteral("Сидорова Анна"), 10, 15, 1, SittingMode::Game));
        j->writeSitting(sitting(QStringLiteral("8А"), QStringLiteral("Орлов Илья"), 7, 10, 2,
            SittingMode::ControlWork, "30"));
    }
    void cleanup()
    {
        // The window is destroyed before the fake platform; the temporary folder stays until the
        // next init replaces it.
        m_window.reset();
        m_platform.reset();
    }

    void opensOnTheSchoolYearWithEverySitting()
    {
        TJournalWindow &w = open();
        settle(w);
        // The period runs from the school year's start to today, so every sitting init wrote is in
        // the first list.
        QCOMPARE(w.FromDate->date(), TJournalWindow::schoolYearStart(QDate::currentDate()));
        QCOMPARE(w.ToDate->date(), QDate::currentDate());
        QCOMPARE(w.sittingsModel()->rowCount(), 5);
        // The class box holds one entry more than the journal's classes: the all-classes entry at
        // index 0.
        QCOMPARE(w.ClassBox->count(), 3); // all, 7Б, 8А
        // Fits a 1024 by 768 screen, and the minimum width is below the width shown, so the window
        // can still be narrowed.
        QVERIFY(w.width() <= 1024 && w.height() <= 768);
        QVERIFY(w.minimumWidth() < w.width());
        // The newest first.
        const QStringList dates = column(w, JournalSittingsModel::Date);
        QCOMPARE(dates.size(), 5);
        QVERIFY(
            w.sittingsModel()->rows().front().started >= w.sittingsModel()->rows().back().started);
    }

    // Opened on a class, the first query is already that class's.
    void opensOnAClass()
    {
        // The last argument names the class to open on, so the pupil box holds the all-pupils
        // entry plus 8А's one pupil, and the first list is already narrowed to that class.
        TJournalWindow w(journal(), m_dir->path(), sqliteOn(), {}, nullptr, QStringLiteral("8А"));
        settle(w);
        QCOMPARE(w.ClassBox->currentText(), QStringLiteral("8А"));
        QCOMPARE(w.PupilBox->count(), 2);
        QCOMPARE(
            column(w, JournalSittingsModel::Pupil), QStringList { QStringLiteral("Орлов Илья") });
        // A class the journal doesn't have leaves the filter on index 0, all classes, with all
        // five sittings.
        TJournalWindow unknown(
            journal(), m_dir->path(), sqliteOn(), {}, nullptr, QStringLiteral("11В"));
        settle(unknown);
        QCOMPARE(unknown.ClassBox->currentIndex(), 0);
        QCOMPARE(unknown.sittingsModel()->rowCount(), 5);
    }

    // A server slow to answer holds the reader's connection, never the window: its event loop
    // turns, and the list comes whole once the server answers, for the filter chosen last.
    void staysLiveWhileTheListLoads()
    {
        // Shared: the reader's thread may still hold it when a failed test leaves.
        auto serverAnswers = std::make_shared<QSemaphore>();
        const QString dir = m_dir->path();
        // The last argument builds the journal the reader uses; this one blocks on the semaphore,
        // so no read can finish until the test releases it.
        TJournalWindow w(journal(), dir, sqliteOn(), {}, nullptr, {}, [serverAnswers, dir] {
            serverAnswers->acquire();
            return openJournal(sqliteOn(), dir);
        });
        // Releases also when a failed check leaves early, so the reader's thread is never left
        // waiting for good.
        const auto answerAtLast = qScopeGuard([&] { serverAnswers->release(); });
        w.show();
        QVERIFY(w.busy());
        QVERIFY(w.Busy->isVisible());

        // Twenty ticks of a 5 ms timer happen only if the event loop keeps running while the read
        // is blocked.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(5);
        QTRY_VERIFY(ticks >= 20);
        // Switching pages and moving the start date while blocked must not hang; with the start
        // two days back, the right list has four rows, not the first request's five.
        w.Pages->setCurrentIndex(TJournalWindow::ClassesPage);
        w.Pages->setCurrentIndex(TJournalWindow::SittingsPage);
        w.FromDate->setDate(QDate::currentDate().addDays(-2));
        // No rows yet: rows come only from an answered read, and the window is still busy.
        QCOMPARE(w.sittingsModel()->rowCount(), 0);
        QVERIFY(w.busy());

        serverAnswers->release();
        settle(w);
        QVERIFY(!w.Busy->isVisible());
        QCOMPARE(w.ClassBox->count(), 3);
        // Four rows after the answer: the list is for the filter chosen last, not for the request
        // that was made first.
        QCOMPARE(w.sittingsModel()->rowCount(), 4);
        QVERIFY(w.SittingsCount->text().startsWith(QStringLiteral("Работ: 4")));
        w.Pages->setCurrentIndex(TJournalWindow::ClassesPage);
        settle(w);
        // The classes page, read once the server answers, lists both of the journal's classes.
        QCOMPARE(w.ClassList->count(), 2);
    }

    // Whatever the teacher does while the journal's file is held by another program waits off
    // the window: the event loop turns, the busy line shows, and the action is done once the
    // lock goes.
    void actionsWaitOffTheWindow_data()
    {
        QTest::addColumn<Step>("before");
        QTest::addColumn<Step>("act");
        QTest::addColumn<Outcome>("done");
        // Step that opens the classes page, whose list then shows 7Б, the first class, with its
        // three pupils.
        const Step classesPage = [](TJournalWindow &w, FakePlatform &) {
            w.Pages->setCurrentIndex(TJournalWindow::ClassesPage);
        };
        const Step nothing = [](TJournalWindow &, FakePlatform &) {};
        // Each row gives a step run before the lock, the action taken while the file is locked,
        // and a check made once the lock goes; all counts follow from init's data.
        QTest::newRow("the classes page")
            << nothing << classesPage << Outcome([](const TJournalWindow &w) {
                   return w.ClassList->count() == 2 && w.PupilList->count() == 3;
               });
        // 8А has one pupil.
        QTest::newRow("a class's pupils")
            << classesPage
            << Step([](TJournalWindow &w, FakePlatform &) { pickClass(w, QStringLiteral("8А")); })
            << Outcome([](const TJournalWindow &w) { return w.PupilList->count() == 1; });
        // With 7Б chosen the pupil box holds all plus three pupils, and four of the five sittings
        // stay.
        QTest::newRow("a class in the filter")
            << nothing << Step([](TJournalWindow &w, FakePlatform &) {
                   w.ClassBox->setCurrentText(QStringLiteral("7Б"));
               })
            << Outcome([](const TJournalWindow &w) {
                   return w.PupilBox->count() == 4 && w.sittingsModel()->rowCount() == 4;
               });
        // A new class shows in the class list, now three, and in the filter box, all plus three,
        // and becomes the list's current item.
        QTest::newRow("a new class") << classesPage << Step([](TJournalWindow &w, FakePlatform &p) {
            answerText(p, QStringLiteral("9В"));
            w.AddClassClick();
        }) << Outcome([](const TJournalWindow &w) {
            return w.ClassList->count() == 3 && w.ClassBox->count() == 4
                && w.ClassList->currentItem()->text() == QStringLiteral("9В");
        });
        // findText above 0 because index 0 is the all-classes entry; all five sittings stay after
        // the rename.
        QTest::newRow("a class renamed")
            << classesPage << Step([](TJournalWindow &w, FakePlatform &p) {
                   pickClass(w, QStringLiteral("8А"));
                   answerText(p, QStringLiteral("8Б"));
                   w.RenameClassClick();
               })
            << Outcome([](const TJournalWindow &w) {
                   return w.ClassBox->findText(QStringLiteral("8Б")) > 0
                       && w.sittingsModel()->rowCount() == 5;
               });
        // Deleting 8А leaves one class listed and the filter box at all plus 7Б.
        QTest::newRow("a class deleted")
            << classesPage << Step([](TJournalWindow &w, FakePlatform &p) {
                   pickClass(w, QStringLiteral("8А"));
                   p.answers = { Platform::Answer::Yes };
                   w.DeleteClassClick();
               })
            << Outcome([](const TJournalWindow &w) {
                   return w.ClassList->count() == 1 && w.ClassBox->count() == 2;
               });
        // The pupil is added to the class shown, 7Б, making four.
        QTest::newRow("a new pupil") << classesPage << Step([](TJournalWindow &w, FakePlatform &p) {
            answerText(p, QStringLiteral("Белов Антон"));
            w.AddPupilClick();
        }) << Outcome([](const TJournalWindow &w) { return w.PupilList->count() == 4; });
        // Row 0 is the first pupil in the list; the check reads the new name back from that row.
        QTest::newRow("a pupil renamed")
            << classesPage << Step([](TJournalWindow &w, FakePlatform &p) {
                   w.PupilList->setCurrentRow(0);
                   answerText(p, QStringLiteral("Иванова Марина"));
                   w.RenamePupilClick();
               })
            << Outcome([](const TJournalWindow &w) {
                   return w.PupilList->item(0)->text() == QStringLiteral("Иванова Марина");
               });
        // The second pupil in 7Б has a sitting, so the pupil is hidden rather than deleted: two
        // stay shown and the status says hidden.
        QTest::newRow("a pupil hidden")
            << classesPage << Step([](TJournalWindow &w, FakePlatform &p) {
                   w.PupilList->setCurrentRow(1);
                   p.answers = { Platform::Answer::Yes };
                   w.DeletePupilClick();
               })
            << Outcome([](const TJournalWindow &w) {
                   return w.PupilList->count() == 2 && w.Status->text().contains(u"скрыт");
               });
        // Two new names on top of the three already there make five, and the status counts the two
        // added.
        QTest::newRow("names pasted") << classesPage << Step([](TJournalWindow &w, FakePlatform &) {
            w.PasteText->setPlainText(QStringLiteral("Белов Антон\nКрылова Вера"));
            w.PasteClick();
        }) << Outcome([](const TJournalWindow &w) {
            return w.PupilList->count() == 5 && w.Status->text() == QStringLiteral("Добавлено: 2.");
        });
        // Row 0 opened with Open shows a TJournalSitting child of the window.
        QTest::newRow("a sitting opened") << nothing << Step([](TJournalWindow &w, FakePlatform &) {
            w.Sittings->setCurrentIndex(w.sittingsModel()->index(0, 0));
            w.OpenClick();
        }) << Outcome([](const TJournalWindow &w) {
            const auto *view = w.findChild<TJournalSitting *>();
            return view && view->isVisible();
        });
        // Deleting the first row, answered Yes, leaves four rows and a status counting one
        // deleted.
        QTest::newRow("a sitting deleted")
            << nothing << Step([](TJournalWindow &w, FakePlatform &p) {
                   w.Sittings->selectRow(0);
                   p.answers = { Platform::Answer::Yes };
                   w.DeleteClick();
               })
            << Outcome([](const TJournalWindow &w) {
                   return w.sittingsModel()->rowCount() == 4
                       && w.Status->text() == QStringLiteral("Удалено работ: 1");
               });
        // Before the lock the filter narrows to 8А's single sitting; deleting the filter's
        // sittings then empties the table.
        QTest::newRow("the filter's sittings deleted") << Step(
            [](TJournalWindow &w, FakePlatform &) {
                w.ClassBox->setCurrentText(QStringLiteral("8А"));
            }) << Step([](TJournalWindow &w, FakePlatform &p) {
            p.answers = { Platform::Answer::Yes };
            w.DeleteFilteredClick();
        }) << Outcome([](const TJournalWindow &w) { return w.sittingsModel()->rowCount() == 0; });
        // With the cutoff at yesterday, the three sittings from two and three days ago go and two
        // remain.
        QTest::newRow("old sittings deleted") << Step([](TJournalWindow &w, FakePlatform &) {
            w.OldDate->setDate(QDate::currentDate().addDays(-1));
        }) << Step([](TJournalWindow &w, FakePlatform &p) {
            p.answers = { Platform::Answer::Yes };
            w.DeleteOldClick();
        }) << Outcome([](const TJournalWindow &w) {
            return w.sittingsModel()->rowCount() == 2
                && w.Status->text() == QStringLiteral("Удалено работ: 3");
        });
        // On the summary page for 8А, picking its one pupil draws a progress chart with one point.
        QTest::newRow("a pupil's progress") << Step([](TJournalWindow &w, FakePlatform &) {
            w.ClassBox->setCurrentText(QStringLiteral("8А"));
            w.Pages->setCurrentIndex(TJournalWindow::SummaryPage);
        }) << Step([](TJournalWindow &w, FakePlatform &) {
            w.PupilMarksTable->setCurrentIndex(w.PupilMarksTable->model()->index(0, 0));
        }) << Outcome([](const TJournalWindow &w) { return w.Progress->points().size() == 1; });
    }
    void actionsWaitOffTheWindow()
    {
        QFETCH(Step, before);
        QFETCH(Step, act);
        QFETCH(Outcome, done);
        TJournalWindow &w = open();
        // The first settle lets the opening reads finish, the second lets `before` finish, so only
        // `act` meets the lock.
        settle(w);
        before(w, *m_platform);
        settle(w);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        {
            // While the lock object lives the file is held: act must leave the window busy with
            // the busy line shown, and the event loop must keep turning for at least twenty ticks.
            const JournalFileLock lock(m_dir->path());
            QVERIFY(lock.held());
            act(w, *m_platform);
            QVERIFY(w.busy());
            QVERIFY(w.Busy->isVisible());
            timer.start(5);
            QTRY_VERIFY(ticks >= 20);
            QVERIFY(w.busy());
        }
        // Leaving the block rolls the lock back, so the held action can finish; no message box may
        // have been shown, and if one was its text becomes the failure message.
        settle(w);
        QVERIFY(!w.Busy->isVisible());
        QVERIFY2(m_platform->messages.isEmpty(),
            qPrintable(
                m_platform->messages.isEmpty() ? QString() : m_platform->messages.front().text));
        QVERIFY(done(w));
    }

    // Closing the window while the server has not answered returns at once; the answer, when
    // it comes, finds no window and is dropped.
    void closesWithoutWaitingForTheServer()
    {
        auto serverAnswers = std::make_shared<QSemaphore>();
        auto opened = std::make_shared<std::atomic<bool>>(false);
        const QString dir = m_dir->path();
        // The journal factory plays the server: it waits on the semaphore, then records that it
        // ran, then opens the journal.
        auto w = std::make_unique<TJournalWindow>(journal(), dir, sqliteOn(), QString(), nullptr,
            QString(), [serverAnswers, opened, dir] {
                serverAnswers->acquire();
                *opened = true;
                return openJournal(sqliteOn(), dir);
            });
        w->show();
        QVERIFY(w->busy());
        // Lets the server answer only after the close, or after ten seconds if the close waits
        // for it (which would otherwise never end).
        QSemaphore closed;
        std::atomic<bool> closedFirst = false;
        // closedFirst ends up true only if the window was closed and destroyed before the
        // ten-second wait ran out.
        std::thread server([&] {
            closedFirst = closed.tryAcquire(1, 10000);
            serverAnswers->release();
        });
        // Close and destroy the window while the reader is still blocked; both must return at once
        // for closed to be released in time.
        w->close();
        w.reset();
        closed.release();
        server.join();
        QVERIFY(closedFirst);
        // The factory still runs after the window is gone, showing the reader's work outlives the
        // window that asked for it.
        QTRY_VERIFY(*opened);
        // Long enough for the query to run and its answer to be dropped.
        QTest::qWait(300);
    }

    void schoolYear_data()
    {
        // The school year starts on the first of September: every day from then to the next August
        // belongs to the year begun that September, so the last day of August still counts from
        // the year before.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("start");
        QTest::newRow("autumn") << QDate(2026, 10, 5) << QDate(2026, 9, 1);
        QTest::newRow("first of September") << QDate(2026, 9, 1) << QDate(2026, 9, 1);
        QTest::newRow("last of August") << QDate(2026, 8, 31) << QDate(2025, 9, 1);
        QTest::newRow("spring") << QDate(2027, 3, 2) << QDate(2026, 9, 1);
    }
    void schoolYear()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, start);
        QCOMPARE(TJournalWindow::schoolYearStart(day), start);
    }

    // Each filter narrows the table at once.
    void filtersApplyAtOnce()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        QCOMPARE(w.sittingsModel()->rowCount(), 4);
        QCOMPARE(w.PupilBox->count(), 4); // all and three pupils
        // Once 7Б is chosen no 8А row is left in the class column.
        QCOMPARE(
            column(w, JournalSittingsModel::Class).filter(QStringLiteral("8А")), QStringList());

        w.ModeBox->setCurrentIndex(2); // game
        settle(w);
        QCOMPARE(column(w, JournalSittingsModel::Pupil),
            QStringList { QStringLiteral("Сидорова Анна") });
        w.ModeBox->setCurrentIndex(1); // control work
        settle(w);
        // The three control works of 7Б.
        QCOMPARE(w.sittingsModel()->rowCount(), 3);

        w.PupilBox->setCurrentText(QStringLiteral("Иванова Мария"));
        settle(w);
        // The pupil with 9/10 and 6/10, newest first: 60 from one day ago, then 90 from three days
        // ago.
        QCOMPARE(column(w, JournalSittingsModel::Percent),
            (QStringList { QStringLiteral("60"), QStringLiteral("90") }));

        // Starting yesterday drops the sitting from three days ago, leaving only the 60.
        w.FromDate->setDate(QDate::currentDate().addDays(-1));
        settle(w);
        QCOMPARE(column(w, JournalSittingsModel::Percent), QStringList { QStringLiteral("60") });

        // Class, date and mode are reset before choosing section "30", which only the 8А sitting
        // has, so the filters don't hide it.
        w.ClassBox->setCurrentIndex(0);
        settle(w);
        w.FromDate->setDate(TJournalWindow::schoolYearStart(QDate::currentDate()));
        settle(w);
        w.ModeBox->setCurrentIndex(0);
        settle(w);
        w.SectionBox->setCurrentIndex(w.SectionBox->findData(QByteArray("30")));
        settle(w);
        QCOMPARE(
            column(w, JournalSittingsModel::Pupil), QStringList { QStringLiteral("Орлов Илья") });
    }

    void sortsByAnyColumn()
    {
        TJournalWindow &w = open();
        settle(w);
        // 66 is the game's 10 of 15 after integer division.
        w.Sittings->sortByColumn(JournalSittingsModel::Percent, Qt::AscendingOrder);
        QCOMPARE(column(w, JournalSittingsModel::Percent),
            (QStringList { "40", "60", "66", "70", "90" }));
        // Descending by pupil name puts the name last in the alphabet first.
        w.Sittings->sortByColumn(JournalSittingsModel::Pupil, Qt::DescendingOrder);
        QCOMPARE(column(w, JournalSittingsModel::Pupil).front(), QStringLiteral("Сидорова Анна"));
        // A new filter keeps the order the teacher chose.
        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        // After the new filter the table is still sorted by pupil, descending.
        QCOMPARE(column(w, JournalSittingsModel::Pupil).front(), QStringLiteral("Сидорова Анна"));
    }

    // A long list shows its first rows while the rest are still being read: the busy line
    // stays until the last. The order the teacher picks among the first rows holds for the
    // rest, the row chosen stays chosen, and the count and the export are of the whole list.
    void listFillsAsRowsCome()
    {
        // Six hundred more sittings in 7Б, 605 in all.
        const int total = writeMany(QStringLiteral("7Б"), 600);
        TJournalWindow w(journal(), m_dir->path(), sqliteOn());
        // The first batch carries 20 rows, which shown.front() checks below, while the rest are
        // still being read.
        w.setSittingBatches({ 20, 100 });
        w.setAskFileName(
            [this](const QString &, const QString &, const QString &) { return m_nextFile; });
        m_nextFile = m_dir->filePath(QStringLiteral("all.csv"));
        w.show();
        std::vector<std::pair<int, bool>> shown; // rows shown at each batch, and busy then
        QUuid chosen;
        // Each batch that adds rows is recorded; only at the first does the test sort by pupil and
        // select row 19, the last row then shown, keeping its id.
        connect(w.sittingsModel(), &QAbstractItemModel::rowsInserted, this, [&] {
            shown.emplace_back(w.sittingsModel()->rowCount(), w.busy());
            if (shown.size() > 1)
                return;
            w.Sittings->sortByColumn(JournalSittingsModel::Pupil, Qt::AscendingOrder);
            // The last row shown: the rows to come go above it.
            w.Sittings->selectRow(19);
            chosen = w.sittingsModel()->rowAt(19)->id;
        });
        settle(w);
        // More than two batches came, the first of 20 while still busy, the last bringing the
        // count to every sitting.
        QVERIFY(shown.size() > 2);
        QCOMPARE(shown.front(), std::pair(20, true));
        QCOMPARE(shown.back().first, total);

        const std::vector<SittingRow> &rows = w.sittingsModel()->rows();
        QCOMPARE(int(rows.size()), total);
        // The whole list honours the order picked at the first batch: pupils ascending by locale,
        // and within one pupil newest first, so rows that came later were merged into it.
        for (size_t i = 1; i < rows.size(); ++i) {
            const int c = QString::localeAwareCompare(rows[i - 1].pupil, rows[i].pupil);
            QVERIFY2(c < 0 || (c == 0 && rows[i - 1].started >= rows[i].started),
                qPrintable(QString::number(i)));
        }
        // Exactly one row is still selected, the sitting chosen at row 19, wherever later rows
        // pushed it.
        const QModelIndexList selected = w.Sittings->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(w.sittingsModel()->rowAt(selected.front().row())->id, chosen);
        QVERIFY(w.SittingsCount->text().startsWith(QStringLiteral("Работ: %1").arg(total)));
        w.ExportClick();
        QFile f(m_nextFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One CRLF per line: the header plus each of the 605 sittings.
        QCOMPARE(f.readAll().count("\r\n"), total + 1);
    }

    // A filter changed while the list comes: the earlier list's rows still on their way never
    // reach the table.
    void laterFilterLeavesOnlyItsRows()
    {
        writeMany(QStringLiteral("7Б"), 600);
        TJournalWindow w(journal(), m_dir->path(), sqliteOn());
        w.setSittingBatches({ 20, 50 });
        w.show();
        bool changed = false;
        // At the first batch of the all-classes list the filter is switched to 8А; std::exchange
        // makes that happen once, and rows of the first read still on their way must be dropped.
        connect(w.sittingsModel(), &QAbstractItemModel::rowsInserted, this, [&] {
            if (!std::exchange(changed, true))
                w.ClassBox->setCurrentText(QStringLiteral("8А"));
        });
        settle(w);
        QVERIFY(changed);
        // Only 8А's single sitting remains, and the count line agrees.
        QCOMPARE(column(w, JournalSittingsModel::Class), QStringList { QStringLiteral("8А") });
        QVERIFY(w.SittingsCount->text().startsWith(QStringLiteral("Работ: 1")));
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Minutes and seconds: 7 seconds reads 0:07; 425 is 7 × 60 + 5, so 7:05.
        QTest::newRow("seconds") << qint64(7) << QStringLiteral("0:07");
        QTest::newRow("minutes") << qint64(425) << QStringLiteral("7:05");
        // 3725 is 3600 + 120 + 5, so hours appear: 1:02:05. A negative length, from a clock set
        // back, shows as 0:00.
        QTest::newRow("hours") << qint64(3725) << QStringLiteral("1:02:05");
        QTest::newRow("clock went back") << qint64(-5) << QStringLiteral("0:00");
    }
    void durationText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(JournalSittingsModel::durationText(seconds), text);
    }

    void summaryOfTheFilter()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        w.ModeBox->setCurrentIndex(1);
        settle(w);
        w.Pages->setCurrentIndex(TJournalWindow::SummaryPage);
        settle(w);
        const JournalSummary &s = w.summary();
        // 7Б's control works: three sittings by two pupils, since the mode filter leaves out the
        // game and its pupil.
        QCOMPARE(s.sittings, 3);
        QCOMPARE(s.pupils, 2);
        // (90 + 60 + 40) / 3 = 63.33, shown to one decimal with a comma.
        QVERIFY(w.SummaryText->text().contains(QStringLiteral("Средний процент: 63,3")));
        // 90 -> 5, 60 -> 3, 40 -> 2.
        QCOMPARE(w.MarksChart->marks(), (std::array<int, 4> { 1, 1, 0, 1 }));
        // "Вопрос 1" was missed in all three.
        QVERIFY(!s.mostMissed.empty());
        // Every sitting that is not perfect misses question 1 (see sitting()), so all three count
        // it.
        QCOMPARE(s.mostMissed.front().question, QStringLiteral("Вопрос 1"));
        QCOMPARE(s.mostMissed.front().wrong, 3);

        // A pupil picked in the summary's table draws her progress, oldest first.
        const QModelIndexList found
            = w.PupilMarksTable->model()->match(w.PupilMarksTable->model()->index(0, 0),
                Qt::DisplayRole, QStringLiteral("Иванова Мария"));
        QCOMPARE(found.size(), 1);
        // The pupil with two control works: her progress runs 90 from three days ago, then 60.
        w.PupilMarksTable->setCurrentIndex(found.front());
        settle(w);
        QCOMPARE(w.Progress->points().size(), size_t(2));
        QCOMPARE(w.Progress->points().front().percent, 90);
        QCOMPARE(w.Progress->points().back().percent, 60);

        // A filter change on the summary's page redraws it.
        w.ClassBox->setCurrentText(QStringLiteral("8А"));
        settle(w);
        QCOMPARE(w.summary().sittings, 1);
        // 8А's single sitting gives an average of exactly 70.
        QVERIFY(w.SummaryText->text().contains(QStringLiteral("Средний процент: 70,0")));
    }

    // A sitting's page: every question, the chosen answer blue when right and red when wrong.
    void sittingShowsEachAnswerColoured()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        // The pupil with 4 of 10 has only one sitting in 7Б, so one row remains.
        w.PupilBox->setCurrentText(QStringLiteral("Петров Олег"));
        settle(w);
        QCOMPARE(w.sittingsModel()->rowCount(), 1);
        w.Sittings->setCurrentIndex(w.sittingsModel()->index(0, 0));
        settle(w);
        w.OpenClick();
        settle(w);
        auto *view = w.findChild<TJournalSitting *>();
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QCOMPARE(view->sitting().answers.size(), size_t(10));
        const QString html = sittingHtml(view->sitting());
        // Six wrong rows, and four rows where the right answer and the chosen one are both marked
        // right.
        QCOMPARE(html.count(QStringLiteral("class='wrong'")), 6);
        QCOMPARE(html.count(QStringLiteral("class='right'>верно</td><td class='right'>")), 4);
        const QString text = view->Text->toPlainText();
        QVERIFY(text.contains(QStringLiteral("Петров Олег")));
        QVERIFY(text.contains(QStringLiteral("Вопрос 10")));
        QVERIFY(text.contains(QStringLiteral("неверно 2")));
        // The colours as the document draws them.
        QTextCursor found = view->Text->document()->find(QStringLiteral("неверно 2"));
        QVERIFY(!found.isNull());
        // A wrong choice is drawn pure red in the view's document.
        QCOMPARE(found.charFormat().foreground().color(), QColor(255, 0, 0));
    }

    void exportsTheFilteredSittingsAsCsv()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("8А"));
        settle(w);
        m_nextFile = m_dir->filePath(QStringLiteral("out.csv"));
        w.ExportClick();
        settle(w);
        // The suggested file name is built from the class.
        QCOMPARE(m_files, QStringList { QStringLiteral("Журнал 8А.csv") });
        QFile f(m_nextFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The file opens with the UTF-8 byte order mark, which is cut off before splitting on
        // CRLF.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines
            = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // A header and 8А's one row, with semicolon separators and the percent 70 as a field of
        // its own.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(QLatin1Char(';')));
        QVERIFY(lines[1].contains(QStringLiteral("Орлов Илья")));
        QVERIFY(lines[1].contains(QStringLiteral(";70;")));
    }

    // A file that cannot be written is told; the one there before is left as it was.
    void exportToAnUnwritablePlaceIsTold()
    {
        TJournalWindow &w = open();
        settle(w);
        // A path inside a folder that doesn't exist, so the write fails; one message is shown,
        // naming that path.
        m_nextFile = m_dir->filePath(QStringLiteral("no such folder/out.csv"));
        w.ExportClick();
        settle(w);
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY(m_platform->messages.front().text.contains(m_nextFile));
    }

    void savesTheSummaryAsPdf()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        m_nextFile = m_dir->filePath(QStringLiteral("summary.pdf"));
        w.SavePdfClick();
        settle(w);
        QVERIFY(m_platform->messages.isEmpty());
        QFile f(m_nextFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A PDF file starts with "%PDF-".
        QVERIFY(f.read(5) == "%PDF-");
        // The summary's HTML, rebuilt from the window's summary and dates, carries the heading
        // with the start date, a pupil row and a table head.
        const QString html = summaryHtml(
            w.summary(), { QStringLiteral("7Б"), {}, w.FromDate->date(), w.ToDate->date() });
        QVERIFY(html.contains(QStringLiteral("Класс 7Б, с %1")
                                  .arg(w.FromDate->date().toString(QStringLiteral("dd.MM.yyyy")))));
        QVERIFY(html.contains(QStringLiteral("Сидорова Анна")));
        QVERIFY(html.contains(QStringLiteral("<thead>")));
        // Cancelled in the file dialog: nothing written, nothing said.
        m_nextFile.clear();
        w.SavePdfClick();
        settle(w);
        QVERIFY(m_platform->messages.isEmpty());
    }

    // A long summary on A4: the heading names the class and dates, each page carries its
    // number, and the table's header row comes again on every page it runs onto.
    void printedPagesAreNumberedAndTablesBreakCleanly()
    {
        JournalSummary s;
        s.sittings = 300;
        s.pupils = 150;
        s.averagePercent = 71.25;
        for (int i = 0; i < 150; ++i)
            s.perPupil.push_back({ QStringLiteral("Ученик%1 Имя").arg(i, 3, 10, QLatin1Char('0')),
                QStringLiteral("7Б"), 2, 4, QDateTime::currentDateTimeUtc(), 5 });
        const QString pdf = m_dir->filePath(QStringLiteral("long.pdf"));
        QString error;
        // saveHtmlAsPdf fills the error string when it fails, and that string becomes the failure
        // message.
        QVERIFY2(
            saveHtmlAsPdf(
                summaryHtml(s, { QStringLiteral("7Б"), {}, QDate(2026, 9, 1), QDate(2026, 12, 1) }),
                pdf, &error),
            qPrintable(error));
        QProcess text;
        // With "-" pdftotext writes the text to standard output, -layout keeps the columns apart,
        // and form feeds separate the pages.
        text.start(
            QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
        QVERIFY2(text.waitForFinished(60000) && text.exitCode() == 0, "pdftotext reads the PDF");
        const QStringList pages = QString::fromUtf8(text.readAllStandardOutput())
                                      .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        // 150 rows must run onto at least three pages.
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        QVERIFY(pages.front().contains(QStringLiteral("Класс 7Б, с 01.09.2026 по 01.12.2026")));
        // An average of 71.25 is shown to one decimal, as 71,3.
        QVERIFY(pages.front().contains(QStringLiteral("Средний процент: 71,3")));
        int n = 0;
        for (const QString &page : pages) {
            const QStringList lines = page.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Blank pages are skipped; on each other page the last line must be that page's
            // number, counting from 1.
            if (lines.join(QString()).trimmed().isEmpty())
                continue;
            ++n;
            QCOMPARE(lines.last().trimmed(), QString::number(n));
            // Any page after the first holding pupils 100 to 149, the names starting "Ученик1",
            // must show the column header again.
            if (n > 1 && page.contains(QStringLiteral("Ученик1")))
                QVERIFY2(page.contains(QStringLiteral("Последняя оценка")),
                    qPrintable(QStringLiteral("page %1").arg(n)));
        }
        // Every pupil printed once, none lost at a page break.
        const QString all = pages.join(QString());
        for (int i = 0; i < 150; ++i)
            QCOMPARE(all.count(QStringLiteral("Ученик%1 Имя").arg(i, 3, 10, QLatin1Char('0'))), 1);
    }

    // Deletion asks first; "Нет" keeps the sitting.
    void deletionAsksFirst()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("8А"));
        settle(w);
        w.Sittings->setCurrentIndex(w.sittingsModel()->index(0, 0));
        settle(w);
        // No keeps the sitting, and the question names its pupil.
        m_platform->answers = { Platform::Answer::No };
        w.DeleteClick();
        settle(w);
        QCOMPARE(m_platform->questions.size(), 1);
        QVERIFY(m_platform->questions.front().text.contains(QStringLiteral("Орлов Илья")));
        QCOMPARE(w.sittingsModel()->rowCount(), 1);
        m_platform->answers = { Platform::Answer::Yes };
        w.DeleteClick();
        settle(w);
        QCOMPARE(w.sittingsModel()->rowCount(), 0);
        // Yes removes it, leaving four of the journal's five sittings.
        QCOMPARE(journal()->sittings({}).size(), size_t(4));
    }

    void deletingOldSittingsSaysHowMany()
    {
        TJournalWindow &w = open();
        settle(w);
        w.OldDate->setDate(QDate::currentDate().addDays(-1));
        settle(w);
        // Cancel deletes nothing; the question counts the three older sittings and makes No the
        // default button.
        m_platform->answers = { Platform::Answer::Cancel };
        w.DeleteOldClick();
        settle(w);
        QCOMPARE(m_platform->questions.size(), 1);
        QVERIFY2(m_platform->questions.front().text.contains(QStringLiteral("Их 3")),
            qPrintable(m_platform->questions.front().text));
        QVERIFY(m_platform->questions.front().choice.defaultButton == Platform::Answer::No);
        QCOMPARE(w.sittingsModel()->rowCount(), 5);
        m_platform->answers = { Platform::Answer::Yes };
        w.DeleteOldClick();
        settle(w);
        // Yes removes the three, leaving two.
        QCOMPARE(w.sittingsModel()->rowCount(), 2);
    }

    // Several rows selected go together after one question that counts them; "Нет" is the
    // default and keeps them.
    void deletesTheSelectedSittings()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        QCOMPARE(w.sittingsModel()->rowCount(), 4);
        QItemSelectionModel *selection = w.Sittings->selectionModel();
        // Rows 0 and 2 are selected and row 1's id is kept, to check that only the selected rows
        // go.
        for (int r : { 0, 2 })
            selection->select(w.sittingsModel()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QUuid kept = w.sittingsModel()->rowAt(1)->id;
        // No answer is queued for this first click: the question counts two sittings and the rows
        // must stay.
        w.DeleteClick();
        settle(w);
        QCOMPARE(m_platform->questions.size(), 1);
        QCOMPARE(
            m_platform->questions.front().text, QStringLiteral("Удалить из журнала 2 работы?"));
        QVERIFY(m_platform->questions.front().choice.defaultButton == Platform::Answer::No);
        QCOMPARE(w.sittingsModel()->rowCount(), 4);
        m_platform->answers = { Platform::Answer::Yes };
        // Answered Yes, both rows go together; the unselected sitting is still in the journal,
        // which holds three.
        w.DeleteClick();
        settle(w);
        QCOMPARE(w.sittingsModel()->rowCount(), 2);
        QVERIFY(journal()->sitting(kept).has_value());
        QCOMPARE(journal()->sittings({}).size(), size_t(3));
        QCOMPARE(w.Status->text(), QStringLiteral("Удалено работ: 2"));
        // The Delete key in the table asks the same.
        w.Sittings->selectRow(0);
        // The Delete key raises a third question in the singular form, and with no answer queued
        // the rows stay.
        QTest::keyClick(w.Sittings, Qt::Key_Delete);
        QCOMPARE(m_platform->questions.size(), 3);
        QVERIFY(m_platform->questions.last().text.startsWith(
            QStringLiteral("Удалить из журнала 1 работу: ")));
        QCOMPARE(w.sittingsModel()->rowCount(), 2);
    }

    // By pupil, by class, by dates: the filter's sittings and no others, after a question with
    // the count and what the filter holds.
    void deletesByTheFilter_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("pupil");
        QTest::addColumn<int>("fromDaysAgo"); // -1: the school year
        QTest::addColumn<QString>("asked");
        QTest::addColumn<int>("left");
        // 7Б with the pupil who has two control works: two go, three stay.
        QTest::newRow("a pupil") << QStringLiteral("7Б") << QStringLiteral("Иванова Мария") << -1
                                 << QStringLiteral("Удалить 2 работы (Класс 7Б, Иванова Мария, с ")
                                 << 3;
        // 8А: its single sitting goes, four stay. From two days back: every sitting but the one
        // from three days ago goes, one stays.
        QTest::newRow("a class") << QStringLiteral("8А") << QString() << -1
                                 << QStringLiteral("Удалить 1 работу (Класс 8А, с ") << 4;
        QTest::newRow("a date range") << QString() << QString() << 2
                                      << QStringLiteral("Удалить 4 работы (Все классы, с ") << 1;
    }
    void deletesByTheFilter()
    {
        QFETCH(QString, cls);
        QFETCH(QString, pupil);
        QFETCH(int, fromDaysAgo);
        QFETCH(QString, asked);
        QFETCH(int, left);
        TJournalWindow &w = open();
        settle(w);
        // Each filter is set only where the row gives one, settling after each so the next sees
        // the list it narrowed.
        if (!cls.isEmpty())
            w.ClassBox->setCurrentText(cls);
        settle(w);
        if (!pupil.isEmpty())
            w.PupilBox->setCurrentText(pupil);
        settle(w);
        if (fromDaysAgo >= 0)
            w.FromDate->setDate(QDate::currentDate().addDays(-fromDaysAgo));
        settle(w);
        // Kept to show the first click, with no answer queued, deletes nothing.
        const int shown = w.sittingsModel()->rowCount();
        w.DeleteFilteredClick();
        settle(w);
        QCOMPARE(m_platform->questions.size(), 1);
        QVERIFY2(m_platform->questions.front().text.startsWith(asked),
            qPrintable(m_platform->questions.front().text));
        QVERIFY(m_platform->questions.front().choice.defaultButton == Platform::Answer::No);
        QCOMPARE(w.sittingsModel()->rowCount(), shown);
        m_platform->answers = { Platform::Answer::Yes };
        w.DeleteFilteredClick();
        settle(w);
        QCOMPARE(w.sittingsModel()->rowCount(), 0);
        QCOMPARE(int(journal()->sittings({}).size()), left);
        // Nothing left to delete: nothing asked.
        w.DeleteFilteredClick();
        settle(w);
        QCOMPARE(m_platform->questions.size(), 2);
    }

    // The gradebook: the class's pupils down in the alphabet, one without sittings and a
    // hidden one with them included, the days across, games apart, the average last.
    void gradebookOfAClass()
    {
        // Adds a pupil without sittings and removes one with a sitting, who is then hidden, not
        // deleted, as classesAndPupils shows.
        journal()->pasteNames(QStringLiteral("7Б"), QStringLiteral("Алексеев Борис"));
        journal()->removePupil(QStringLiteral("7Б"), QStringLiteral("Петров Олег"));
        TJournalWindow &w = open();
        settle(w);
        w.Pages->setCurrentIndex(TJournalWindow::GradebookPage);
        settle(w);
        // With all classes chosen the gradebook is empty and the hint asks for a class.
        QCOMPARE(w.gradebookModel()->rowCount(), 0);
        QVERIFY(w.GradebookHint->text().contains(QStringLiteral("Выберите класс")));

        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        w.PupilBox->setCurrentText(QStringLiteral("Иванова Мария")); // the grid stays the class's
        settle(w);
        const JournalGradebookModel *m = w.gradebookModel();
        QStringList pupils;
        for (int r = 0; r < m->rowCount(); ++r)
            pupils << m->index(r, 0).data().toString();
        // Alphabetical: the new pupil first, the hidden pupil kept with a label because her
        // sitting stays.
        QCOMPARE(pupils,
            (QStringList { QStringLiteral("Алексеев Борис"), QStringLiteral("Иванова Мария"),
                QStringLiteral("Петров Олег (скрыт)"), QStringLiteral("Сидорова Анна") }));
        const Gradebook &g = m->gradebook();
        // Two columns more than the gradebook's: the names first and the average last.
        QCOMPARE(m->columnCount(), int(g.columns.size()) + 2);
        QCOMPARE(m->headerData(m->columnCount() - 1, Qt::Horizontal).toString(),
            QStringLiteral("Средний балл"));
        // The new pupil has no marks, the pupil with two control works has two, and the last
        // column shows g.average for that row.
        QCOMPARE(g.rows[0].allMarks().size(), size_t(0));
        QCOMPARE(g.rows[1].allMarks().size(), size_t(2));
        QCOMPARE(m->index(1, m->columnCount() - 1).data().toString(), g.average(1));
        // The game sitting gets exactly one column of its own.
        QCOMPARE(std::count_if(g.columns.begin(), g.columns.end(),
                     [](const GradebookColumn &c) { return c.mode == SittingMode::Game; }),
            1);

        w.ModeBox->setCurrentIndex(1); // control works only
        settle(w);
        // Row 3, the game's pupil, has no marks once only control works count.
        QCOMPARE(w.gradebookModel()->gradebook().rows[3].allMarks().size(), size_t(0));
        w.GradebookBy->setCurrentIndex(1); // by work: the section's name in each column
        settle(w);
        // Every 7Б sitting is in section "20", so each column title ends with its name.
        for (const GradebookColumn &c : w.gradebookModel()->gradebook().columns)
            QVERIFY2(c.title().endsWith(QStringLiteral("Дроби")), qPrintable(c.title()));
    }

    // The gradebook leaves as CSV in its own shape and prints on A4 lying on its side.
    void gradebookExportAndPrint()
    {
        TJournalWindow &w = open();
        settle(w);
        w.ClassBox->setCurrentText(QStringLiteral("7Б"));
        settle(w);
        w.Pages->setCurrentIndex(TJournalWindow::GradebookPage);
        settle(w);
        const int rows = w.gradebookModel()->rowCount();
        m_nextFile = m_dir->filePath(QStringLiteral("marks.csv"));
        w.ExportClick();
        settle(w);
        // The suggested name is built from the class.
        QCOMPARE(m_files, QStringList { QStringLiteral("Оценки 7Б.csv") });
        QFile csv(m_nextFile);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The file holds exactly gradebookCsv's bytes: after the byte order mark, a header and one
        // line per gradebook row, the header running from the pupil column to the average.
        QCOMPARE(bytes, gradebookCsv(w.gradebookModel()->gradebook()));
        const QStringList lines
            = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), rows + 1);
        QVERIFY(lines[0].startsWith(QStringLiteral("Ученик;")));
        QVERIFY(lines[0].endsWith(QStringLiteral(";Средний балл")));

        m_nextFile = m_dir->filePath(QStringLiteral("marks.pdf"));
        w.SavePdfClick();
        settle(w);
        QCOMPARE(m_files.last(), QStringLiteral("Оценки 7Б.pdf"));
        QVERIFY(m_platform->messages.isEmpty());
        QProcess info;
        // pdfinfo reports the page size as width x height in points; width above height means
        // landscape.
        info.start(QStringLiteral("pdfinfo"), { m_nextFile });
        QVERIFY(info.waitForFinished(60000) && info.exitCode() == 0);
        const QRegularExpressionMatch size
            = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                  .match(QString::fromUtf8(info.readAllStandardOutput()));
        QVERIFY(size.hasMatch());
        QVERIFY2(size.captured(1).toDouble() > size.captured(2).toDouble(), "landscape");
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
            { QStringLiteral("-layout"), m_nextFile, QStringLiteral("-") });
        QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        for (const QString &word : { QStringLiteral("Класс 7Б"), QStringLiteral("Сидорова Анна"),
                 QStringLiteral("Средний балл") })
            QVERIFY2(printed.contains(word), qPrintable(word));

        // Every class at once has no gradebook: told, nothing asked.
        w.ClassBox->setCurrentIndex(0);
        settle(w);
        w.ExportClick();
        settle(w);
        QCOMPARE(m_files.size(), 2);
        QVERIFY(w.Status->text().contains(QStringLiteral("выберите класс")));
    }

    // Classes and pupils: a pasted column adds the names, a pupil with sittings is hidden,
    // not deleted, and keeps the sittings' names.
    void classesAndPupils()
    {
        TJournalWindow &w = open();
        settle(w);
        w.Pages->setCurrentIndex(TJournalWindow::ClassesPage);
        settle(w);
        QCOMPARE(w.ClassList->count(), 2);
        // The spaces around the typed name are trimmed.
        m_platform->modalAnswers.push_back([](QDialog &d) {
            static_cast<QInputDialog &>(d).setTextValue(QStringLiteral(" 9В "));
            return int(QDialog::Accepted);
        });
        w.AddClassClick();
        settle(w);
        QCOMPARE(w.ClassList->currentItem()->text(), QStringLiteral("9В"));
        // From tab-separated text only the first column is taken and blank lines are skipped;
        // "1234" is refused and left in the box, and the two names are added.
        w.PasteText->setPlainText(QStringLiteral("Белов Антон\tлишнее\nКрылова Вера\n\n1234\n"));
        settle(w);
        w.PasteClick();
        settle(w);
        QCOMPARE(w.PupilList->count(), 2);
        QCOMPARE(w.PasteText->toPlainText(), QStringLiteral("1234"));
        // The new class also shows in the filter box, past the all-classes entry.
        QCOMPARE(w.ClassBox->findText(QStringLiteral("9В")) > 0, true);

        const QList<QListWidgetItem *> found
            = w.ClassList->findItems(QStringLiteral("7Б"), Qt::MatchExactly);
        w.ClassList->setCurrentItem(found.front());
        settle(w);
        QCOMPARE(w.PupilList->count(), 3);
        w.PupilList->setCurrentRow(1); // Петров Олег, who has a sitting
        settle(w);
        m_platform->answers = { Platform::Answer::Yes };
        w.DeletePupilClick();
        settle(w);
        QCOMPARE(w.PupilList->count(), 2);
        QVERIFY(w.Status->text().contains(QStringLiteral("скрыт")));
        // The hidden pupil's sitting stays in the journal under the same name.
        QCOMPARE(
            journal()->sittings({ QStringLiteral("7Б"), QStringLiteral("Петров Олег") }).size(),
            size_t(1));
        // Showing hidden pupils brings the list back to three.
        w.ShowHidden->setChecked(true);
        settle(w);
        QCOMPARE(w.PupilList->count(), 3);
    }

    // A journal refusal is told in a message box, and the window goes on.
    void refusalsAreTold()
    {
        TJournalWindow &w = open();
        settle(w);
        w.Pages->setCurrentIndex(TJournalWindow::ClassesPage);
        settle(w);
        m_platform->modalAnswers.push_back([](QDialog &d) {
            static_cast<QInputDialog &>(d).setTextValue(QStringLiteral("8А"));
            return int(QDialog::Accepted);
        });
        w.ClassList->setCurrentRow(0);
        settle(w);
        w.RenameClassClick(); // 7Б to 8А, which exists
        settle(w);
        // One message, and the class list is unchanged.
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(w.ClassList->count(), 2);
    }

    void settingsAreWrittenToJournalConf()
    {
        TJournalWindow &w = open();
        settle(w);
        w.Pages->setCurrentIndex(TJournalWindow::SettingsPage);
        settle(w);
        QVERIFY(w.Enabled->isChecked());
        QVERIFY(!w.Host->isEnabled());
        // Choosing a server enables the connection fields and disables the file path.
        w.UseServer->setChecked(true);
        settle(w);
        QVERIFY(w.Host->isEnabled() && !w.Path->isEnabled());
        w.Host->setText(QStringLiteral("school.local"));
        settle(w);
        w.Database->setText(QStringLiteral("korvanelith"));
        settle(w);
        w.User->setText(QStringLiteral("pupils"));
        settle(w);
        w.Password->setText(QStringLiteral("ученики"));
        settle(w);
        w.Five->setValue(90);
        settle(w);
        w.AskNameBox->setCurrentIndex(1);
        settle(w);
        // Everything saved is read back through readJournalSettings; AskNameBox index 1 is stored
        // as Typed.
        w.SaveSettingsClick();
        settle(w);
        QVERIFY(m_platform->messages.isEmpty());
        const JournalSettingsRead read = readJournalSettings(m_dir->path());
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.settings.backend, JournalBackend::PostgreSQL);
        QCOMPARE(read.settings.host, QStringLiteral("school.local"));
        QCOMPARE(read.settings.password, QStringLiteral("ученики"));
        QCOMPARE(read.settings.marks.five, 90);
        QCOMPARE(read.settings.askName, AskName::Typed);

        // Thresholds out of order are refused before anything is written.
        w.Four->setValue(95);
        settle(w);
        w.SaveSettingsClick();
        settle(w);
        QCOMPARE(m_platform->messages.size(), 1);
        // Four at 95 above Five at 90 is refused with a message, and the stored four is still 70
        // from the earlier save.
        QCOMPARE(readJournalSettings(m_dir->path()).settings.marks.four, 70);
    }

    // A folder that cannot take the file (here a path through a plain file, which binds root
    // as well) is told, and nothing is left behind.
    void unwritableFolderIsTold()
    {
        const QString blocker = m_dir->filePath(QStringLiteral("plain"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString dataDir = blocker + QStringLiteral("/bank");
        // No journal, only a reason, yet saving the settings is still offered and tried.
        TJournalWindow w(nullptr, dataDir, sqliteOn(), QStringLiteral("нет журнала"));
        w.SaveSettingsClick();
        settle(w);
        QCOMPARE(m_platform->messages.size(), 1);
        // Neither the settings file nor any entry with "conf" in its name, hidden ones included,
        // is left in the temporary folder.
        QVERIFY(!QFile::exists(journalSettingsPath(dataDir)));
        QVERIFY(QDir(m_dir->path())
                    .entryList({ QStringLiteral("*conf*") }, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    }

    // What the journal kept aside, and how a sitting came, is in front of the teacher.
    void setAsideAndRemarksAreShown()
    {
        {
            std::unique_ptr<Journal> j = journal();
            // Claims 10 of 10 while its answers hold only two right, so acceptSitting refuses it;
            // the count line reports one not accepted.
            SittingRecord forged
                = sitting(QStringLiteral("7Б"), QStringLiteral("Петров Олег"), 2, 10, 4);
            forged.rightCount = 10;
            forged.percent = 100;
            forged.mark = 5;
            QCOMPARE(acceptSitting(*j, forged, MarkThresholds {}), Acceptance::Refused);
            // A late sitting by a name on no class list is still written; a copy under the same id
            // for another pupil, written directly, makes the conflict the count line and its
            // tooltip report.
            SittingRecord late
                = sitting(QStringLiteral("7Б"), QStringLiteral("Новиков Пётр"), 5, 10, 5);
            late.late = true;
            QCOMPARE(acceptSitting(*j, late, MarkThresholds {}), Acceptance::Written);
            SittingRecord other = late;
            other.pupil = QStringLiteral("Петров Олег");
            j->writeSitting(other);
        }
        TJournalWindow &w = open();
        settle(w);
        const QString count = w.SittingsCount->text();
        QVERIFY2(count.contains(QStringLiteral("не принято журналом: 1")), qPrintable(count));
        QVERIFY2(count.contains(QStringLiteral("конфликтов: 1")), qPrintable(count));
        QVERIFY(w.SittingsCount->toolTip().contains(QStringLiteral("Петров Олег")));
        const QStringList remarks = column(w, JournalSittingsModel::Control);
        // The late sitting's remark gives all three reasons, in this order.
        QVERIFY2(remarks.contains(QStringLiteral("нет в списке класса, прислана позже, конфликт")),
            qPrintable(remarks.join(QLatin1Char('|'))));
    }

    // Sent late, by a name on no list, and clashing with another sitting of its id: marked in
    // the list, kept by "только подозрительные", and named in the sitting's view.
    void suspectSittingsStandOut()
    {
        QUuid suspectId;
        {
            std::unique_ptr<Journal> j = journal();
            SittingRecord late
                = sitting(QStringLiteral("7Б"), QStringLiteral("Новиков Пётр"), 5, 10, 5);
            late.late = true;
            QCOMPARE(acceptSitting(*j, late, MarkThresholds {}), Acceptance::Written);
            SittingRecord other = late;
            other.pupil = QStringLiteral("Петров Олег");
            j->writeSitting(other);
            suspectId = late.id;
        }
        TJournalWindow &w = open();
        settle(w);
        const JournalSittingsModel *m = w.sittingsModel();
        // Six rows: init's five plus the late one, the second record under its id adding no row;
        // only the suspect row's date starts with the warning sign.
        QCOMPARE(m->rowCount(), 6);
        int marked = 0;
        for (int r = 0; r < m->rowCount(); ++r) {
            const bool suspect = m->rowAt(r)->id == suspectId;
            QCOMPARE(m->index(r, JournalSittingsModel::Date).data().toString().startsWith(u'⚠'),
                suspect);
            marked += suspect;
        }
        QCOMPARE(marked, 1);

        // Suspect only leaves the late sitting alone, its remark naming the conflict.
        w.SuspectOnly->setChecked(true);
        settle(w);
        QCOMPARE(
            column(w, JournalSittingsModel::Pupil), QStringList { QStringLiteral("Новиков Пётр") });
        QVERIFY(
            column(w, JournalSittingsModel::Control).front().contains(QStringLiteral("конфликт")));
        QVERIFY(w.SittingsCount->text().startsWith(QStringLiteral("Работ: 1")));

        // Opening it shows a suspicion line naming all three reasons: late, not on the class list,
        // same id.
        w.openSitting(suspectId);
        settle(w);
        TJournalSitting *view = w.findChild<TJournalSitting *>();
        QVERIFY(view);
        const QString line = view->Suspicion->text();
        QVERIFY2(line.startsWith(QStringLiteral("Подозрительная работа: ")), qPrintable(line));
        for (const char *why : { "позже", "нет в списке класса", "тем же номером" })
            QVERIFY2(line.contains(QString::fromUtf8(why)), qPrintable(line));
        QVERIFY(!view->Suspicion->isHidden());

        w.SuspectOnly->setChecked(false);
        settle(w);
        QCOMPARE(m->rowCount(), 6);
        // Whichever of the first two rows isn't the suspect one; opening it makes a new view whose
        // suspicion line is hidden.
        const SittingRow *plain = m->rowAt(0)->id == suspectId ? m->rowAt(1) : m->rowAt(0);
        w.openSitting(plain->id);
        settle(w);
        TJournalSitting *plainView = w.findChildren<TJournalSitting *>().last();
        QVERIFY(plainView != view && plainView->Suspicion->isHidden());
    }

    // Where a sitting was scored: its words in the list, "только проверенные сервером", and
    // scored on the pupil's computer as a suspicion only where the server runs the sittings.
    void whereScored_data()
    {
        QTest::addColumn<bool>("serverSittings");
        QTest::addColumn<bool>("scoredOnServer");
        QTest::addColumn<bool>("late");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("suspect");
        // Rows give suspect as late, or a server journal with a sitting scored on the pupil's
        // computer; scoredOnServer alone picks the words shown.
        QTest::newRow("local journal, pupil's computer")
            << false << false << false << QStringLiteral("компьютер ученика") << false;
        QTest::newRow("local journal, sent late")
            << false << false << true << QStringLiteral("компьютер ученика") << true;
        QTest::newRow("local now, scored on the server before")
            << false << true << false << QStringLiteral("сервер") << false;
        QTest::newRow("server journal, pupil's computer")
            << true << false << false << QStringLiteral("компьютер ученика") << true;
        QTest::newRow("server journal, server")
            << true << true << false << QStringLiteral("сервер") << false;
        QTest::newRow("server journal, server, sent late")
            << true << true << true << QStringLiteral("сервер") << true;
    }
    void whereScored()
    {
        QFETCH(bool, serverSittings);
        QFETCH(bool, scoredOnServer);
        QFETCH(bool, late);
        QFETCH(QString, words);
        QFETCH(bool, suspect);
        // A bare row in a bare model; no window or journal is needed.
        SittingRow row;
        row.id = QUuid::createUuid();
        row.started = QDateTime::currentDateTimeUtc();
        row.finished = row.started.addSecs(300);
        row.pupil = QStringLiteral("Иванова Мария");
        row.scoredOnServer = scoredOnServer;
        row.late = late;
        JournalSittingsModel m;
        m.setServerSittings(serverSittings);
        m.setRows({ row });
        QCOMPARE(m.headerData(JournalSittingsModel::Scored, Qt::Horizontal).toString(),
            QStringLiteral("Проверено"));
        QCOMPARE(m.index(0, JournalSittingsModel::Scored).data().toString(), words);
        QCOMPARE(
            m.index(0, JournalSittingsModel::Date).data().toString().startsWith(u'⚠'), suspect);
        const QString why = m.index(0, JournalSittingsModel::Date).data(Qt::ToolTipRole).toString();
        // The tooltip gives the scoring reason only for a server journal with a sitting scored on
        // the pupil's computer.
        QCOMPARE(why.contains(QStringLiteral("компьютере ученика, а не сервером")),
            serverSittings && !scoredOnServer);

        // The two filters combine: each keeps only its own rows, and both together keep a row only
        // if it passes each.
        m.setRows({ row }, {}, { .suspectOnly = true });
        QCOMPARE(m.rowCount(), suspect ? 1 : 0);
        m.setRows({ row }, {}, { .serverOnly = true });
        QCOMPARE(m.rowCount(), scoredOnServer ? 1 : 0);
        m.setRows({ row }, {}, { .suspectOnly = true, .serverOnly = true });
        QCOMPARE(m.rowCount(), suspect && scoredOnServer ? 1 : 0);
    }

    // The journal's own sittings here were all scored on the pupils' computers: the list and
    // the sitting's view say so, the server-only filter keeps none of them, and they are
    // suspect only when journal.conf says the sittings run on the server.
    void scoredOnThePupilsComputers_data()
    {
        QTest::addColumn<int>("sittings");
        QTest::addColumn<bool>("suspect");
        // Auto with the SQLite backend leaves them unsuspected, as Local does; only Server marks
        // all five.
        QTest::newRow("as the backend decides") << int(SittingsAt::Auto) << false;
        QTest::newRow("sittings=local") << int(SittingsAt::Local) << false;
        QTest::newRow("sittings=server") << int(SittingsAt::Server) << true;
    }
    void scoredOnThePupilsComputers()
    {
        QFETCH(int, sittings);
        QFETCH(bool, suspect);
        JournalSettings settings = sqliteOn();
        settings.sittings = SittingsAt(sittings);
        TJournalWindow &w = open(settings);
        settle(w);
        // All five of init's sittings were scored on the pupils' computers.
        const QStringList words = column(w, JournalSittingsModel::Scored);
        QCOMPARE(words.size(), 5);
        QCOMPARE(words.count(QStringLiteral("компьютер ученика")), 5);
        QCOMPARE(column(w, JournalSittingsModel::Date).filter(QStringLiteral("⚠")).size(),
            suspect ? 5 : 0);

        w.openSitting(w.sittingsModel()->rowAt(0)->id);
        settle(w);
        auto *view = w.findChild<TJournalSitting *>();
        QVERIFY(view);
        QCOMPARE(view->Suspicion->isHidden(), !suspect);
        QCOMPARE(view->Suspicion->text().contains(QStringLiteral("а не сервером")), suspect);
        QVERIFY2(view->Scoring->text().startsWith(QStringLiteral("Проверено: компьютер ученика.")),
            qPrintable(view->Scoring->text()));

        // No settle here: column() settles before reading. Server only keeps none of them, alone
        // or with suspect only, and the count reads zero.
        w.SuspectOnly->setChecked(true);
        QCOMPARE(column(w, JournalSittingsModel::Pupil).size(), suspect ? 5 : 0);
        w.ServerOnly->setChecked(true);
        QCOMPARE(column(w, JournalSittingsModel::Pupil), QStringList());
        QVERIFY(w.SittingsCount->text().startsWith(QStringLiteral("Работ: 0")));
        w.SuspectOnly->setChecked(false);
        w.ServerOnly->setChecked(false);
        QCOMPARE(column(w, JournalSittingsModel::Pupil).size(), 5);
    }

    void sslModeAllowIsKept()
    {
        TJournalWindow &w = open();
        settle(w);
        w.UseServer->setChecked(true);
        settle(w);
        w.Host->setText(QStringLiteral("school.local"));
        settle(w);
        w.Database->setText(QStringLiteral("korvanelith"));
        settle(w);
        w.User->setText(QStringLiteral("pupils"));
        settle(w);
        // The allow entry is found by its text; an index above 0 shows it exists and is not the
        // first entry, and the saved value is read back.
        w.SslMode->setCurrentIndex(w.SslMode->findText(QStringLiteral("allow")));
        settle(w);
        QVERIFY(w.SslMode->currentIndex() > 0);
        w.SaveSettingsClick();
        settle(w);
        QCOMPARE(readJournalSettings(m_dir->path()).settings.sslmode, QStringLiteral("allow"));
    }

    void checkSaysWhatWorks()
    {
        TJournalWindow &w = open();
        settle(w);
        w.CheckClick();
        settle(w);
        // Whatever the check finds, it writes a result.
        QVERIFY(!w.CheckResult->text().isEmpty());
    }

    // F1 opens the journal's own help page, which the help lists.
    void helpOnF1()
    {
        TJournalWindow &w = open();
        settle(w);
        QTest::keyClick(&w, Qt::Key_F1);
        // F1 asks the platform for the "Journal" topic; helpPage maps that topic to its resource
        // path, and the help's contents page links to it.
        QCOMPARE(m_platform->helpTopics, QStringList { QStringLiteral("Journal") });
        QCOMPARE(helpPage(QStringLiteral("Journal")).path(), QStringLiteral("/help/Journal.html"));
        QFile contents(QStringLiteral(":/help/Contents.html"));
        QVERIFY(contents.open(QIODevice::ReadOnly));
        QVERIFY(contents.readAll().contains("href=\"Journal.html\""));
    }

    // Without a journal the window offers its settings, and says why.
    void withoutAJournalOnlyTheSettings()
    {
        // A null journal with a reason: the settings page is current, the sittings tab disabled,
        // the status gives the reason, and export and PDF never ask for a file.
        TJournalWindow w(nullptr, m_dir->path(), sqliteOn(), QStringLiteral("сервер не отвечает"));
        QCOMPARE(w.Pages->currentIndex(), int(TJournalWindow::SettingsPage));
        QVERIFY(!w.Pages->isTabEnabled(TJournalWindow::SittingsPage));
        QVERIFY(w.Status->text().contains(QStringLiteral("сервер не отвечает")));
        w.ExportClick();
        settle(w);
        w.SavePdfClick();
        settle(w);
        QVERIFY(m_files.isEmpty());
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot; the moc
// include supplies the Q_OBJECT code for this class declared in a .cpp file.
QTEST_MAIN(TestJournalWindow)
#include "tst_journalwindow.moc"
