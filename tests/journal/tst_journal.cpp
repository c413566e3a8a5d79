// The journal's behaviour on both back ends: every test runs once on a SQLite file and once on
// the PostgreSQL server the test case starts (as the teacher's role).

#include "journal/journal.h"
#include "journal/sittingcheck.h"
#include "journalfixture.h"
#include "pgserver.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <set>

using namespace kv;
using kv::test::makeSitting;

// How a test forges a sitting that a pupil wrote by hand into the outbox.
using Forge = std::function<void(SittingRecord &)>;
// Registers the callable with Qt's meta-type system; QTest::addColumn<Forge> and QFETCH need this
// to store a lambda as a data-table cell.
Q_DECLARE_METATYPE(Forge)

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();

    void sittingRoundTrip();
    void repeatIsKeptAsConflict();
    void forgedSittings_data();
    void forgedSittings();
    void sectionIdIsStoredAsText();
    void interruptedSittings();
    void pupilOnNoList();
    void nulNeverReachesASitting();
    void journalOfTheLastVersionIsUpgraded();
    void namesInRussianOrder();
    void textIsStoredAsGiven();
    void filters_data();
    void filters();
    void sittingsInBatches_data();
    void sittingsInBatches();
    void summary();
    void mostMissedKeepsTen();
    void mostMissedByShare_data();
    void mostMissedByShare();
    void progress();
    void classesAndPupils();
    void renameCarriesSittings();
    void removeHidesPupilsWithSittings();
    void pasteNames_data();
    void pasteNames();
    void namesRefused_data();
    void namesRefused();
    void deleteSittings();

private:
    // Made fresh in init for the current backend row and dropped in cleanup, so no test sees
    // another test's sittings.
    std::unique_ptr<Journal> m_journal;
    // Holds the SQLite file "journal.sqlite", and is the directory openJournal is handed on both
    // backends.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Started once in initTestCase and kept for the whole case; init clears its database before
    // each PostgreSQL run.
    kv::test::PgServer m_server;
};

// A global data table: with these two rows QtTest runs every test function twice, and init reads
// the row through QFETCH_GLOBAL.
void TestJournal::initTestCase_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// The server is started even when only the SQLite row will use it, so a failure here stops the
// whole case.
void TestJournal::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestJournal::init()
{
    QFETCH_GLOBAL(QString, backend);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // On SQLite the journal only has to be enabled; it opens in the temporary directory, which
    // starts out empty.
    if (backend == u"sqlite") {
        JournalSettings s;
        s.enabled = true;
        m_journal = openJournal(s, m_dir->path());
    } else {
        // Each test starts from an empty database; the teacher's opening creates the schema.
        QString error;
        QVERIFY2(m_server.psql(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public "
                                              "AUTHORIZATION pg_database_owner; GRANT USAGE ON "
                                              "SCHEMA public TO PUBLIC"),
                               nullptr, &error),
                 qPrintable(error));
        // Opened with the teacher's credentials as the third argument, so this journal creates the
        // schema. Opened without them, as the pupils' role, it cannot (see the upgrade test).
        m_journal = openJournal(m_server.pupilSettings(), m_dir->path(), m_server.teacher());
    }
}

void TestJournal::cleanup()
{
    // The journal is reset before the directory so its SQLite file is closed before the temporary
    // directory is removed.
    m_journal.reset();
    m_dir.reset();
}

// Writes one sitting with every kind of field set, reads it back whole and as a list row, and
// checks that each field survives the trip on both backends.
void TestJournal::sittingRoundTrip()
{
    SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                  QDate(2026, 10, 5), QStringLiteral("++-0+"));
    // A second section whose id is raw bytes rather than text, next to the one makeSitting adds;
    // it has no subject.
    s.sections.push_back({ QByteArrayLiteral("\xc0\xff"), QString(), QStringLiteral("Геометрия") });
    s.timedOut = true;
    s.integrity = {{QDateTime(QDate(2026, 10, 5), QTime(12, 3, 4, 500), QTimeZone::utc()), 2.5,
                    QStringLiteral("Потеряна клавиатура")},
                   {QDateTime(QDate(2026, 10, 5), QTime(12, 7), QTimeZone::utc()), 0.25,
                    QStringLiteral("Потерян фокус")}};
    // A fresh id yields Written. A repeat of the same sitting yields AlreadyThere (see
    // repeatIsKeptAsConflict).
    QCOMPARE(m_journal->writeSitting(s), WriteResult::Written);

    const std::optional<SittingRecord> back = m_journal->sitting(s.id);
    QVERIFY(back);
    QCOMPARE(back->pupil, s.pupil);
    QCOMPARE(back->className, s.className);
    QCOMPARE(back->host, s.host);
    QCOMPARE(back->account, s.account);
    QCOMPARE(back->started, s.started);
    QCOMPARE(back->finished, s.finished);
    QCOMPARE(back->timeAllowed, s.timeAllowed);
    // The totals follow the pattern "++-0+": five questions, three '+' right, so 3 of 5 gives 60 %
    // and mark 3. The '0' is the unanswered one.
    QCOMPARE(back->questionCount, 5);
    QCOMPARE(back->rightCount, 3);
    QCOMPARE(back->percent, 60);
    QCOMPARE(back->mark, 3);
    QVERIFY(back->timedOut);
    QCOMPARE(back->sections.size(), size_t(2));
    QCOMPARE(back->sections[1].id, QByteArrayLiteral("\xc0\xff"));
    QCOMPARE(back->sections[1].section, QStringLiteral("Геометрия"));
    QCOMPARE(back->sections[0].subject, QStringLiteral("Алгебра"));
    QCOMPARE(back->answers.size(), size_t(5));
    for (size_t i = 0; i < 5; ++i) {
        QCOMPARE(back->answers[i].question, s.answers[i].question);
        QCOMPARE(back->answers[i].answers, s.answers[i].answers);
        QCOMPARE(back->answers[i].chosen, s.answers[i].chosen);
        QCOMPARE(back->answers[i].right, s.answers[i].right);
        QCOMPARE(back->answers[i].correct, s.answers[i].correct);
        QCOMPARE(back->answers[i].seconds, s.answers[i].seconds);
    }
    QCOMPARE(back->answers[3].chosen, -1); // left unanswered when the time ran out
    QCOMPARE(back->integrity.size(), size_t(2));
    QCOMPARE(back->integrity[0].at, s.integrity[0].at);
    QCOMPARE(back->integrity[0].seconds, 2.5);
    QCOMPARE(back->integrity[1].text, QStringLiteral("Потерян фокус"));

    // The list view is a flattened SittingRow: the section names joined with "; ", and a count of
    // integrity events instead of the events themselves.
    const auto rows = m_journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].id, s.id);
    QCOMPARE(rows[0].sections, QStringLiteral("Дроби; Геометрия"));
    // Two integrity entries were written, so lostControl counts entries. The 2.5 and 0.25 seconds
    // do not enter into it.
    QCOMPARE(rows[0].lostControl, 2);
    QCOMPARE(rows[0].durationSeconds(), qint64(607));
    QCOMPARE(rows[0].rightCount, 3);
    QCOMPARE(rows[0].questionCount, 5);

    // An id that was never written gives an empty optional, not an exception.
    QVERIFY(!m_journal->sitting(QUuid::createUuid()));
}

