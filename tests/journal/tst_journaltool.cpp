// korvanelith-journal run as an administrator runs it, against real SQLite files and a real
// PostgreSQL server.

#include "journal/journal.h"
#include "journal/outbox.h"
#include "journal/serversitting.h"
#include "journalfixture.h"
#include "pgserver.h"

#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kv;
using kv::test::makeSitting;

namespace {

// One finished run of the tool: its exit code, raw standard output and standard error as text.
struct Run
{
    // Stays -1 when the process timed out or did not exit normally, so a crash never passes as
    // exit code 0 or 1.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

} // namespace

class TestJournalTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void refusals_data();
    void refusals();
    void importAndList_data();
    void importAndList();
    void badLineImportsNothing();
    void exportCsv_data();
    void exportCsv();
    void dataFolder_data();
    void dataFolder();
    void sendOutbox();
    void checkSqlite();
    void checkAsAPupilOfAReadOnlyFolder_data();
    void checkAsAPupilOfAReadOnlyFolder();
    void postgresql();
    void publishAndCodes();

private:
    // Starts the tool at the path in KV_JOURNAL_TOOL with the data folder and XDG data home
    // pointed at this test's temporary folders. Entries in env override the copied environment,
    // and a null value removes the variable instead, which dataFolder uses to hide
    // KORVANELITH_DATA_DIR.
    Run run(const QStringList &args, const QMap<QString, QString> &env = {}) const
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("KORVANELITH_DATA_DIR"), m_data->path());
        e.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path());
        // Removed so that a password set in the calling shell cannot reach the tool; tests that
        // need it pass it through env.
        e.remove(QStringLiteral("KORVANELITH_JOURNAL_PASSWORD"));
        // Leak reports from a sanitizer build would otherwise be written to standard error, which
        // refusals expects to hold exactly one line.
        e.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        for (auto it = env.begin(); it != env.end(); ++it) {
            if (it.value().isNull())
                e.remove(it.key());
            else
                e.insert(it.key(), it.value());
        }
        p.setProcessEnvironment(e);
        const QString tool = QString::fromLocal8Bit(qgetenv("KV_JOURNAL_TOOL"));
        // setpriv runs the tool under another user and group id with no extra groups, so file
        // permissions are checked as they would be for that account.
        if (m_asPupil) // an account that owns nothing here, as a pupil's does not
            p.start(QStringLiteral("setpriv"),
                QStringList { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral("--"), tool }
                    + args);
        else
            p.start(tool, args);
        Run r;
        // Waits up to 120000 ms, that is two minutes, and then kills the process and reaps it so
        // no child outlives the test.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("timed out");
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Opens the same data folder from inside the test, with the journal enabled, to seed sittings
    // before a run or inspect what the tool left behind.
    std::unique_ptr<Journal> journal() const
    {
        JournalSettings s;
        s.enabled = true;
        return openJournal(s, m_data->path());
    }

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_home;
    // Set only inside checkAsAPupilOfAReadOnlyFolder; while true, run starts the tool through
    // setpriv.
    bool m_asPupil = false;
};

void TestJournalTool::init()
{
    // init runs before every test function, so each one gets empty folders and its own
    // journal.conf; no state carries over between cases.
    m_data = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    writeFile(m_data->filePath(QStringLiteral("journal.conf")), "[journal]\nenabled=true\n");
}

