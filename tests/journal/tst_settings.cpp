// journal.conf: what a teacher writes by hand, read as the program reads it.

#include "journal/journal.h"
#include "journal/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace kv;

// Each test works in its own QTemporaryDir, so no test sees another's journal.conf, and each reads
// it back only through readJournalSettings as the program does.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so any fallback to a per-user folder
    // stays away from the account's real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void noFileIsOff();
    void read_data();
    void read();
    void whereSittingsRun_data();
    void whereSittingsRun();
    void errors_data();
    void errors();
    void writeRoundTrip();
    void writeIntoReadOnlyFolder();
    void plantedLinkIsNotFollowed_data();
    void plantedLinkIsNotFollowed();
    void marks_data();
    void marks();
    void sqlitePlace();
    void passwordRoundTrip_data();
    void passwordRoundTrip();

private:
    // Writes the bytes exactly as given, with no QSettings quoting, so rows can hold text as a
    // teacher would type it. A failed open records the failure, but it only returns from this
    // helper.
    static void writeConf(const QString &dir, const QByteArray &text)
    {
        QFile f(journalSettingsPath(dir));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

// A folder with no journal.conf is not a mistake: the journal is simply off and the error stays
// empty.
void TestSettings::noFileIsOff()
{
    QTemporaryDir dir;
    const JournalSettingsRead r = readJournalSettings(dir.path());
    QVERIFY(!r.settings.enabled);
    QVERIFY(r.error.isEmpty());
}

// The backend column holds the enum's int, 0 for SQLite and 1 for PostgreSQL, as read() compares
// them. For askName, 1 is the "typed" choice.
void TestSettings::read_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("detail"); // path, or host:port/database user password sslmode
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<int>("askName");

    // Only enabled is given: SQLite with an empty path, marks 85, 70, 50 and the first ask_name
    // choice.
    QTest::newRow("defaults") << QByteArray("[journal]\nenabled=true\n") << true << 0 << ""
                              << QList<int>{85, 70, 50} << 0;
    // With the journal off, an unknown backend is not reported; the same value with enabled=true
    // is an error in errors_data.
    QTest::newRow("switched off") << QByteArray("[journal]\nenabled=false\nbackend=whatever\n")
                                  << false << 0 << "" << QList<int>{85, 70, 50} << 0;
    // Spaces around '=' and ',' are trimmed, "yes" counts as true, and the backend name is matched
    // without regard to case.
    QTest::newRow("sqlite with path and typed names")
        << QByteArray("[journal]\nenabled = yes\nbackend = SQLite\npath = results/7b.sqlite\n"
                      "marks = 90, 75, 55\nask_name = typed\n")
        << true << 0 << "results/7b.sqlite" << QList<int>{90, 75, 55} << 1;
    // The quoted password keeps ';' and '=' inside it, and the given port replaces the default.
    QTest::newRow("postgresql")
        << QByteArray("[journal]\nenabled=1\nbackend=postgresql\nhost=school.lan\nport=6543\n"
                      "database=korvanelith\nuser=kv_pupil\npassword=\"se;cr=et\"\nsslmode=require\n")
        << true << 1 << "school.lan:6543/korvanelith kv_pupil se;cr=et require"
        << QList<int>{85, 70, 50} << 0;
    // Unquoted commas stay in one string instead of becoming a list. With no port key the port is
    // 5432, and the empty sslmode leaves a trailing space in the detail.
    QTest::newRow("password with commas, unquoted")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\nuser=u\n"
                      "password=a,b,c\n")
        << true << 1 << "h:5432/d u a,b,c " << QList<int>{85, 70, 50} << 0;
    // A password written by hand is read as written, to the end of the line.
    QTest::newRow("password as written")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\nuser=u\n"
                      "password= a, b;c\\d=e #f \r\n")
        << true << 1 << "h:5432/d u  a, b;c\\d=e #f  " << QList<int> { 85, 70, 50 } << 0;
    // Only the [journal] group is read: the later password in [other] does not replace it.
    QTest::newRow("password of another group")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\nuser=u\n"
                      "password=mine\n[other]\npassword=theirs\n")
        << true << 1 << "h:5432/d u mine " << QList<int> { 85, 70, 50 } << 0;
    // An enabled=false in another group, even one written before [journal], has no effect.
    QTest::newRow("other groups left alone")
        << QByteArray("[other]\nenabled=false\n[journal]\nenabled=true\n") << true << 0 << ""
        << QList<int>{85, 70, 50} << 0;
}