// Checks what the journal does when a sitting id arrives twice: identical content is silently
// absorbed, different content is parked in the set-aside list for the teacher.
void TestJournal::repeatIsKeptAsConflict()
{
    const SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                        QDate(2026, 10, 5), QStringLiteral("++-"));
    QCOMPARE(m_journal->writeSitting(s), WriteResult::Written);
    // The same sitting sent again (a write that landed after its time-out) is nothing new.
    QCOMPARE(m_journal->writeSitting(s), WriteResult::AlreadyThere);
    // An identical repeat leaves nothing set aside, so a resend after a time-out produces no work
    // for the teacher.
    QVERIFY(m_journal->setAsideSittings().empty());

    // Other content under the same id: what the journal holds first stays, and the newcomer
    // is kept beside it for the teacher, not dropped.
    SittingRecord other = s;
    other.pupil = QStringLiteral("Иванов Иван");
    other.answers.pop_back();
    other.questionCount = 2;
    other.percent = 100;
    // The changed copy (another pupil, one answer fewer) is still reported as AlreadyThere, so the
    // sender treats it as delivered.
    QCOMPARE(m_journal->writeSitting(other), WriteResult::AlreadyThere);
    QCOMPARE(m_journal->writeSitting(other), WriteResult::AlreadyThere);
    const auto rows = m_journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].percent, s.percent);
    QCOMPARE(rows[0].pupil, s.pupil);
    QCOMPARE(m_journal->sitting(s.id)->answers.size(), size_t(3));
    const auto aside = m_journal->setAsideSittings();
    QCOMPARE(aside.size(), size_t(1));
    QCOMPARE(aside[0].kind, SetAsideKind::Conflict);
    QCOMPARE(aside[0].sitting.id, s.id);
    QCOMPARE(aside[0].sitting.pupil, QStringLiteral("Иванов Иван"));
    QCOMPARE(aside[0].sitting.answers.size(), size_t(2));

    // Deleting the sitting leaves the conflicting copy for the teacher to judge.
    QVERIFY(m_journal->deleteSitting(s.id));
    QCOMPARE(m_journal->setAsideSittings().size(), size_t(1));
}

namespace {

// A game as the game leaves it: right answers up to the first wrong one, the grade of the rung.
SittingRecord makeGame(const QString &pattern)
{
    // The game row keeps percent at 0 and is graded by rungs climbed. ladderGrade maps the rung
    // count to a mark. For "++++-", rightCount 4 gives rungs 4 and mark ladderGrade(4).
    SittingRecord g = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 10, 5), pattern, SittingMode::Game);
    g.percent = 0;
    g.rungs = g.rightCount;
    g.mark = ladderGrade(g.rightCount);
    return g;
}

} // namespace

// Each row builds a sound sitting (control work or game) from a pattern, then lets a Forge lambda
// tamper with it as a hand-edited outbox file would. "accepted" says whether acceptSitting must
// write it or refuse it.
void TestJournal::forgedSittings_data()
{
    QTest::addColumn<bool>("game");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<Forge>("forge");
    QTest::addColumn<bool>("accepted");

    // The no-op forge: rows using it check the sitting exactly as makeSitting or makeGame built
    // it.
    const Forge none = [](SittingRecord &) {};
    const QString allWrong = QStringLiteral("----------");
    // Control work "++-0": 2 of 4 right, with consistent totals, so it must pass.
    QTest::newRow("sound control work") << false << "++-0" << none << true;
    QTest::newRow("sound game, wrong at rung 5") << true << "++++-" << none << true;
    QTest::newRow("sound game, all fifteen") << true << QString(15, u'+') << none << true;
    QTest::newRow("sound game, time ran out") << true << "+++0" << none << true;
    // A section of six questions answered through is a game won, as all fifteen are.
    QTest::newRow("game won in a six-question section")
        << true << "++++++" << Forge([](SittingRecord &s) { s.mark = 5; }) << true;
    // The same six-question win left at its ladder grade, ladderGrade(6), is refused. A won game
    // must carry mark 5, as in the row above.
    QTest::newRow("game won, graded by its rungs") << true << "++++++" << none << false;
    // Ten wrong answers with claimed totals of 10 right, 100 % and mark 5. The check must count
    // the answers, not trust the totals.
    QTest::newRow("all wrong as 10 of 10, 100 %, mark 5")
        << false << allWrong << Forge([](SittingRecord &s) {
               s.rightCount = 10;
               s.percent = 100;
               s.mark = 5;
           })
        << false;
    // Counts beyond the question count, a percent above 100 and a mark outside the scale are all
    // refused.
    QTest::newRow("25 of 10, 250 %, mark 9") << false << allWrong << Forge([](SittingRecord &s) {
        s.rightCount = 25;
        s.percent = 250;
        s.mark = 9;
    }) << false;
    // Every answer's own correct flag is flipped as well, so the totals agree with the flags. It
    // must still be refused, so the check judges each chosen answer itself.
    QTest::newRow("wrong answers marked right") << false << "----" << Forge([](SittingRecord &s) {
        for (AnswerRecord &a : s.answers)
            a.correct = true;
        s.rightCount = 4;
        s.percent = 100;
        s.mark = 5;
    }) << false;
    QTest::newRow("mark above its percent")
        << false << "++-0" << Forge([](SittingRecord &s) { s.mark = 5; }) << false;
    // 2 of 3 right is 66.7 %. Since 67 is refused, the check does not round that up to 67.
    QTest::newRow("percent above its answers")
        << false << "++-" << Forge([](SittingRecord &s) { s.percent = 67; }) << false;
    QTest::newRow("more questions than answers")
        << false << "++" << Forge([](SittingRecord &s) { s.questionCount = 20; }) << false;
    QTest::newRow("chosen answer out of range")
        << false << "+-" << Forge([](SittingRecord &s) { s.answers[1].chosen = 7; }) << false;
    // Dropping one shown answer leaves three, and that alone is enough to refuse the sitting.
    QTest::newRow("three answers shown")
        << false << "+" << Forge([](SittingRecord &s) { s.answers[0].answers.removeLast(); })
        << false;
    QTest::newRow("finished before started")
        << false << "+" << Forge([](SittingRecord &s) { s.finished = s.started.addSecs(-60); })
        << false;
    QTest::newRow("no start date")
        << false << "+" << Forge([](SittingRecord &s) { s.started = QDateTime(); }) << false;
    QTest::newRow("negative time on a question")
        << false << "+" << Forge([](SittingRecord &s) { s.answers[0].seconds = -5; }) << false;
    // A game ends at its first wrong answer, so answers after a '-' mark the record as forged.
    QTest::newRow("game on after a wrong answer") << true << "+-++" << none << false;
    QTest::newRow("game climbed more rungs than answers")
        << true << "+++" << Forge([](SittingRecord &s) {
               s.rungs = 15;
               s.mark = 5;
           })
        << false;
    QTest::newRow("game grade above its rung")
        << true << "++++-" << Forge([](SittingRecord &s) { s.mark = 5; }) << false;
    QTest::newRow("game longer than the ladder") << true << QString(16, u'+') << none << false;
    // Cut off: totals nobody saw are counted from the answers, the answers still checked.
    const Forge cutOff = [](SittingRecord &s) {
        s.interrupted = true;
        s.questionCount = 10;
        s.rightCount = 0;
        s.percent = 0;
        s.mark = 5;
    };
    // cutOff claims 0 right, 0 % and mark 5 over 10 questions. The journal recounts instead:
    // "++-0" gives 2 right of the 10, so the claimed totals never count against the sitting.
    QTest::newRow("interrupted control work, totals recounted")
        << false << "++-0" << cutOff << true;
    // An interrupted game with a forged mark 5 is still written, because its grade is recounted
    // from the three rungs rather than checked.
    QTest::newRow("interrupted game left at rung 3")
        << true << "+++0" << Forge([](SittingRecord &s) {
               s.interrupted = true;
               s.mark = 5;
           })
        << true;
    // The recount does not excuse the answers: a wrong answer flagged correct is refused even when
    // the sitting is interrupted.
    QTest::newRow("interrupted, wrong answer marked right")
        << false << "+-" << Forge([cutOff](SittingRecord &s) {
               cutOff(s);
               s.answers[1].correct = true;
           })
        << false;
    QTest::newRow("interrupted game on after a wrong answer")
        << true << "+-+0" << Forge([](SittingRecord &s) { s.interrupted = true; }) << false;
}