void TestJournalTool::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    // An empty conf keeps the journal.conf that init wrote.
    QTest::addColumn<QByteArray>("conf"); // empty: the one init() writes
    QTest::addColumn<QString>("reason");

    // Left empty, so every row that shares it keeps init's settings.
    const QByteArray sound;
    QTest::newRow("no command") << QStringList{} << sound << "no command given";
    QTest::newRow("unknown command") << QStringList{"import"} << sound << "unknown command \"import\"";
    QTest::newRow("classes without a verb") << QStringList{"classes"} << sound << "classes: import or list";
    QTest::newRow("import without a file") << QStringList{"classes", "import", "7Б"} << sound
                                           << "classes import takes a class and a file";
    QTest::newRow("missing file") << QStringList{"classes", "import", "7Б", "/nonexistent/list.txt"}
                                  << sound << "/nonexistent/list.txt: cannot open";
    QTest::newRow("export without --csv") << QStringList{"export"} << sound << "export needs --csv";
    QTest::newRow("unknown export option") << QStringList{"export", "--csv", "--xml"} << sound
                                           << "unknown option \"--xml\"";
    QTest::newRow("bad date") << QStringList{"export", "--csv", "--from", "32.01.2026"} << sound
                              << "--from \"32.01.2026\" is not a date";
    QTest::newRow("range backwards") << QStringList{"export", "--csv", "--from", "02.01.2026", "--to", "2026-01-01"}
                                     << sound << "--from is after --to";
    QTest::newRow("option without value") << QStringList{"--data"} << sound << "--data needs a value";
    // The message names the settings file and the key, so the administrator knows which line to
    // correct.
    QTest::newRow("damaged settings") << QStringList{"classes", "list"}
                                      << QByteArray("[journal]\nenabled=true\nmarks=1,2,3\n")
                                      << "journal.conf, ключ marks:";
    // path points at the file that refusals fills with 2048 bytes of 0x7f, which is not a database
    // the journal can open; the error names the file.
    QTest::newRow("damaged journal") << QStringList{"classes", "list"}
                                     << QByteArray("[journal]\nenabled=true\npath=bad.sqlite\n")
                                     << "bad.sqlite";
}

// Every refusal shares one shape: exit code 1, exactly one line on standard error that starts with
// the program's name, and nothing on standard output.
void TestJournalTool::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, conf);
    QFETCH(QString, reason);
    if (!conf.isEmpty())
        writeFile(m_data->filePath(QStringLiteral("journal.conf")), conf);
    // Written for every row, but only the "damaged journal" settings point at it.
    writeFile(m_data->filePath(QStringLiteral("bad.sqlite")), QByteArray(2048, '\x7f'));
    const Run r = run(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("korvanelith-journal: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    QCOMPARE(r.err.count(u'\n'), 1);
    QVERIFY(r.out.isEmpty());
}

void TestJournalTool::importAndList_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("how"); // what the line says it took
    // Three names with a blank line and a run of spaces; the listing later shows "Сидоров Пётр"
    // with a single space, so both are normalised away and the count stays 3.
    const QString names = QStringLiteral("Петрова Анна\nИванов Иван\n\nСидоров   Пётр\n");
    QTest::newRow("UTF-8") << names.toUtf8() << "UTF-8";
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + names.toUtf8() << "UTF-8";
    // cp1251::encode returns a value that is dereferenced here, the same way as in the other rows
    // that use it.
    QTest::newRow("Windows-1251") << *cp1251::encode(names) << "Windows-1251";
    QTest::newRow("Windows-1251 with CRLF")
        << *cp1251::encode(QString(names).replace(QStringLiteral("\n"), QStringLiteral("\r\n")))
        << "Windows-1251";
    QTest::newRow("KOI8-R") << QByteArray(QStringEncoder("KOI8-R").encode(names)) << "KOI8-R";
    // A class list saved from a spreadsheet: a header, surname and name, more columns.
    QTest::newRow("spreadsheet, Windows-1251, ;")
        << *cp1251::encode(
               QStringLiteral("Фамилия;Имя;Отчество;Дата рождения\r\nПетрова;Анна;Сергеевна;"
                              "01.02.2013\r\nИванов;Иван;;\r\n;;;\r\n\"Сидоров\";Пётр;"
                              "Ильич;05.06.2013\r\n"))
        << "Windows-1251, столбцы через «;», заголовок «Фамилия;Имя;Отчество;Дата рождения» "
           "пропущен";
    // A leading number column is skipped, and the header is detected and reported in the summary
    // line.
    QTest::newRow("spreadsheet with a number column")
        << QStringLiteral("№;Фамилия;Имя\n1;Петрова;Анна\n2;Иванов;Иван\n3;Сидоров;Пётр\n").toUtf8()
        << "UTF-8, столбцы через «;», заголовок «№;Фамилия;Имя» пропущен";
    QTest::newRow("one column with a header")
        << QStringLiteral("Фамилия Имя\nПетрова Анна\nИванов Иван\nСидоров Пётр\n").toUtf8()
        << "UTF-8, заголовок «Фамилия Имя» пропущен";
    // The third column, the class, is ignored; only surname and name are taken.
    QTest::newRow("copied columns, tab")
        << QStringLiteral("Петрова\tАнна\t7Б\nИванов\tИван\t7Б\nСидоров\tПётр\t7Б\n").toUtf8()
        << "UTF-8, столбцы через табуляцию";
}