// Every row must read without error, and all fields are compared, whichever backend is chosen.
void TestSettings::read()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, enabled);
    QFETCH(int, backend);
    QFETCH(QString, detail);
    QFETCH(QList<int>, marks);
    QFETCH(int, askName);

    QTemporaryDir dir;
    writeConf(dir.path(), conf);
    const JournalSettingsRead r = readJournalSettings(dir.path());
    QCOMPARE(r.error, QString());
    const JournalSettings &s = r.settings;
    QCOMPARE(s.enabled, enabled);
    QCOMPARE(int(s.backend), backend);
    // SQLite rows compare only the path. Other rows build one line, and the multi-argument arg()
    // fills %3 to %6 in a single pass, so a password holding "%1" would not be filled in again.
    if (s.backend == JournalBackend::SQLite)
        QCOMPARE(s.path, detail);
    else
        QCOMPARE(QStringLiteral("%1:%2/%3 %4 %5 %6")
                     .arg(s.host)
                     .arg(s.port)
                     .arg(s.database, s.user, s.password, s.sslmode),
                 detail);
    // The thresholds are listed in the order five, four, three to match the marks column.
    QCOMPARE((QList<int>{s.marks.five, s.marks.four, s.marks.three}), marks);
    QCOMPARE(int(s.askName), askName);
}

// Covers where sittings run: the sittings key, its default for each backend, and whether it
// survives being written back.
void TestSettings::whereSittingsRun_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<bool>("server");
    const QByteArray pg("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\nuser=u\n");
    // SQLite without the key runs sittings locally.
    QTest::newRow("sqlite") << QByteArray("[journal]\nenabled=true\n") << false;
    QTest::newRow("sqlite, local") << QByteArray("[journal]\nenabled=true\nsittings=local\n")
                                   << false;
    // PostgreSQL without the key runs them on the server. "Local" in the next row shows the value
    // is matched without regard to case.
    QTest::newRow("postgresql without the key") << pg << true;
    QTest::newRow("postgresql, local") << pg + "sittings = Local\n" << false;
    QTest::newRow("postgresql, server") << pg + "sittings=server\n" << true;
}

// Each row is read, checked, written back and read again unchanged. A write with Auto must then
// leave the key as the file had it.
void TestSettings::whereSittingsRun()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, server);
    QTemporaryDir dir;
    writeConf(dir.path(), conf);
    const JournalSettingsRead r = readJournalSettings(dir.path());
    QCOMPARE(r.error, QString());
    QCOMPARE(sittingsAt(r.settings) == SittingsAt::Server, server);
    // Written back, read the same.
    QString error;
    QVERIFY2(writeJournalSettings(dir.path(), r.settings, &error), qPrintable(error));
    QCOMPARE(readJournalSettings(dir.path()).settings, r.settings);
    // A writer that knows nothing of the key (the journal window's page) leaves it as it was.
    JournalSettings unaware = r.settings;
    // Auto stands for a writer that does not know the key: writing it must keep the file's value,
    // not reset it to the backend's default.
    unaware.sittings = SittingsAt::Auto;
    QVERIFY2(writeJournalSettings(dir.path(), unaware, &error), qPrintable(error));
    QCOMPARE(sittingsAt(readJournalSettings(dir.path()).settings) == SittingsAt::Server, server);
}