// Builds the row's sitting, applies its forge and passes it through acceptSitting with default
// mark thresholds. An accepted sitting must appear in the list with nothing set aside. A refused
// one must be absent from the list and parked once, with a reason.
void TestJournal::forgedSittings()
{
    QFETCH(bool, game);
    QFETCH(QString, pattern);
    QFETCH(Forge, forge);
    QFETCH(bool, accepted);
    SittingRecord s = game ? makeGame(pattern)
                           : makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                               QDate(2026, 10, 5), pattern);
    forge(s);
    // acceptSitting runs the checks and then writes. Its Acceptance result is separate from
    // writeSitting's WriteResult.
    const Acceptance got = acceptSitting(*m_journal, s, MarkThresholds {});
    QCOMPARE(got == Acceptance::Written, accepted);
    QCOMPARE(m_journal->sittings({}).size(), size_t(accepted ? 1 : 0));
    const auto aside = m_journal->setAsideSittings();
    if (accepted) {
        QVERIFY(aside.empty());
        return;
    }
    // Kept as it came, with the reason, for the teacher.
    QCOMPARE(got, Acceptance::Refused);
    QCOMPARE(aside.size(), size_t(1));
    QCOMPARE(aside[0].kind, SetAsideKind::Refused);
    QVERIFY(!aside[0].reason.isEmpty());
    QCOMPARE(aside[0].sitting.id, s.id);
    // The set-aside copy keeps the forged percent and mark as received, not recounted values, so
    // the teacher sees what was sent.
    QCOMPARE(aside[0].sitting.percent, s.percent);
    QCOMPARE(aside[0].sitting.mark, s.mark);
    QVERIFY(aside[0].received.isValid());
}

// The journal keeps a section's id as the bank's text, as a teacher's query or export reads
// it: "20", not the hex of its bytes.
void TestJournal::sectionIdIsStoredAsText()
{
    // The test reads the column bypassing the Journal API: a separate QSQLITE connection on
    // SQLite, psql on PostgreSQL.
    QFETCH_GLOBAL(QString, backend);
    SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 10, 5), QStringLiteral("+"), SittingMode::ControlWork, QByteArrayLiteral("20"));
    QCOMPARE(m_journal->writeSitting(s), WriteResult::Written);
    QString stored;
    const QString sql = QStringLiteral("SELECT section_id FROM sitting_sections");
    if (backend == u"sqlite") {
        {
            // A separately named connection ("raw") leaves the journal's own connection untouched.
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(m_dir->filePath(QStringLiteral("journal.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql) && q.next(), qPrintable(q.lastError().text()));
            stored = q.value(0).toString();
        }
        // removeDatabase runs only after the inner block has destroyed db and q. Called while they
        // still exist, Qt reports the connection as still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    } else {
        QString error;
        QVERIFY2(m_server.psql(sql, &stored, &error), qPrintable(error));
    }
    // Trimmed so that spacing around the value in the psql output does not matter.
    QCOMPARE(stored.trimmed(), QStringLiteral("20"));
    SittingFilter f;
    f.sectionId = QByteArrayLiteral("20");
    QCOMPARE(m_journal->sittings(f).size(), size_t(1));
    QCOMPARE(m_journal->sitting(s.id)->sections.front().id, QByteArrayLiteral("20"));
}

// Covers sittings whose start was recorded but whose result never came, or came only in part. A
// start past its allowed time is listed as interrupted, a start still within its time is not
// listed, and a late partial result is recounted over the full question count.
void TestJournal::interruptedSittings()
{
    QFETCH_GLOBAL(QString, backend);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An empty pattern gives a start with no answers; questionCount 10 is the size of the test the
    // pupil began.
    auto start = [&](const QString &pupil, const QDateTime &at, const QString &timeAllowed) {
        SittingRecord s = makeSitting(pupil, QStringLiteral("7Б"), at.date(), QString());
        s.started = at;
        s.timeAllowed = timeAllowed;
        s.questionCount = 10;
        return s;
    };
    // The pupils' role notes the starts on the server: INSERT is all it has.
    std::unique_ptr<Journal> pupilJournal
        = backend == u"sqlite" ? nullptr : openJournal(m_server.pupilSettings(), m_dir->path());
    // On SQLite there is a single role, so the pupil side is the teacher's own journal. On
    // PostgreSQL the starts and results go through a second journal opened without teacher
    // credentials.
    Journal &pupil = pupilJournal ? *pupilJournal : *m_journal;

    const SittingRecord killed
        = start(QStringLiteral("Петрова Анна"), now.addSecs(-3600), QStringLiteral("00.25.00"));
    const SittingRecord running
        = start(QStringLiteral("Иванов Иван"), now.addSecs(-600), QStringLiteral("00.25.00"));
    const SittingRecord finished
        = start(QStringLiteral("Сидоров Пётр"), now.addSecs(-3600), QStringLiteral("00.25.00"));
    SittingRecord answersSent
        = start(QStringLiteral("Кузнецова Мария"), now.addSecs(-3600), QStringLiteral("00.25.00"));
    for (const SittingRecord *s : std::initializer_list<const SittingRecord *> {
             &killed, &running, &finished, &answersSent }) {
        pupil.writeStart(*s);
        // writeStart on an id already noted must be a no-op. The pupils' role may only insert, so
        // this cannot be done by updating the row.
        pupil.writeStart(*s); // noted twice: no second row, no error
    }
    SittingRecord done = makeSitting(
        finished.pupil, finished.className, finished.started.date(), QStringLiteral("++"));
    done.id = finished.id;
    done.started = finished.started;
    done.finished = done.started.addSecs(300);
    QCOMPARE(acceptSitting(pupil, done, MarkThresholds {}), Acceptance::Written);
    // What the outbox held of one cut off after three questions of ten.
    SittingRecord sent = makeSitting(answersSent.pupil, answersSent.className,
        answersSent.started.date(), QStringLiteral("++-"));
    sent.id = answersSent.id;
    sent.started = answersSent.started;
    sent.finished = sent.started.addSecs(120);
    sent.interrupted = true;
    sent.questionCount = 10;
    // "++-" with questionCount 10 and interrupted set: recounted as 2 of 10, which gives 20 % and
    // mark 2 (checked below).
    QCOMPARE(acceptSitting(pupil, sent, MarkThresholds {}), Acceptance::Written);

    std::map<QString, SittingRow> rows;
    for (const SittingRow &r : m_journal->sittings({}))
        rows[r.pupil] = r;
    // Keyed by pupil, so each of the four pupils maps to one row. The one started ten minutes ago
    // is still inside its time allowed and is left out.
    QCOMPARE(rows.size(), size_t(3)); // the one still within its time is not listed
    QVERIFY(!rows.count(running.pupil));
    QVERIFY(rows.at(killed.pupil).interrupted);
    QCOMPARE(rows.at(killed.pupil).id, killed.id);
    QCOMPARE(rows.at(killed.pupil).rightCount, 0);
    QCOMPARE(rows.at(killed.pupil).questionCount, 10);
    // A bare start has no answers, yet the list row still shows its total of 10 and its section,
    // taken from the start record.
    QCOMPARE(rows.at(killed.pupil).sections, QStringLiteral("Дроби"));
    QVERIFY(!rows.at(finished.pupil).interrupted);
    QCOMPARE(rows.at(finished.pupil).rightCount, 2);
    const SittingRow &cut = rows.at(sent.pupil);
    QVERIFY(cut.interrupted);
    QCOMPARE(cut.rightCount, 2);
    QCOMPARE(cut.questionCount, 10);
    QCOMPARE(cut.percent, 20);
    QCOMPARE(cut.mark, 2);

    // Opened from the list, a bare start reads as interrupted with no answers.
    const auto bare = m_journal->sitting(killed.id);
    QVERIFY(bare);
    QVERIFY(bare->interrupted);
    QCOMPARE(bare->pupil, killed.pupil);
    QVERIFY(bare->answers.empty());
    const auto back = m_journal->sitting(sent.id);
    QVERIFY(back && back->interrupted);
    QCOMPARE(back->answers.size(), size_t(3));

    // The teacher deletes a bare start as any sitting.
    QVERIFY(m_journal->deleteSitting(killed.id));
    QCOMPARE(m_journal->sittings({}).size(), size_t(2));
}

// A class with a pasted name list marks sittings by names not on it as unlisted, but still accepts
// them. A class without a list flags nobody.
void TestJournal::pupilOnNoList()
{
    m_journal->pasteNames(QStringLiteral("7Б"), QStringLiteral("Петрова Анна\nИванов Иван"));
    const QDate day(2026, 10, 5);
    const SittingRecord listed = makeSitting(
        QStringLiteral("Петрова Анна"), QStringLiteral("7Б"), day, QStringLiteral("+"));
    const SittingRecord stranger = makeSitting(
        QStringLiteral("Сидоров Пётр"), QStringLiteral("7Б"), day, QStringLiteral("+"));
    // A class with no list takes any name, as with typed names.
    const SittingRecord noList = makeSitting(
        QStringLiteral("Сидоров Пётр"), QStringLiteral("8А"), day, QStringLiteral("+"));
    // All three are written, so an unlisted name is flagged rather than refused.
    for (const SittingRecord &s : { listed, stranger, noList })
        QCOMPARE(acceptSitting(*m_journal, s, MarkThresholds {}), Acceptance::Written);
    std::map<QUuid, bool> unlisted;
    for (const SittingRow &r : m_journal->sittings({}))
        unlisted[r.id] = r.unlisted;
    QCOMPARE(unlisted.size(), size_t(3));
    QCOMPARE(unlisted[listed.id], false);
    QCOMPARE(unlisted[stranger.id], true);
    QCOMPARE(unlisted[noList.id], false);
}

// NUL characters inside a question, an answer or an integrity note are dropped before storing: the
// character is removed, not replaced, and the sitting is still written.
void TestJournal::nulNeverReachesASitting()
{
    // PostgreSQL refuses U+0000 in text for good; it is no character of a question anyway.
    SittingRecord s = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 10, 5), QStringLiteral("+-"));
    // QStringLiteral keeps the embedded NUL, so the stored text has one character fewer than this
    // string.
    s.answers[0].question = QStringLiteral("Сколько\0 будет 2+2?");
    s.answers[1].answers[3] = QString(QChar(u'\0'));
    s.integrity = { { s.started, 1, QStringLiteral("фокус\0") } };
    QCOMPARE(acceptSitting(*m_journal, s, MarkThresholds {}), Acceptance::Written);
    const auto back = m_journal->sitting(s.id);
    QVERIFY(back);
    QCOMPARE(back->answers[0].question, QStringLiteral("Сколько будет 2+2?"));
    // An answer made only of a NUL comes back as an empty string.
    QCOMPARE(back->answers[1].answers[3], QString());
    QCOMPARE(back->integrity[0].text, QStringLiteral("фокус"));
}