// Each encoding and layout must give the same three names; "how" is what the tool reports it
// detected.
void TestJournalTool::importAndList()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, how);
    const QString list = m_home->filePath(QStringLiteral("7b.txt"));
    writeFile(list, file);
    Run r = run({QStringLiteral("classes"), QStringLiteral("import"), QStringLiteral("7Б"), list});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(QString::fromUtf8(r.out),
        QStringLiteral("7Б: взято имён 3 (%1): добавлено 3, уже были 0\n").arg(how));
    // Again: nothing doubled.
    r = run({QStringLiteral("classes"), QStringLiteral("import"), QStringLiteral("7Б"), list});
    QVERIFY2(QString::fromUtf8(r.out).endsWith(QStringLiteral("добавлено 0, уже были 3\n")),
        r.out.constData());
    // Importing the same file into a second class shows that names are kept per class.
    r = run({QStringLiteral("classes"), QStringLiteral("import"), QStringLiteral("5А"), list});
    r = run({QStringLiteral("classes"), QStringLiteral("list")});
    QCOMPARE(r.exitCode, 0);
    // Classes and pupils both come out in alphabetical order, pupils indented by two spaces.
    QCOMPARE(QString::fromUtf8(r.out),
             QStringLiteral("5А\n  Иванов Иван\n  Петрова Анна\n  Сидоров Пётр\n"
                            "7Б\n  Иванов Иван\n  Петрова Анна\n  Сидоров Пётр\n"));
}

void TestJournalTool::badLineImportsNothing()
{
    const QString list = m_home->filePath(QStringLiteral("7b.txt"));
    writeFile(list, QStringLiteral("Петрова Анна\nИванов\nСидоров Пётр\n").toUtf8());
    const Run r = run({QStringLiteral("classes"), QStringLiteral("import"), QStringLiteral("7Б"), list});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("строка 2: «Иванов»")), qPrintable(r.err));
    QVERIFY(journal()->classes(true).empty());
}

void TestJournalTool::exportCsv_data()
{
    QTest::addColumn<QStringList>("options");
    // Rows are expected newest first: Иванов on 3 September, Петрова on 2 September, Сидоров on 1
    // September.
    QTest::addColumn<QStringList>("pupils"); // the rows' pupils, newest first
    QTest::newRow("all") << QStringList{} << QStringList{"Иванов Иван", "Петрова Анна", "Сидоров Пётр"};
    QTest::newRow("class") << QStringList{"--class", "7Б"} << QStringList{"Петрова Анна", "Сидоров Пётр"};
    // Both bounds are inclusive, as the "one day" row with equal dates shows, and "--to" also
    // takes an ISO date.
    QTest::newRow("from") << QStringList{"--from", "02.09.2026"} << QStringList{"Иванов Иван", "Петрова Анна"};
    QTest::newRow("to, ISO date") << QStringList{"--to", "2026-09-02"} << QStringList{"Петрова Анна", "Сидоров Пётр"};
    QTest::newRow("one day") << QStringList{"--from", "02.09.2026", "--to", "02.09.2026"}
                             << QStringList{"Петрова Анна"};
    // An unknown class gives an export with only the header line.
    QTest::newRow("none") << QStringList{"--class", "11А"} << QStringList{};
}