// Each row is one mistake a teacher could make. The key column names the key that the message must
// mention.
void TestSettings::errors_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("key"); // the key the message must name

    QTest::newRow("enabled not a yes or no") << QByteArray("[journal]\nenabled=maybe\n") << "enabled";
    QTest::newRow("unknown backend") << QByteArray("[journal]\nenabled=true\nbackend=mysql\n") << "backend";
    QTest::newRow("unknown sittings")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\nuser=u\n"
                      "sittings=pupil\n")
        << "sittings";
    // The backend defaults to SQLite here, so sittings=server has no server to run on.
    QTest::newRow("server sittings without a server")
        << QByteArray("[journal]\nenabled=true\nsittings=server\n") << "sittings";
    // QSettings would not write such a value back as it read it.
    QTest::newRow("control character in the host") << QByteArray(
        "[journal]\nenabled=true\nbackend=postgresql\nhost=1\x01\x1a"
        "0.5\ndatabase=d\nuser=u\n") << "host";
    // The port must be a number.
    QTest::newRow("port not a number")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\nuser=u\nport=abc\n")
        << "port";
    // 70000 is above the largest TCP port, 65535, so it is refused even though it is a number.
    QTest::newRow("port out of range")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\nuser=u\nport=70000\n")
        << "port";
    // PostgreSQL needs a host; the next row shows it also needs a user.
    QTest::newRow("server without host")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\ndatabase=d\nuser=u\n") << "host";
    QTest::newRow("server without user")
        << QByteArray("[journal]\nenabled=true\nbackend=postgresql\nhost=h\ndatabase=d\n") << "user";
    // Exactly three marks are needed.
    QTest::newRow("two marks") << QByteArray("[journal]\nenabled=true\nmarks=85,70\n") << "marks";
    // The marks must fall strictly from the first to the third; the next row shows that equal
    // neighbours are refused too.
    QTest::newRow("marks not descending") << QByteArray("[journal]\nenabled=true\nmarks=70,85,50\n") << "marks";
    QTest::newRow("marks equal") << QByteArray("[journal]\nenabled=true\nmarks=70,70,50\n") << "marks";
    // No mark may be above 100.
    QTest::newRow("mark above 100") << QByteArray("[journal]\nenabled=true\nmarks=120,70,50\n") << "marks";
    // A mark written in words is not a number.
    QTest::newRow("mark not a number") << QByteArray("[journal]\nenabled=true\nmarks=пять,70,50\n") << "marks";
    // ask_name takes only the words the program knows, such as "typed".
    QTest::newRow("ask_name") << QByteArray("[journal]\nenabled=true\nask_name=menu\n") << "ask_name";
    // sslmode is checked even when SQLite is the backend.
    QTest::newRow("sslmode") << QByteArray("[journal]\nenabled=true\nsslmode=always\n") << "sslmode";
}

// Any error switches the journal off. The message must name the file and "ключ <key>:" ("key
// <key>:"), and it must be a single line.
void TestSettings::errors()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, key);
    QTemporaryDir dir;
    writeConf(dir.path(), conf);
    const JournalSettingsRead r = readJournalSettings(dir.path());
    QVERIFY(!r.settings.enabled); // the pupil sits the work without the journal
    QVERIFY2(r.error.contains(journalSettingsPath(dir.path())), qPrintable(r.error));
    QVERIFY2(r.error.contains(QStringLiteral("ключ ") + key + u':'), qPrintable(r.error));
    QVERIFY(!r.error.contains(u'\n'));
}