// Writes a sitting, rolls the schema back to version 1 by hand, and reopens. The journal must
// upgrade the schema in place and keep the old sitting findable.
void TestJournal::journalOfTheLastVersionIsUpgraded()
{
    QFETCH_GLOBAL(QString, backend);
    const SittingRecord old = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
        QDate(2026, 9, 5), QStringLiteral("++"));
    QCOMPARE(m_journal->writeSitting(old), WriteResult::Written);
    // The journal is closed first, so the downgrade SQL does not run against its open connection.
    m_journal.reset();
    // Back to what the previous version of the program made.
    const QString downgrade = QStringLiteral(
        "ALTER TABLE sittings DROP COLUMN late; ALTER TABLE sittings DROP COLUMN unlisted; "
        "ALTER TABLE sittings DROP COLUMN digest; DROP TABLE set_aside; "
        "ALTER TABLE sittings DROP COLUMN scored_on_server; "
        "ALTER TABLE sittings DROP COLUMN with_code; "
        "ALTER TABLE sittings DROP COLUMN client_address; "
        "ALTER TABLE sittings DROP COLUMN interrupted; DROP TABLE sitting_starts; "
        "UPDATE sitting_sections SET section_id = '0102'; "
        "UPDATE schema_version SET version = 1");
    if (backend == u"sqlite") {
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(m_dir->filePath(QStringLiteral("journal.sqlite")));
            QVERIFY(db.open());
            // QSQLITE runs one statement per exec, so the script is split on "; " and run piece by
            // piece. psql takes it whole.
            for (const QString &sql : downgrade.split(QStringLiteral("; "))) {
                QSqlQuery q(db);
                QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        JournalSettings settings;
        settings.enabled = true;
        m_journal = openJournal(settings, m_dir->path());
    } else {
        QString error;
        QVERIFY2(m_server.psql(downgrade, nullptr, &error), qPrintable(error));
        // And the server's own tables of the sittings it runs.
        QVERIFY2(m_server.psql(QStringLiteral("DROP TABLE server_notes, server_questions, "
                                              "server_sittings, sign_ins, pupil_codes, "
                                              "bank_questions, bank_sections, bank_versions "
                                              "CASCADE"),
                     nullptr, &error),
            qPrintable(error));
        // The pupils' role cannot change the tables, and says who can.
        try {
            // Opening as the pupils' role on an old schema must throw; the message has to name
            // --user so the pupil side points to the option that supplies other credentials.
            openJournal(m_server.pupilSettings(), m_dir->path());
            QFAIL("the pupils' role upgraded the journal");
        } catch (const JournalError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("--user")), qPrintable(e.message()));
        }
        // The teacher's opening does the upgrade.
        m_journal = openJournal(m_server.pupilSettings(), m_dir->path(), m_server.teacher());
        // The pupils' role then gets its rights on what was added.
        auto pupil = openJournal(m_server.pupilSettings(), m_dir->path());
        const SittingRecord sent = makeSitting(QStringLiteral("Иванов Иван"), QStringLiteral("7Б"),
            QDate(2026, 10, 5), QStringLiteral("+"));
        QCOMPARE(acceptSitting(*pupil, sent, MarkThresholds {}), Acceptance::Written);
        QCOMPARE(pupil->writeSitting(sent), WriteResult::AlreadyThere);
    }
    // SQLite holds only the old sitting. PostgreSQL also holds the one the pupils' role wrote
    // after the upgrade, hence 2.
    QCOMPARE(m_journal->sittings({}).size(), size_t(backend == u"sqlite" ? 1 : 2));
    // The section kept as the hex of its bytes is found by its id again.
    SittingFilter bySection;
    bySection.sectionId = QByteArrayLiteral("\x01\x02");
    // After the upgrade, the byte-id filter matches the section_id set by hand in the old schema.
    // On PostgreSQL it also matches the pupil's new sitting.
    QCOMPARE(m_journal->sittings(bySection).size(), size_t(backend == u"sqlite" ? 1 : 2));
    SittingRecord conflicting = old;
    conflicting.pupil = QStringLiteral("Сидоров Пётр");
    // The set_aside table dropped by the downgrade exists again after the upgrade: a conflicting
    // copy of the old sitting is parked there.
    QCOMPARE(m_journal->writeSitting(conflicting), WriteResult::AlreadyThere);
    QCOMPARE(m_journal->setAsideSittings().size(), size_t(1));
}