void TestJournalTool::exportCsv()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, pupils);
    {
        // The journal is destroyed at the closing brace, before the tool process opens the same
        // file.
        auto j = journal();
        j->writeSitting(makeSitting(QStringLiteral("Сидоров Пётр"), QStringLiteral("7Б"),
                                    QDate(2026, 9, 1), QStringLiteral("++++")));
        SittingRecord anna = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                         QDate(2026, 9, 2), QStringLiteral("+++-"), SittingMode::ControlWork,
                                         QByteArrayLiteral("\x01"), 30);
        // The only field here with a separator inside; the expected row below shows it quoted.
        anna.sections[0].section = QStringLiteral("Дроби; сложение"); // a separator inside a field
        j->writeSitting(anna);
        j->writeSitting(makeSitting(QStringLiteral("Иванов Иван"), QStringLiteral("8А"),
                                    QDate(2026, 9, 3), QStringLiteral("+-"), SittingMode::Game));
    }
    const Run r = run(QStringList{QStringLiteral("export"), QStringLiteral("--csv")} + options);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.startsWith("\xEF\xBB\xBF"));
    // SkipEmptyParts drops the empty piece after the final CRLF, so every line left is the header
    // or a row.
    const QStringList lines = QString::fromUtf8(r.out.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0),
        QStringLiteral("Дата;Ученик;Класс;Режим;Разделы;Верно;Вопросов;Процент;"
                       "Оценка;Ступеней;Длительность;Потеря управления;Состояние;Проверено"));
    QStringList got;
    // Field 1 is the pupil; no field before it holds a ';', so splitting on the separator is exact
    // here.
    for (qsizetype i = 1; i < lines.size(); ++i)
        got << lines[i].section(u';', 1, 1);
    QCOMPARE(got, pupils);
    const qsizetype annaRow = pupils.indexOf(QStringLiteral("Петрова Анна"));
    if (annaRow >= 0) {
        // Built the same way the tool prints dates: a UTC time turned into local time, so the
        // check holds in any time zone.
        const QString when = QDateTime(QDate(2026, 9, 2), QTime(12, 30), QTimeZone::utc())
                                 .toLocalTime()
                                 .toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        QCOMPARE(lines[annaRow + 1],
            when
                + QStringLiteral(";Петрова Анна;7Б;контрольная;"
                                 "\"Дроби; сложение\";3;4;75;4;;10:07;0;;компьютер ученика"));
    }
}

void TestJournalTool::dataFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("KORVANELITH_DATA_DIR") << "env";
    QTest::newRow("XDG data folder") << "xdg";
    QTest::newRow("--data over the variable") << "option";
}