// The file starts with a [window] group that the save must keep. The password mixes spaces,
// separators, quotes and backslashes that QSettings would otherwise quote or split.
void TestSettings::writeRoundTrip()
{
    QTemporaryDir dir;
    writeConf(dir.path(), "[window]\nsize=3\n");
    JournalSettings s;
    s.enabled = true;
    s.backend = JournalBackend::PostgreSQL;
    s.host = QStringLiteral("10.0.0.5");
    s.port = 5433;
    s.database = QStringLiteral("journal");
    s.user = QStringLiteral("kv_pupil");
    s.password = QStringLiteral(" a,b;c=d \"e\" \\x\\ ");
    s.sslmode = QStringLiteral("require");
    s.marks = {90, 80, 60};
    s.askName = AskName::Typed;
    QString error;
    QVERIFY2(writeJournalSettings(dir.path(), s, &error), qPrintable(error));
    const JournalSettingsRead r = readJournalSettings(dir.path());
    QCOMPARE(r.error, QString());
    // The written file reads back equal to what was written, field for field.
    QCOMPARE(r.settings, s);
    QSettings other(journalSettingsPath(dir.path()), QSettings::IniFormat);
    QCOMPARE(other.value(QStringLiteral("window/size")).toInt(), 3);
    // QDir::Hidden is needed so that dot-named temporary files would count as leftovers too.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1); // no leftovers
}

// A failed save must report "не сохранены" ("not saved") and leave the old file as it was.
void TestSettings::writeIntoReadOnlyFolder()
{
    // Root ignores permission bits, so the folder given is journal.conf itself; a file cannot be
    // written under a regular file.
    if (::geteuid() == 0) {
        // root writes anywhere: the folder is made unwritable by being a file's path instead.
        QTemporaryDir dir;
        writeConf(dir.path(), "[journal]\nenabled=false\n");
        QString error;
        QVERIFY(!writeJournalSettings(dir.filePath(QStringLiteral("journal.conf")), {}, &error));
        QVERIFY2(error.contains(QStringLiteral("не сохранены")), qPrintable(error));
        return;
    }
    QTemporaryDir dir;
    writeConf(dir.path(), "[journal]\nenabled=false\n");
    // Read and search only, so no new file can be created in the folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    JournalSettings s;
    s.enabled = true;
    QString error;
    QVERIFY(!writeJournalSettings(dir.path(), s, &error));
    QVERIFY2(error.contains(QStringLiteral("не сохранены")), qPrintable(error));
    // Write permission is given back first so that the re-read works and QTemporaryDir can remove
    // the folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!readJournalSettings(dir.path()).settings.enabled); // the old file is whole
}

// The two link names cover a temporary name derived from the process id and the config file's own
// name.
void TestSettings::plantedLinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("linkName");
    // A name a save of this process could once be expected to use, and the file's own.
    QTest::newRow("a guessable temporary name")
        << QStringLiteral(".journal.conf.%1.tmp").arg(::getpid());
    QTest::newRow("the file's own name") << QStringLiteral("journal.conf");
}

// Anyone who can write the folder may plant a link; the teacher's save never writes through it.
void TestSettings::plantedLinkIsNotFollowed()
{
    // Each row plants a symlink under one of these names before the save.
    QFETCH(QString, linkName);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    // The link target is in another folder and holds known text, so any write through the link
    // would show.
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    // The link exists before the save, at the name the save could open.
    QVERIFY(QFile::link(victim, dir.filePath(linkName)));
    JournalSettings s;
    s.enabled = true;
    s.path = QStringLiteral("/srv/journal.sqlite");
    QString error;
    // The save still succeeds, and afterwards journal.conf is a regular file rather than the link.
    QVERIFY2(writeJournalSettings(dir.path(), s, &error), qPrintable(error));
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious\n"));
    QVERIFY(!QFileInfo(journalSettingsPath(dir.path())).isSymLink());
    QFile conf(journalSettingsPath(dir.path()));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    // The old link target must not be read into the new file either.
    QVERIFY(!conf.readAll().contains("precious")); // nor read through into the settings
    QCOMPARE(readJournalSettings(dir.path()).settings.path, s.path);
}