// Sorting follows Russian alphabetical order, not code points. Ё sorts between Е and Ж, and a
// lower-case name does not jump ahead of capitals. Class names put "9Б" before "10А" and
// letter-only names after those with digits.
void TestJournal::namesInRussianOrder()
{
    // By code point Ё comes before А and "10А" before "9Б"; a teacher reads neither so.
    m_journal->pasteNames(QStringLiteral("9Б"),
        QStringLiteral("Ёлкин Иван\nяковлев Ян\nАлексеев Пётр\nЕгоров Егор\nЖуков Олег"));
    m_journal->addClass(QStringLiteral("10А"));
    m_journal->addClass(QStringLiteral("Ёжики"));
    m_journal->addClass(QStringLiteral("Белки"));
    QStringList pupils;
    for (const PupilInfo &p : m_journal->pupils(QStringLiteral("9Б")))
        pupils << p.name;
    QCOMPARE(pupils,
        QStringList({ "Алексеев Пётр", "Егоров Егор", "Ёлкин Иван", "Жуков Олег", "яковлев Ян" }));
    QStringList classes;
    for (const ClassInfo &c : m_journal->classes())
        classes << c.name;
    QCOMPARE(classes, QStringList({ "9Б", "10А", "Белки", "Ёжики" }));
}

// Apostrophes, quotes, a statement terminator, an SQL comment, a backslash and LIKE wildcards are
// written and read back unchanged. The same odd class and pupil names also work as filter values
// and as pupil-list entries.
void TestJournal::textIsStoredAsGiven()
{
    // Quotes and SQL in names and questions travel as values, never as statements.
    const QString odd = QStringLiteral("О'Нил Робер'т\"); DROP TABLE sittings; --");
    SittingRecord s = makeSitting(QStringLiteral("О'Нил Роберт"), QStringLiteral("7'Б"),
                                  QDate(2026, 10, 5), QStringLiteral("+"));
    s.answers[0].question = odd;
    s.answers[0].answers[2] = QStringLiteral("😀 ё Ё \\ %_");
    QCOMPARE(m_journal->writeSitting(s), WriteResult::Written);
    m_journal->addPupil(QStringLiteral("7'Б"), QStringLiteral("О'Нил Роберт"));
    const auto back = m_journal->sitting(s.id);
    QCOMPARE(back->answers[0].question, odd);
    QCOMPARE(back->answers[0].answers[2], QStringLiteral("😀 ё Ё \\ %_"));
    SittingFilter f;
    f.className = QStringLiteral("7'Б");
    f.pupil = QStringLiteral("О'Нил Роберт");
    QCOMPARE(m_journal->sittings(f).size(), size_t(1));
    // The pupil with an apostrophe is added to a class whose name has one and is found there; on
    // both backends a pupil is kept under the class name exactly as given.
    QCOMPARE(m_journal->pupils(QStringLiteral("7'Б")).size(), size_t(1));
}

// Each row is one SittingFilter applied to the five sittings tagged a to e in filters(). An empty
// class or pupil and a null QDate each mean no limit on that field.
void TestJournal::filters_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("pupil");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("mode"); // -1 any, 0 control work, 1 game
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QStringList>("expected"); // tags of the sittings below, newest first

    const QDate none;
    // Newest first: d (1 Nov), c (1 Oct), b (10 Sep), a (1 Sep), e (31 Aug). e is the only sitting
    // in 8А.
    QTest::newRow("no filter") << "" << "" << none << none << -1 << QByteArray()
                               << QStringList{"d", "c", "b", "a", "e"};
    QTest::newRow("class") << "7Б" << "" << none << none << -1 << QByteArray()
                           << QStringList{"d", "c", "b", "a"};
    QTest::newRow("pupil") << "7Б" << "Петрова Анна" << none << none << -1 << QByteArray()
                           << QStringList{"c", "a"};
    // from = 10 Sep keeps b, dated that day, and drops a and e, so the lower bound is inclusive.
    QTest::newRow("from is inclusive") << "" << "" << QDate(2026, 9, 10) << none << -1
                                       << QByteArray() << QStringList{"d", "c", "b"};
    QTest::newRow("to is inclusive") << "" << "" << none << QDate(2026, 9, 10) << -1
                                     << QByteArray() << QStringList{"b", "a", "e"};
    QTest::newRow("one day") << "" << "" << QDate(2026, 9, 10) << QDate(2026, 9, 10) << -1
                             << QByteArray() << QStringList{"b"};
    QTest::newRow("games") << "" << "" << none << none << 1 << QByteArray() << QStringList{"d"};
    QTest::newRow("control works") << "7Б" << "" << none << none << 0 << QByteArray()
                                   << QStringList{"c", "b", "a"};
    // Only c and e carry section 0x07; the others have makeSitting's default section.
    QTest::newRow("section") << "" << "" << none << none << -1 << QByteArray("\x07")
                             << QStringList{"c", "e"};
    QTest::newRow("everything") << "7Б" << "Петрова Анна" << QDate(2026, 9, 2)
                                << QDate(2026, 12, 31) << 0 << QByteArray("\x07")
                                << QStringList{"c"};
    QTest::newRow("nothing") << "9А" << "" << none << none << -1 << QByteArray() << QStringList{};
}

// Writes the five sittings, runs the row's filter and maps each returned id back to its tag, so
// both membership and order are compared.
void TestJournal::filters()
{
    QFETCH(QString, className);
    QFETCH(QString, pupil);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, mode);
    QFETCH(QByteArray, section);
    QFETCH(QStringList, expected);

    const QString anna = QStringLiteral("Петрова Анна"), ivan = QStringLiteral("Иванов Иван");
    const QString b7 = QStringLiteral("7Б");
    const QByteArray s1("\x01\x02"), s7("\x07");
    std::map<QUuid, QString> tags;
    // The tag is keyed by the generated id before writing, so rows can be named whatever order
    // they come back in.
    auto add = [&](const char *tag, SittingRecord s) {
        tags[s.id] = QString::fromLatin1(tag);
        m_journal->writeSitting(s);
    };
    add("a", makeSitting(anna, b7, QDate(2026, 9, 1), QStringLiteral("++")));
    add("b", makeSitting(ivan, b7, QDate(2026, 9, 10), QStringLiteral("+-")));
    add("c", makeSitting(anna, b7, QDate(2026, 10, 1), QStringLiteral("--"), SittingMode::ControlWork, s7));
    add("d", makeSitting(ivan, b7, QDate(2026, 11, 1), QStringLiteral("+"), SittingMode::Game));
    add("e", makeSitting(anna, QStringLiteral("8А"), QDate(2026, 8, 31), QStringLiteral("+"),
                         SittingMode::ControlWork, s7));

    SittingFilter f;
    f.className = className;
    f.pupil = pupil;
    f.from = from;
    f.to = to;
    // mode -1 leaves f.mode unset; 0 and 1 select control work and game.
    if (mode >= 0)
        f.mode = mode ? SittingMode::Game : SittingMode::ControlWork;
    f.sectionId = section;
    QStringList got;
    for (const SittingRow &r : m_journal->sittings(f))
        got << tags[r.id];
    QCOMPARE(got, expected);
}