// The three rows show which folder the tool chooses: the variable, then the XDG data folder once
// the variable is removed, and then --data taking precedence over the variable, which is still
// set.
void TestJournalTool::dataFolder()
{
    QFETCH(QString, how);
    QTemporaryDir other;
    const QString xdgData = m_home->filePath(QStringLiteral("korvanelith"));
    QDir().mkpath(xdgData);
    QString target = how == u"env" ? m_data->path() : how == u"xdg" ? xdgData : other.path();
    writeFile(QDir(target).filePath(QStringLiteral("journal.conf")), "[journal]\nenabled=true\n");
    QMap<QString, QString> env;
    QStringList args;
    if (how == u"xdg")
        env[QStringLiteral("KORVANELITH_DATA_DIR")] = QString();
    if (how == u"option")
        args << QStringLiteral("--data") << other.path();
    const QString list = m_home->filePath(QStringLiteral("l.txt"));
    writeFile(list, "Петрова Анна\n");
    const Run r = run(args + QStringList{QStringLiteral("classes"), QStringLiteral("import"),
                                         QStringLiteral("7Б"), list},
                      env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The tool must create journal.sqlite only in the chosen folder and in neither of the other
    // two.
    QVERIFY(QFile::exists(QDir(target).filePath(QStringLiteral("journal.sqlite"))));
    for (const QString &elsewhere : {m_data->path(), xdgData, other.path()}) {
        if (elsewhere != target)
            QVERIFY(!QFile::exists(QDir(elsewhere).filePath(QStringLiteral("journal.sqlite"))));
    }
}

// Sends what an interrupted program left in the outbox. Sitting a is already in the journal, so
// the tool must recognise it, send only b and still empty the outbox.
void TestJournalTool::sendOutbox()
{
    // The folder under XDG_DATA_HOME that the tool reads when --outbox is not given.
    Outbox outbox(m_home->filePath(QStringLiteral("korvanelith/outbox")));
    const SittingRecord a = makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"),
                                        QDate(2026, 9, 1), QStringLiteral("++"));
    const SittingRecord b = makeSitting(QStringLiteral("Иванов Иван"), QStringLiteral("7Б"),
                                        QDate(2026, 9, 2), QStringLiteral("+-"));
    outbox.put(a);
    outbox.put(b);
    journal()->writeSitting(a); // it had landed before the program was killed
    Run r = run({QStringLiteral("send-outbox")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("1 sent, 1 already in the journal, 0 left"), r.out.constData());
    QCOMPARE(outbox.count(), 0);
    // Two sittings in total, not three: the one already in the journal was not written twice.
    QCOMPARE(journal()->sittings({}).size(), size_t(2));
    r = run({QStringLiteral("send-outbox")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("empty"));

    // --outbox names another folder.
    Outbox elsewhere(m_home->filePath(QStringLiteral("spare")));
    elsewhere.put(makeSitting(QStringLiteral("Сидоров Пётр"), QStringLiteral("7Б"), QDate(2026, 9, 3),
                              QStringLiteral("+")));
    // --outbox reads another folder; the journal's total rises to three.
    r = run({QStringLiteral("--outbox"), elsewhere.folder(), QStringLiteral("send-outbox")});
    QVERIFY(r.out.contains("1 sent"));
    QCOMPARE(journal()->sittings({}).size(), size_t(3));
}

// With the default SQLite journal, check reports the file's path, that it connects, and that the
// file can be written.
void TestJournalTool::checkSqlite()
{
    Run r = run({QStringLiteral("check")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(out.contains(m_data->filePath(QStringLiteral("journal.sqlite"))), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("Соединение: есть.")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("Запись в файл: разрешена.")), qPrintable(out));
}

void TestJournalTool::checkAsAPupilOfAReadOnlyFolder_data()
{
    QTest::addColumn<bool>("journalThere");
    QTest::newRow("no journal yet") << false;
    QTest::newRow("the teacher's journal") << true;
}

void TestJournalTool::checkAsAPupilOfAReadOnlyFolder()
{
    // The classroom's shared folder: pupils read it and cannot write. Their sittings must not
    // go to a private journal the teacher never sees, and the check says what to change.
    QFETCH(bool, journalThere);
    // The returned journal is dropped at once; only the file it creates in the data folder matters
    // here.
    if (journalThere)
        journal(); // made by the teacher
    // Owner keeps full access; group and others may only read and enter the folder, so the other
    // account cannot write the journal there.
    QVERIFY(QFile::setPermissions(m_data->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
    // Qt's 0x7777 sets every read, write and execute flag, so the other account could create a
    // private journal under the home folder; the check below makes sure it does not.
    QVERIFY(QFile::setPermissions(m_home->path(), QFile::Permissions(0x7777)));
    m_asPupil = true;
    // Resets m_asPupil even when a failed check returns from this function early.
    auto back = qScopeGuard([this] { m_asPupil = false; });
    Run r = run({ QStringLiteral("check") });
    QCOMPARE(r.exitCode, 1);
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(
        out.contains(QStringLiteral("нельзя писать в папку журнала")), qPrintable(out + r.err));
    // The report tells the administrator what to change and names PostgreSQL as a way out.
    QVERIFY2(out.contains(QStringLiteral("Администратору")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("PostgreSQL")), qPrintable(out));
    // Nothing private was made.
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("korvanelith/journal.sqlite"))));
    if (journalThere)
        QVERIFY2(out.contains(QStringLiteral("Списки классов читаются")), qPrintable(out));
}

// Runs the tool against a live PostgreSQL server, with the pupils' login in journal.conf and the
// teacher's role chosen by --user and the password variable. The order of calls matters: the
// teacher's check creates the tables that the pupils' check looks for.
void TestJournalTool::postgresql()
{
    kv::test::PgServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const JournalSettings s = server.pupilSettings();
    // The three-argument arg fills %3, %4 and %5 in one call after host and port fill %1 and %2.
    writeFile(m_data->filePath(QStringLiteral("journal.conf")),
        QStringLiteral("[journal]\nenabled=true\nbackend=postgresql\nhost=%1\nport=%2\n"
                       "database=%3\nuser=%4\npassword=%5\nsslmode=disable\n"
                       "sittings=local\n")
            .arg(s.host)
            .arg(s.port)
            .arg(s.database, s.user, s.password)
            .toUtf8());
    // The teacher's password is passed only through the environment, never through journal.conf.
    const QMap<QString, QString> teacher{{QStringLiteral("KORVANELITH_JOURNAL_PASSWORD"),
                                          server.teacher().password}};
    const QStringList asTeacher{QStringLiteral("--user"), server.teacher().user};

    // The pupils' role finds no tables; the teacher's check makes them.
    Run r = run({QStringLiteral("check")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("нет таблиц")), qPrintable(r.err));
    r = run(asTeacher + QStringList{QStringLiteral("check")}, teacher);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = run({QStringLiteral("check")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    const QString list = m_home->filePath(QStringLiteral("7b.txt"));
    writeFile(list, "Петрова Анна\nИванов Иван\n");
    r = run({QStringLiteral("classes"), QStringLiteral("import"), QStringLiteral("7Б"), list});
    QCOMPARE(r.exitCode, 1); // the pupils' role may not change the lists, and hears who may
    QVERIFY2(r.err.contains(QStringLiteral("--user kv_teacher")), qPrintable(r.err));
    r = run(asTeacher + QStringList{QStringLiteral("classes"), QStringLiteral("import"),
                                    QStringLiteral("7Б"), list},
            teacher);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The pupils' role may read the class lists, though it may not change them.
    r = run({QStringLiteral("classes"), QStringLiteral("list")}); // the pupils' role reads lists
    QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("7Б\n  Иванов Иван\n  Петрова Анна\n"));

    // A temporary Outbox writes the sitting into the tool's default outbox folder, the way a
    // pupil's program would.
    Outbox(m_home->filePath(QStringLiteral("korvanelith/outbox")))
        .put(makeSitting(QStringLiteral("Петрова Анна"), QStringLiteral("7Б"), QDate(2026, 9, 2),
                         QStringLiteral("+++-")));
    r = run({QStringLiteral("send-outbox")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = run({QStringLiteral("export"), QStringLiteral("--csv")});
    // The pupils' role may send results but not read them back; the server's own "permission
    // denied" text comes through.
    QCOMPARE(r.exitCode, 1); // nor read results
    QVERIFY2(r.err.contains(QStringLiteral("permission denied")), qPrintable(r.err));
    r = run(asTeacher + QStringList{QStringLiteral("export"), QStringLiteral("--csv")}, teacher);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral(";Петрова Анна;7Б;контрольная;Дроби;3;4;75;4;")));
    // Sent from an outbox: scored on the pupil's computer, whatever the backend.
    QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral(";компьютер ученика\r\n")),
        qPrintable(QString::fromUtf8(r.out)));

    // With a wrong password, the server's authentication error is passed through on standard
    // error.
    r = run(asTeacher + QStringList{QStringLiteral("check")},
            {{QStringLiteral("KORVANELITH_JOURNAL_PASSWORD"), QStringLiteral("wrong")}});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("password authentication failed")), qPrintable(r.err));
}