// Boundaries of the default thresholds 85, 70, 50: a percent at a threshold gets that mark, one
// below it gets the next lower mark, and anything under 50 gets 2.
void TestSettings::marks_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("mark");
    QTest::newRow("100") << 100 << 5;
    QTest::newRow("85") << 85 << 5;
    QTest::newRow("84") << 84 << 4;
    QTest::newRow("70") << 70 << 4;
    QTest::newRow("69") << 69 << 3;
    QTest::newRow("50") << 50 << 3;
    QTest::newRow("49") << 49 << 2;
    QTest::newRow("0") << 0 << 2;
}

// The mark is checked twice, through markFor and through completeSitting. completeSitting must
// also fill in the id, host and account of a bare record.
void TestSettings::marks()
{
    QFETCH(int, percent);
    QFETCH(int, mark);
    QCOMPARE(MarkThresholds{}.markFor(percent), mark);
    SittingRecord s;
    s.percent = percent;
    completeSitting(s, {});
    QCOMPARE(s.mark, mark);
    QVERIFY(!s.id.isNull());
    QVERIFY(!s.host.isEmpty());
    QVERIFY(!s.account.isEmpty());
}

// An empty path means journal.sqlite in the given folder. A relative path is resolved against that
// folder, and an absolute path is kept as it is.
void TestSettings::sqlitePlace()
{
    QTemporaryDir dir;
    JournalSettings s;
    QCOMPARE(sqliteFilePath(s, dir.path()), dir.filePath(QStringLiteral("journal.sqlite")));
    s.path = QStringLiteral("sub/j.sqlite");
    QCOMPARE(sqliteFilePath(s, dir.path()), dir.filePath(QStringLiteral("sub/j.sqlite")));
    s.path = QStringLiteral("/srv/j.sqlite");
    QCOMPARE(sqliteFilePath(s, dir.path()), QStringLiteral("/srv/j.sqlite"));
    s.path.clear();
    // No folder to write in, and no journal there: still the shared place, never a private
    // journal the teacher would not see.
    QCOMPARE(sqliteFilePath(s, QStringLiteral("/nonexistent/korvanelith")),
        QStringLiteral("/nonexistent/korvanelith/journal.sqlite"));
}

// Passwords that need quoting or escaping in an INI file: leading and trailing spaces, separators,
// a final backslash, quotes, Cyrillic text and an empty password.
void TestSettings::passwordRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("secret");
    QTest::newRow("separators and spaces") << QStringLiteral(" a, b;c=d #e ");
    QTest::newRow("closing backslash") << QStringLiteral("abc\\");
    QTest::newRow("in quotes") << QStringLiteral("\"abc\"");
    QTest::newRow("quote and backslash inside") << QStringLiteral("\"a\\\"b\"");
    QTest::newRow("Cyrillic") << QStringLiteral("пароль Ёлки");
    QTest::newRow("empty") << QString();
}

// A password that the write accepts must read back equal, with the keys written after it intact.
void TestSettings::passwordRoundTrip()
{
    // What the teacher's window writes, the program reads back, and the keys after it too.
    QFETCH(QString, password);
    QTemporaryDir dir;
    JournalSettings s;
    s.enabled = true;
    s.backend = JournalBackend::PostgreSQL;
    s.host = QStringLiteral("h");
    s.database = QStringLiteral("d");
    s.user = QStringLiteral("u");
    s.password = password;
    s.sslmode = QStringLiteral("require");
    QString error;
    QVERIFY2(writeJournalSettings(dir.path(), s, &error), qPrintable(error));
    const JournalSettingsRead r = readJournalSettings(dir.path());
    QCOMPARE(r.error, QString());
    QCOMPARE(r.settings.password, password);
    QCOMPARE(r.settings, s);

    // A line break cannot be written as one line, so the save is refused. The file from the first
    // save is kept, and it still reads back the earlier password.
    s.password = QStringLiteral("two\nlines");
    QVERIFY(!writeJournalSettings(dir.path(), s, &error));
    QCOMPARE(readJournalSettings(dir.path()).settings.password, password);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