// first and each are the batch sizes passed to the batched sittings() overload. taken is the batch
// count after which the callback returns false. sizes lists the batch lengths expected over the
// seven 7Б sittings.
void TestJournal::sittingsInBatches_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("each");
    QTest::addColumn<int>("taken"); // batches taken before the reading is stopped; 0: all
    QTest::addColumn<QList<int>>("sizes");

    // 0 and 0 hand over all seven rows in a single batch.
    QTest::newRow("at once") << 0 << 0 << 0 << QList<int> { 7 };
    // 2, then batches of 3: rows 1–2, 3–5, 6–7, so the last batch holds the 2 left.
    QTest::newRow("first, then each") << 2 << 3 << 0 << QList<int> { 2, 3, 2 };
    QTest::newRow("ends on a batch's end") << 3 << 4 << 0 << QList<int> { 3, 4 };
    // A first size above the total yields one batch of all 7, not an empty second batch.
    QTest::newRow("first is more than all") << 10 << 3 << 0 << QList<int> { 7 };
    QTest::newRow("one at a time") << 1 << 1 << 0 << QList<int> { 1, 1, 1, 1, 1, 1, 1 };
    // The callback returns false after its first call (got.size() reaches 1), and no further batch
    // is delivered.
    QTest::newRow("stopped after the first") << 2 << 3 << 1 << QList<int> { 2 };
    QTest::newRow("stopped after the second") << 2 << 3 << 2 << QList<int> { 2, 3 };
}

// The list handed over as it is read: the same rows in the same order as at once, and a
// reading stopped early leaves the connection free for the next.
void TestJournal::sittingsInBatches()
{
    QFETCH(int, first);
    QFETCH(int, each);
    QFETCH(int, taken);
    QFETCH(QList<int>, sizes);

    const QString b7 = QStringLiteral("7Б");
    for (int day = 1; day <= 7; ++day)
        m_journal->writeSitting(makeSitting(
            QStringLiteral("Петрова Анна"), b7, QDate(2026, 9, day), QStringLiteral("+")));
    // A sitting in another class, dated among the others; the filter must keep it out of every
    // batch.
    m_journal->writeSitting(makeSitting(QStringLiteral("Орлов Илья"), QStringLiteral("8А"),
        QDate(2026, 9, 3), QStringLiteral("+")));
    SittingFilter f;
    f.className = b7;
    std::vector<QUuid> whole;
    for (const SittingRow &r : m_journal->sittings(f))
        whole.push_back(r.id);
    QCOMPARE(whole.size(), size_t(7));

    // Twice: a reading stopped early must not stand in the way of the next.
    for (int round = 0; round < 2; ++round) {
        QList<int> got;
        std::vector<QUuid> ids;
        m_journal->sittings(f, { first, each }, [&](std::vector<SittingRow> rows) {
            got << int(rows.size());
            for (const SittingRow &r : rows)
                ids.push_back(r.id);
            // Returning true asks for the next batch. With taken 0, got.size() is at least 1 here,
            // so it never equals 0 and reading runs to the end.
            return got.size() != taken;
        });
        QCOMPARE(got, sizes);
        // The ids read in batches must be a prefix of the all-at-once list, in the same order,
        // including when reading stopped early.
        QVERIFY(std::equal(ids.begin(), ids.end(), whole.begin()));
    }
}

// A class summary over four control works: counts, average percent, how many of each mark,
// per-pupil last and best marks, and the most-missed questions. The 8А sitting must not be
// counted.
void TestJournal::summary()
{
    const QString cls = QStringLiteral("7Б");
    const QString anna = QStringLiteral("Петрова Анна"), ivan = QStringLiteral("Иванов Иван");
    // Anna: 2 then 5 (last 5, best 5); Ivan: 5 then 3 (last 3, best 5).
    m_journal->writeSitting(makeSitting(anna, cls, QDate(2026, 9, 2), QStringLiteral("+---")));
    m_journal->writeSitting(makeSitting(anna, cls, QDate(2026, 9, 9), QStringLiteral("++++")));
    m_journal->writeSitting(makeSitting(ivan, cls, QDate(2026, 9, 3), QStringLiteral("++++")));
    m_journal->writeSitting(makeSitting(ivan, cls, QDate(2026, 9, 8), QStringLiteral("++-0")));
    m_journal->writeSitting(makeSitting(anna, QStringLiteral("8А"), QDate(2026, 9, 8),
                                        QStringLiteral("----")));

    SittingFilter f;
    f.className = cls;
    const JournalSummary s = m_journal->summary(f);
    QCOMPARE(s.sittings, 4);
    QCOMPARE(s.pupils, 2);
    // The four percents are "+---" 25, "++++" 100, "++++" 100 and "++-0" 50, which gives 275 / 4 =
    // 68.75.
    QCOMPARE(s.averagePercent, (25 + 100 + 100 + 50) / 4.0);
    // From the sittings, one mark 2, one mark 3, no mark 4 and two marks 5.
    QCOMPARE(s.marks, (std::array<int, 4>{1, 1, 0, 2}));
    QCOMPARE(s.perPupil.size(), size_t(2));
    // Sorted by name, Иванов comes before Петрова. lastMark is the mark of the latest-dated
    // sitting, not the last one written.
    QCOMPARE(s.perPupil[0].pupil, ivan); // alphabetical
    QCOMPARE(s.perPupil[0].lastMark, 3);
    QCOMPARE(s.perPupil[0].bestMark, 5);
    QCOMPARE(s.perPupil[0].sittings, 2);
    // Ivan's sittings are on 3 Sep and 8 Sep, so the 8 Sep one gives lastAt and lastMark 3.
    QCOMPARE(s.perPupil[0].lastAt.date(), QDate(2026, 9, 8));
    QCOMPARE(s.perPupil[1].pupil, anna);
    QCOMPARE(s.perPupil[1].lastMark, 5);
    QCOMPARE(s.perPupil[1].bestMark, 5);

    // Question 3 is missed twice, 4 twice (once unanswered), 2 once.
    QCOMPARE(s.mostMissed.size(), size_t(3));
    QCOMPARE(s.mostMissed[0].question, QStringLiteral("Вопрос 3"));
    QCOMPARE(s.mostMissed[0].wrong, 2);
    QCOMPARE(s.mostMissed[0].asked, 4);
    QCOMPARE(s.mostMissed[0].share(), 0.5);
    QCOMPARE(s.mostMissed[1].question, QStringLiteral("Вопрос 4"));
    QCOMPARE(s.mostMissed[1].wrong, 2);
    QCOMPARE(s.mostMissed[2].question, QStringLiteral("Вопрос 2"));
    QCOMPARE(s.mostMissed[2].wrong, 1);

    // A class with no sittings gives zero counts and an average of 0.0 rather than a division by
    // zero.
    const JournalSummary empty = m_journal->summary(SittingFilter{QStringLiteral("1А")});
    QCOMPARE(empty.sittings, 0);
    QCOMPARE(empty.averagePercent, 0.0);
    QVERIFY(empty.mostMissed.empty());
}