// With sittings=server, the pupils' role works only through server functions. The teacher has to
// import a class, hand out codes and publish a question bank before a pupil can sign in and sit a
// work that the server scores.
void TestJournalTool::publishAndCodes()
{
    kv::test::PgServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const JournalSettings s = server.pupilSettings();
    writeFile(m_data->filePath(QStringLiteral("journal.conf")),
        QStringLiteral("[journal]\nenabled=true\nbackend=postgresql\nhost=%1\nport=%2\n"
                       "database=%3\nuser=%4\npassword=%5\nsslmode=disable\nsittings=server\n")
            .arg(s.host)
            .arg(s.port)
            .arg(s.database, s.user, s.password)
            .toUtf8());
    const QMap<QString, QString> teacher { { QStringLiteral("KORVANELITH_JOURNAL_PASSWORD"),
        server.teacher().password } };
    const QStringList asTeacher { QStringLiteral("--user"), server.teacher().user };
    const QString list = m_home->filePath(QStringLiteral("7b.txt"));
    writeFile(list, "Петрова Анна\nИванов Иван\n");
    Run r = run(asTeacher + QStringList { QStringLiteral("classes"), QStringLiteral("import"),
                    QStringLiteral("7Б"), list },
        teacher);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    // The pupils' role opens no table: its check calls the functions, and wants a bank.
    r = run({ QStringLiteral("check") });
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("не опубликован")), qPrintable(r.err));

    // Codes: made for those without one, printed once; --new makes them all again.
    r = run(asTeacher + QStringList { QStringLiteral("codes"), QStringLiteral("7Б") }, teacher);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    static const QRegularExpression line(QStringLiteral("^(Иванов Иван|Петрова Анна);[0-9]{6}$"));
    QStringList first = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(first.size(), 2);
    for (const QString &l : first)
        QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
    r = run(asTeacher + QStringList { QStringLiteral("codes"), QStringLiteral("7Б") }, teacher);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    r = run(asTeacher + QStringList { QStringLiteral("codes"), QStringLiteral("7Б"),
                            QStringLiteral("--new") },
        teacher);
    QCOMPARE(r.exitCode, 0);
    const QStringList renewed
        = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(renewed.size(), 2);
    // Without --user the tool runs as the pupils' role, which is refused and told to use --user.
    r = run({ QStringLiteral("codes"), QStringLiteral("7Б") }); // the pupils' role
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("--user")), qPrintable(r.err));
    r = run(asTeacher + QStringList { QStringLiteral("codes"), QStringLiteral("9Я") }, teacher);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("Такого класса нет")), qPrintable(r.err));

    // A control work of two sections, three questions.
    SectionTree tree;
    SectionNode *subject = tree.AddChild(nullptr, *cp1251::encode(QStringLiteral("Алгебра")));
    subject->setId("10");
    SectionNode *section = tree.AddChild(subject, *cp1251::encode(QStringLiteral("Дроби")));
    section->setId("20");
    section->setCheckboxType(SectionNode::CheckBox);
    section->setChecked(true);
    const QByteArray blocks = *cp1251::encode(QStringLiteral(
        "*Begin*20\r\nСколько будет 2+2?\r\n4\r\n3\r\n5\r\n22\r\n"
        "Половина от 1?\r\n1/2\r\n1/3\r\n2\r\n0\r\n"
        "Треть от 3?\r\n1\r\n3\r\n9\r\n0\r\n*End\r\n"));
    const QString bank = m_home->filePath(QStringLiteral("bank"));
    QDir().mkpath(bank);
    // The work asks 2 of the 3 questions and lasts "00.10.00"; the outline later reports that as
    // 600 seconds.
    writeBank(bank, tree,
        composeStore(LineList::split(blocks),
            { .control = true, .questionCount = "2", .time = "00.10.00", .idCounter = "20" }));
    // Each publish raises the version by one. "2 sections" counts both tree nodes, the subject and
    // the section.
    for (int version = 1; version <= 2; ++version) {
        r = run(asTeacher + QStringList { QStringLiteral("publish"), bank }, teacher);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(QString::fromUtf8(r.out),
            QStringLiteral("published version %1: 2 sections, 3 questions\n").arg(version));
    }
    // Publishing is refused to the pupils' role.
    r = run({ QStringLiteral("publish"), bank });
    QCOMPARE(r.exitCode, 1);
    r = run({ QStringLiteral("check") });
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("функции журнала вызываются")));
    r = run(asTeacher + QStringList { QStringLiteral("check") }, teacher);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + QString::fromUtf8(r.out)));
    // The home folder holds no bank, so publish fails.
    r = run(asTeacher + QStringList { QStringLiteral("publish"), m_home->path() }, teacher);
    QCOMPARE(r.exitCode, 1); // no bank there

    // A pupil signs in with the printed code and sits the published work.
    JournalSettings pupil = s;
    pupil.sittings = SittingsAt::Server;
    ServerSitting client(pupil);
    // The renewed code is the one used; anna.section(u';', 1) takes the six digits after the name.
    const QString anna = renewed.filter(QStringLiteral("Петрова")).value(0);
    client.signIn(QStringLiteral("7Б"), QStringLiteral("Петрова Анна"), anna.section(u';', 1),
        QStringLiteral("pc"), QStringLiteral("acc"));
    const ServerOutline outline = client.outline();
    // The pupil sees version 2, the latest publish, with "Дроби" under parent "10".
    QCOMPARE(outline.version, 2);
    QCOMPARE(outline.timeSeconds, 600);
    QCOMPARE(outline.sections.size(), size_t(2));
    QCOMPARE(outline.sections[1].name, QStringLiteral("Дроби"));
    QCOMPARE(outline.sections[1].parent, QByteArray("10"));
    client.start(SittingMode::ControlWork, { QByteArray("20") });
    // 2 questions are asked, as questionCount set, although the bank holds 3.
    QCOMPARE(client.total(), 2);
    const ServerQuestion q = client.next();
    QVERIFY(QStringList({ QStringLiteral("Сколько будет 2+2?"), QStringLiteral("Половина от 1?"),
                            QStringLiteral("Треть от 3?") })
                .contains(q.question));

    // The teacher's export says the server scored it; the line ends with that column.
    try {
        // The loop starts with the question already fetched and answers every one with 0 until
        // next returns one marked none. A ServerSittingError on any call fails the test with the
        // server's message.
        for (ServerQuestion at = q; !at.none; at = client.next())
            client.answer(at.number, 0);
        client.finish();
    } catch (const ServerSittingError &e) {
        QFAIL(qPrintable(e.message()));
    }
    r = run(asTeacher + QStringList { QStringLiteral("export"), QStringLiteral("--csv") }, teacher);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList rows = QString::fromUtf8(r.out)
                                 .split(QStringLiteral("\r\n"))
                                 .filter(QStringLiteral(";Петрова Анна;"));
    QCOMPARE(rows.size(), 1);
    // Only a sitting scored by the server puts "сервер" in the last column of the teacher's
    // export.
    QVERIFY2(rows.front().endsWith(QStringLiteral(";сервер")), qPrintable(rows.front()));
}

QTEST_GUILESS_MAIN(TestJournalTool)
#include "tst_journaltool.moc"