// Twelve sittings of twelve questions. Question k is wrong in sittings 0..k-1: sitting 0 misses
// all twelve, sitting 11 misses only question 12. Questions 1 and 2 fall off the ten-item list.
void TestJournal::mostMissedKeepsTen()
{
    // Question k is missed by k of twelve sittings: the ten most missed are 12 down to 3.
    for (int sitting = 0; sitting < 12; ++sitting) {
        QString pattern;
        for (int q = 1; q <= 12; ++q)
            pattern += sitting < q ? u'-' : u'+';
        m_journal->writeSitting(makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                            QDate(2026, 9, 2).addDays(sitting), pattern));
    }
    const JournalSummary s = m_journal->summary({});
    QCOMPARE(s.mostMissed.size(), size_t(10));
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(s.mostMissed[i].question, QStringLiteral("Вопрос %1").arg(12 - i));
        QCOMPARE(s.mostMissed[i].wrong, 12 - i);
        QCOMPARE(s.mostMissed[i].asked, 12);
    }
}

// Each pattern is one sitting written by makeSitting with the same pupil on consecutive days.
// "expected" is the most-missed order, which ranks by the share wrong before the count wrong.
void TestJournal::mostMissedByShare_data()
{
    QTest::addColumn<QStringList>("patterns"); // one sitting each
    QTest::addColumn<QStringList>("expected");
    // Question 1: 2 of 4 wrong; question 2, asked once: 1 of 1.
    QTest::newRow("all wrong above half wrong")
        << QStringList{"--", "-", "+", "+"} << QStringList{"Вопрос 2", "Вопрос 1"};
    // Both half wrong: the one more pupils missed first.
    QTest::newRow("same share: more wrong first")
        << QStringList{"--", "-", "+", "++"} << QStringList{"Вопрос 1", "Вопрос 2"};
}

// Writes one sitting per pattern and compares only the question order of the summary's mostMissed
// list.
void TestJournal::mostMissedByShare()
{
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, expected);
    for (int i = 0; i < patterns.size(); ++i)
        m_journal->writeSitting(makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                            QDate(2026, 9, 2).addDays(i), patterns[i]));
    QStringList got;
    for (const MissedQuestion &q : m_journal->summary({}).mostMissed)
        got << q.question;
    QCOMPARE(got, expected);
}

// Anna's progress points in one class. The empty filter gives her control works only, oldest
// first; a game filter gives her games instead. Ivan's sitting in the same class never appears.
void TestJournal::progress()
{
    const QString anna = QStringLiteral("Петрова Анна"), cls = QStringLiteral("7Б");
    m_journal->writeSitting(makeSitting(anna, cls, QDate(2026, 10, 1), QStringLiteral("++++")));
    m_journal->writeSitting(makeSitting(anna, cls, QDate(2026, 9, 1), QStringLiteral("+---")));
    m_journal->writeSitting(makeSitting(anna, cls, QDate(2026, 9, 15), QStringLiteral("+"),
                                        SittingMode::Game));
    m_journal->writeSitting(makeSitting(QStringLiteral("Иванов Иван"), cls, QDate(2026, 9, 5),
                                        QStringLiteral("++")));
    const auto points = m_journal->progress(cls, anna, {});
    // Written out of order (1 Oct before 1 Sep), so the ascending order here comes from the
    // journal, not from insertion.
    QCOMPARE(points.size(), size_t(2)); // control works only, oldest first
    QCOMPARE(points[0].at.date(), QDate(2026, 9, 1));
    QCOMPARE(points[0].percent, 25);
    QCOMPARE(points[1].percent, 100);
    QCOMPARE(points[1].mark, 5);

    SittingFilter games;
    games.mode = SittingMode::Game;
    QCOMPARE(m_journal->progress(cls, anna, games).size(), size_t(1));
}

// Checks that class and pupil names are normalised, that duplicates, blank names and renames onto
// taken or missing names throw JournalError, and that deleting a class with no sittings removes it
// outright.
void TestJournal::classesAndPupils()
{
    // The surrounding spaces are trimmed: this class is "7Б", which is why adding "7Б" again
    // throws below.
    m_journal->addClass(QStringLiteral(" 7Б "));
    m_journal->addPupil(QStringLiteral("7Б"), QStringLiteral("  Петрова   Анна "));
    m_journal->addPupil(QStringLiteral("7Б"), QStringLiteral("Иванов Иван"));
    // A pupil added to a class that does not exist creates the class, so two classes are listed
    // below.
    m_journal->addPupil(QStringLiteral("5А"), QStringLiteral("Сидоров Пётр")); // the class is made
    QVERIFY_THROWS_EXCEPTION(JournalError, m_journal->addClass(QStringLiteral("7Б")));
    QVERIFY_THROWS_EXCEPTION(JournalError,
                             m_journal->addPupil(QStringLiteral("7Б"), QStringLiteral("Иванов Иван")));
    QVERIFY_THROWS_EXCEPTION(JournalError, m_journal->addClass(QStringLiteral("  ")));

    const auto classes = m_journal->classes();
    QCOMPARE(classes.size(), size_t(2));
    QCOMPARE(classes[0].name, QStringLiteral("5А"));
    QCOMPARE(classes[1].name, QStringLiteral("7Б"));
    QCOMPARE(classes[1].pupilCount, 2);
    const auto pupils = m_journal->pupils(QStringLiteral("7Б"));
    QCOMPARE(pupils.size(), size_t(2));
    QCOMPARE(pupils[0].name, QStringLiteral("Иванов Иван"));
    QCOMPARE(pupils[1].name, QStringLiteral("Петрова Анна"));

    m_journal->renameClass(QStringLiteral("5А"), QStringLiteral("6А"));
    QCOMPARE(m_journal->pupils(QStringLiteral("6А")).size(), size_t(1));
    QVERIFY_THROWS_EXCEPTION(JournalError,
                             m_journal->renameClass(QStringLiteral("6А"), QStringLiteral("7Б")));
    QVERIFY_THROWS_EXCEPTION(JournalError,
                             m_journal->renameClass(QStringLiteral("9В"), QStringLiteral("9Г")));
    m_journal->deleteClass(QStringLiteral("6А")); // no sittings: gone with its pupil
    // classes(true) also lists hidden classes, and it still shows only 7Б: a class without
    // sittings is deleted, not hidden.
    QCOMPARE(m_journal->classes(true).size(), size_t(1));
}

// Renaming a pupil, then the class, must relabel the pupil's existing sitting. A rename onto a
// name already in the class, or of a name not there, throws.
void TestJournal::renameCarriesSittings()
{
    const QString cls = QStringLiteral("7Б");
    m_journal->addPupil(cls, QStringLiteral("Петрова Анна"));
    m_journal->addPupil(cls, QStringLiteral("Иванов Иван"));
    m_journal->writeSitting(makeSitting(QStringLiteral("Петрова Анна"), cls, QDate(2026, 9, 1),
                                        QStringLiteral("+")));
    m_journal->renamePupil(cls, QStringLiteral("Петрова Анна"), QStringLiteral("Смирнова Анна"));
    QVERIFY_THROWS_EXCEPTION(JournalError, m_journal->renamePupil(cls, QStringLiteral("Смирнова Анна"),
                                                                  QStringLiteral("Иванов Иван")));
    QVERIFY_THROWS_EXCEPTION(JournalError, m_journal->renamePupil(cls, QStringLiteral("Никто Нигде"),
                                                                  QStringLiteral("Кто-то Где-то")));
    // Renamed after the pupil, so the sitting row carries both new names at once.
    m_journal->renameClass(cls, QStringLiteral("8Б"));
    const auto rows = m_journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].pupil, QStringLiteral("Смирнова Анна"));
    QCOMPARE(rows[0].className, QStringLiteral("8Б"));
}

// Removing a pupil who has sittings only hides them, and their sittings stay listed. Adding the
// name again shows them again. Deleting a class whose pupil has sittings hides the class, and
// adding any pupil brings the class back.
void TestJournal::removeHidesPupilsWithSittings()
{
    const QString cls = QStringLiteral("7Б");
    const QString anna = QStringLiteral("Петрова Анна"), ivan = QStringLiteral("Иванов Иван");
    m_journal->addPupil(cls, anna);
    m_journal->addPupil(cls, ivan);
    m_journal->writeSitting(makeSitting(anna, cls, QDate(2026, 9, 1), QStringLiteral("+")));

    // Anna has a sitting and is Hidden; Ivan has none and is Deleted.
    QCOMPARE(m_journal->removePupil(cls, anna), PupilRemoval::Hidden);
    QCOMPARE(m_journal->removePupil(cls, ivan), PupilRemoval::Deleted);
    // Ivan is gone entirely, so a second removal throws.
    QVERIFY_THROWS_EXCEPTION(JournalError, m_journal->removePupil(cls, ivan));
    QVERIFY(m_journal->pupils(cls).empty());
    // pupils(cls, true) includes hidden pupils; Anna's row reports her one sitting.
    const auto all = m_journal->pupils(cls, true);
    QCOMPARE(all.size(), size_t(1));
    QCOMPARE(all[0].name, anna);
    QVERIFY(all[0].hidden);
    QCOMPARE(all[0].sittings, 1);
    QCOMPARE(m_journal->sittings({}).front().pupil, anna);

    // Added again, she is shown again with her sittings.
    m_journal->addPupil(cls, anna);
    QCOMPARE(m_journal->pupils(cls).size(), size_t(1));

    // A class whose pupil has sittings is hidden, not deleted.
    m_journal->deleteClass(cls);
    QVERIFY(m_journal->classes().empty());
    const auto classes = m_journal->classes(true);
    QCOMPARE(classes.size(), size_t(1));
    QVERIFY(classes[0].hidden);
    QCOMPARE(m_journal->sittings({}).size(), size_t(1));
    m_journal->addPupil(cls, QStringLiteral("Новиков Олег")); // a new pupil brings the class back
    QCOMPARE(m_journal->classes().size(), size_t(1));
}

// Each row pastes text into 7Б, which already lists Иванов Иван. It gives the expected added,
// alreadyThere and refused lists and the class list afterwards in sorted order.
void TestJournal::pasteNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("alreadyThere");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("list");

    // CRLF line ends and blank lines are skipped, and runs of spaces inside and around a name are
    // collapsed.
    QTest::newRow("column with CRLF and blanks")
        << "Петрова Анна\r\n\r\n  Сидоров   Пётр  \r\n"
        << QStringList{"Петрова Анна", "Сидоров Пётр"} << QStringList{} << QStringList{}
        << QStringList{"Иванов Иван", "Петрова Анна", "Сидоров Пётр"};
    // A tab between surname and name, as copied from two spreadsheet columns, is read as the space
    // between them.
    QTest::newRow("two spreadsheet columns") << "Петрова\tАнна\nСидоров\tПётр"
                                             << QStringList{"Петрова Анна", "Сидоров Пётр"}
                                             << QStringList{} << QStringList{}
                                             << QStringList{"Иванов Иван", "Петрова Анна", "Сидоров Пётр"};
    // Ivan was already listed and the second Петрова Анна repeats a name pasted one line earlier;
    // both count as already there, not as errors.
    QTest::newRow("already there and repeated") << "Иванов Иван\nПетрова Анна\nПетрова Анна"
                                                << QStringList{"Петрова Анна"}
                                                << QStringList{"Петрова Анна", "Иванов Иван"}
                                                << QStringList{}
                                                << QStringList{"Иванов Иван", "Петрова Анна"};
    // A single word, one-letter words and digits are each refused; the one valid line is still
    // added.
    QTest::newRow("not names") << "Петрова\nА Б\n123 456\nПетрова Анна"
                               << QStringList{"Петрова Анна"} << QStringList{}
                               << QStringList{"Петрова", "А Б", "123 456"}
                               << QStringList{"Иванов Иван", "Петрова Анна"};
}

void TestJournal::pasteNames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, added);
    QFETCH(QStringList, alreadyThere);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, list);
    // Seeds the class so every row starts with one name already listed.
    m_journal->addPupil(QStringLiteral("7Б"), QStringLiteral("Иванов Иван"));
    const PasteResult r = m_journal->pasteNames(QStringLiteral("7Б"), text);
    QCOMPARE(r.added, added);
    QCOMPARE(r.alreadyThere, alreadyThere);
    QCOMPARE(r.refused, refused);
    QStringList got;
    for (const PupilInfo &p : m_journal->pupils(QStringLiteral("7Б")))
        got << p.name;
    QCOMPARE(got, list);
}

// Each name must make addPupil throw; these mirror the refused lines of pasteNames.
void TestJournal::namesRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("one word") << "Петрова";
    QTest::newRow("one-letter name") << "Петрова А";
    QTest::newRow("initial with dot") << "Петрова А.";
    QTest::newRow("digits") << "Петрова Анна2";
    QTest::newRow("empty") << "   ";
}

// A refused name must not leave a partial entry: the class stays without pupils.
void TestJournal::namesRefused()
{
    QFETCH(QString, name);
    QVERIFY_THROWS_EXCEPTION(JournalError, m_journal->addPupil(QStringLiteral("7Б"), name));
    QVERIFY(m_journal->pupils(QStringLiteral("7Б")).empty());
}

// Bulk deletion before a date is exclusive of that date, and single deletion reports whether
// anything was removed. Deleted sittings take their answers with them, and writing a deleted id
// again counts as new.
void TestJournal::deleteSittings()
{
    const QString cls = QStringLiteral("7Б"), anna = QStringLiteral("Петрова Анна");
    const SittingRecord old1 = makeSitting(anna, cls, QDate(2025, 5, 20), QStringLiteral("+-"));
    const SittingRecord old2 = makeSitting(anna, cls, QDate(2025, 8, 31), QStringLiteral("+-"));
    const SittingRecord edge = makeSitting(anna, cls, QDate(2025, 9, 1), QStringLiteral("+-"));
    const SittingRecord now = makeSitting(anna, cls, QDate(2026, 9, 1), QStringLiteral("+-"));
    for (const auto *s : {&old1, &old2, &edge, &now})
        m_journal->writeSitting(*s);

    // Of 20 May, 31 Aug, 1 Sep 2025 and 1 Sep 2026, only the first two fall before 1 Sep 2025, so
    // count and delete both give 2.
    QCOMPARE(m_journal->countSittingsBefore(QDate(2025, 9, 1)), 2);
    QCOMPARE(m_journal->deleteSittingsBefore(QDate(2025, 9, 1)), 2);
    QCOMPARE(m_journal->countSittingsBefore(QDate(2025, 9, 1)), 0);
    QVERIFY(!m_journal->sitting(old1.id));
    QVERIFY(m_journal->sitting(edge.id));

    QVERIFY(m_journal->deleteSitting(edge.id));
    // The second delete of the same id finds nothing and returns false.
    QVERIFY(!m_journal->deleteSitting(edge.id));
    const auto rows = m_journal->sittings({});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].id, now.id);
    // The answers went with their sittings: the summary sees only the one left.
    QCOMPARE(m_journal->summary({}).mostMissed.front().asked, 1);
    // A deleted sitting written again (from an outbox) is a new sitting, not a repeat.
    QCOMPARE(m_journal->writeSitting(edge), WriteResult::Written);
}

// No GUI is needed; the generated moc file is included because the test class is declared in this
// .cpp.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
