// korvanelith-journal: the results journal from a shell, for administrators and tests.

#include "journal/classlist.h"
#include "journal/csv.h"
#include "journal/journal.h"
#include "journal/outbox.h"
#include "journal/publish.h"
#include "journal/pupilcodes.h"
#include "journal/settings.h"

#include "exchange/textlines.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Printed unchanged by main when --help or -h appears anywhere among the arguments. Every command
// and option it names is handled by run, parse or exportCsv below.
constexpr const char *kHelp = R"(Usage:
  korvanelith-journal [--data DIR] [--user ROLE] classes import CLASS FILE
  korvanelith-journal [--data DIR] [--user ROLE] classes list
  korvanelith-journal [--data DIR] [--user ROLE] export --csv [--class C] [--from DATE] [--to DATE]
  korvanelith-journal [--data DIR] [--outbox DIR] send-outbox
  korvanelith-journal [--data DIR] [--user ROLE] check
  korvanelith-journal [--data DIR] --user ROLE publish [BANKDIR]
  korvanelith-journal [--data DIR] --user ROLE codes CLASS [--new]
  korvanelith-journal --help

The journal is the one that journal.conf in the data folder describes: a SQLite
file, or a PostgreSQL server.

classes import  adds the pupils in FILE to CLASS, making the class when it is new.
                FILE is UTF-8 or Windows-1251: one "Surname Name" a line, or a
                spreadsheet's class list saved as CSV (";" or a tab between
                columns, surname and name first, a number column before them and
                more columns after allowed, a header row skipped). Names already
                there are kept once. A line that is not a name (two words of two
                letters or more) refuses the whole file. One line tells what was
                taken. On PostgreSQL this needs the teacher's role:
                --user kv_teacher.
classes list    prints each class with its pupils, one a line, indented.
export --csv    prints the sittings as CSV on standard output: UTF-8 with a BOM,
                ";" between fields, a header row, then one row per sitting, newest
                first; dates as DD.MM.YYYY HH:MM in local time. --class keeps one
                class; --from and --to (DD.MM.YYYY or YYYY-MM-DD, both inclusive)
                keep a range of days.
send-outbox     sends the sittings waiting in the outbox (results that could not be
                written when they were made) with journal.conf's own connection;
                each lands once, however often it is sent.
check           connects as journal.conf says and tells what works; with --user,
                as that role, which also makes the journal's tables on a new
                server and gives the pupils' role its rights.
publish         puts the bank of BANKDIR (default the data folder) on the
                PostgreSQL server as a new version, in one transaction, with
                journal.conf's marks: the sittings the server runs draw from it.
                Needs the teacher's role.
codes           makes sign-in codes for the pupils of CLASS who have none (every
                pupil with --new) and prints each code made as "Surname Name;code",
                one a line: the server keeps only their hashes, so this is the only
                time they are shown. Needs the teacher's role.

--data DIR    the data folder; default $KORVANELITH_DATA_DIR when set, else
              $XDG_DATA_HOME/korvanelith (normally ~/.local/share/korvanelith).
--user ROLE   on PostgreSQL, connect as ROLE (the teacher's role) instead of
              journal.conf's user; the password is read from
              $KORVANELITH_JOURNAL_PASSWORD, else asked on the terminal. The
              pupils' role reads class lists only: exporting needs the teacher's.
--outbox DIR  the outbox folder; default the outbox folder in the user's own data
              folder ($XDG_DATA_HOME/korvanelith/outbox).

Exit status 0 on success; 1 on any error, told in one line on standard error.
)";

// Carries one error message from anywhere in the command code up to main. main turns it into the
// single stderr line and exit status 1.
struct Failure
{
    QString message;
};

// Each character below U+0020 (newline, tab, carriage return) becomes a space, and simplified()
// then collapses runs of spaces. So "a:\n\tb" is printed as "a: b", and the error always stays on
// the one promised line.
int fail(QString message)
{
    for (QChar &c : message) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    std::fprintf(stderr, "korvanelith-journal: %s\n", message.simplified().toUtf8().constData());
    return 1;
}

// Throws and never returns, so callers such as run and parseDate can end on it without a return
// value. The hint is appended to every usage problem.
[[noreturn]] void usage(const QString &problem)
{
    throw Failure{problem + QStringLiteral(" (see korvanelith-journal --help)")};
}

// Wraps the process's stdout in a QFile for each call. A short write or a failed flush becomes a
// Failure, so a closed pipe or full disk gives exit status 1 instead of silent truncation.
void print(const QByteArray &bytes)
{
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
        throw Failure{QStringLiteral("standard output: write error")};
}

// Appends the newline before encoding, so each line goes to stdout in a single print call.
void printLine(const QString &line)
{
    print(line.toUtf8() + '\n');
}

// The password never comes from the command line, where every account could read it.
QString askPassword(const QString &role)
{
    // isNull rather than isEmpty: a variable that is set but empty is taken as an empty password
    // and the terminal is not used.
    const QByteArray fromEnv = qgetenv("KORVANELITH_JOURNAL_PASSWORD");
    if (!fromEnv.isNull())
        return QString::fromLocal8Bit(fromEnv);
    // Opens /dev/tty rather than stdin and stdout, so the prompt is still shown when output is
    // piped to a file, as with export or codes.
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw Failure{QStringLiteral("no terminal to ask the password of %1 on; set "
                                     "KORVANELITH_JOURNAL_PASSWORD")
                          .arg(role)};
    std::fprintf(tty, "Password for %s: ", role.toUtf8().constData());
    std::fflush(tty);
    termios saved{};
    // tcgetattr fails when /dev/tty is not a real terminal; echo is then left alone and the saved
    // settings are never written back.
    const bool terminal = ::tcgetattr(fileno(tty), &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    // fgets stops at 1023 bytes; the rest of a longer line is not read.
    char buffer[1024] = {};
    const bool read = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    if (terminal)
        ::tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    // With echo off, the user's Enter is not shown, so a newline is written to end the prompt
    // line.
    std::fputc('\n', tty);
    std::fclose(tty);
    if (!read)
        throw Failure{QStringLiteral("no password given")};
    QString password = QString::fromLocal8Bit(buffer);
    // Strips only trailing CR and LF, so spaces inside or at the ends of the password are kept.
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return password;
}

// Tries DD.MM.YYYY first and ISO YYYY-MM-DD second; text matching neither is a usage error naming
// the option. Both forms give the same QDate for the same day.
QDate parseDate(const QString &option, const QString &text)
{
    QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid())
        usage(QStringLiteral("%1 \"%2\" is not a date (DD.MM.YYYY or YYYY-MM-DD)").arg(option, text));
    return d;
}

// dataDir and outbox are always filled in by parse. user stays empty unless --user is given. rest
// holds the command and its own arguments in their original order.
struct Options
{
    QString dataDir;
    QString outbox;
    QString user;
    QStringList rest;
};

// The three global options may appear anywhere, before or after the command. Everything else goes
// into rest unchanged, so export's --class or codes' --new pass through.
Options parse(QStringList args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Consumes the next argument by advancing i, so the loop skips it. When the option is the
        // last argument, usage throws instead.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                usage(QStringLiteral("%1 needs a value").arg(a));
            return args[++i];
        };
        if (a == u"--data")
            o.dataDir = value();
        else if (a == u"--outbox")
            o.outbox = value();
        else if (a == u"--user")
            o.user = value();
        else
            o.rest << a;
    }
    // Defaults are filled only when the option was not given, or was given an empty value.
    if (o.dataDir.isEmpty())
        o.dataDir = kv::bankDataDirectory();
    if (o.outbox.isEmpty())
        o.outbox = kv::Outbox::defaultFolder();
    return o;
}

kv::JournalSettings settingsOf(const Options &o)
{
    // A settings error becomes a Failure, so every command that reads journal.conf stops before
    // connecting.
    const kv::JournalSettingsRead read = kv::readJournalSettings(o.dataDir);
    if (!read.error.isEmpty())
        throw Failure{read.error};
    return read.settings;
}

std::optional<kv::JournalLogin> loginOf(const Options &o, const kv::JournalSettings &s)
{
    // On SQLite, or without --user, no login is made and no password is asked; --user is then
    // ignored. A login means journal.conf's own connection is replaced by the named role.
    if (o.user.isEmpty() || s.backend != kv::JournalBackend::PostgreSQL)
        return std::nullopt;
    return kv::JournalLogin{o.user, askPassword(o.user)};
}

std::unique_ptr<kv::Journal> open(const Options &o)
{
    const kv::JournalSettings s = settingsOf(o);
    return kv::openJournal(s, o.dataDir, loginOf(o, s));
}

// Reads and checks the whole file before opening the journal. A refused file therefore never asks
// for a password or connects.
int importClass(const Options &o, const QString &cls, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure{file + QStringLiteral(": cannot open: ") + in.errorString()};
    // A list saved from a Russian spreadsheet on another system: the program's own guess of
    // UTF-8, Windows-1251 or KOI8-R.
    const QByteArray bytes = in.readAll();
    // The guessed encoding decodes the bytes, and its name is carried into the ClassList for the
    // summary line.
    const kv::exchange::Encoding encoding = kv::exchange::guessEncoding(bytes);
    const kv::ClassList list = kv::readClassList(
        kv::exchange::decodeText(bytes, encoding), kv::exchange::encodingName(encoding));
    // Every line is checked before anything is written: a file with a stray line changes nothing.
    if (list.badLine)
        throw Failure { QStringLiteral(
            "%1: строка %2: «%3» — не фамилия и имя ученика (две буквы и "
            "больше в каждом); ничего не добавлено")
                            .arg(file)
                            .arg(list.badLine)
                            .arg(list.badText) };
    // Only the parsed names go to pasteNames, one per line. The summary line adds the encoding,
    // separator and skipped header, and prints the taken count, list.names.size(), beside the
    // journal's added and already-there counts.
    auto journal = open(o);
    const kv::PasteResult r = journal->pasteNames(cls, list.names.join(QLatin1Char('\n')));
    QString how = list.encoding;
    if (list.separator == u';')
        how += QStringLiteral(", столбцы через «;»");
    else if (list.separator == u'\t')
        how += QStringLiteral(", столбцы через табуляцию");
    if (!list.header.isEmpty())
        how += QStringLiteral(", заголовок «%1» пропущен").arg(list.header);
    printLine(QStringLiteral("%1: взято имён %2 (%3): добавлено %4, уже были %5")
                  .arg(cls.simplified())
                  .arg(list.names.size())
                  .arg(how)
                  .arg(r.added.size())
                  .arg(r.alreadyThere.size()));
    return 0;
}

// Builds all classes and pupils into one string and prints once. The journal is queried once for
// the class list and once more for each class's pupils.
int listClasses(const Options &o)
{
    auto journal = open(o);
    QString out;
    for (const kv::ClassInfo &c : journal->classes()) {
        out += c.name + QLatin1Char('\n');
        for (const kv::PupilInfo &p : journal->pupils(c.name))
            out += QStringLiteral("  ") + p.name + QLatin1Char('\n');
    }
    print(out.toUtf8());
    return 0;
}

// Every argument after "export" must be one of the four options below; anything else is a usage
// error. Without --csv nothing is exported.
int exportCsv(const Options &o, QStringList args)
{
    bool csv = false;
    kv::SittingFilter f;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                usage(QStringLiteral("%1 needs a value").arg(a));
            return args[++i];
        };
        if (a == u"--csv")
            csv = true;
        else if (a == u"--class")
            f.className = value().simplified();
        else if (a == u"--from")
            f.from = parseDate(a, value());
        else if (a == u"--to")
            f.to = parseDate(a, value());
        else
            usage(QStringLiteral("export: unknown option \"%1\"").arg(a));
    }
    if (!csv)
        usage(QStringLiteral("export needs --csv"));
    // The order is checked only when both ends are given; either end alone is an open range. A
    // --from equal to --to keeps that single day.
    if (f.from.isValid() && f.to.isValid() && f.from > f.to)
        usage(QStringLiteral("--from is after --to"));
    auto journal = open(o);
    print(kv::sittingsCsv(journal->sittings(f)));
    return 0;
}

// An empty outbox is reported without reading journal.conf or connecting, so this works even
// before the journal is set up.
int sendOutbox(const Options &o)
{
    kv::Outbox outbox(o.outbox);
    if (outbox.count() == 0) {
        printLine(QStringLiteral("outbox %1: empty").arg(o.outbox));
        return 0;
    }
    const kv::JournalSettings s = settingsOf(o);
    // Uses journal.conf's own connection, never --user. If openJournal gives no journal, a default
    // SendReport is printed in its place and no sitting is sent.
    auto journal = kv::openJournal(s, o.dataDir);
    const kv::Outbox::SendReport r
        = journal ? outbox.send(*journal, s.marks) : kv::Outbox::SendReport {};
    printLine(QStringLiteral("outbox %1: %2 sent, %3 already in the journal, %4 left")
                  .arg(o.outbox)
                  .arg(r.sent)
                  .arg(r.alreadyThere)
                  .arg(r.left));
    // Sittings the journal refused or found damaged are listed one per line after the counts. A
    // report error becomes exit status 1 only after all of this is printed.
    if (r.setAside)
        printLine(QStringLiteral("%1 refused by the journal's check (totals that disagree with the "
                                 "answers): kept aside in the journal for the teacher")
                      .arg(r.setAside));
    for (const QString &d : r.damaged)
        printLine(QStringLiteral("damaged, set aside: %1").arg(d));
    for (const QString &d : r.refused)
        printLine(QStringLiteral("refused, set aside: %1").arg(d));
    if (!r.error.isEmpty())
        throw Failure{r.error};
    return 0;
}

// All of the check's lines go to stdout first. On failure, the last line, which is taken as the
// reason, is repeated as the single stderr error line.
int check(const Options &o)
{
    const kv::JournalSettings s = settingsOf(o);
    const kv::JournalCheck c = kv::checkJournal(s, o.dataDir, loginOf(o, s), o.outbox);
    QString out;
    for (const QString &line : c.lines)
        out += line + QLatin1Char('\n');
    print(out.toUtf8());
    if (!c.ok)
        throw Failure{c.lines.isEmpty() ? QStringLiteral("the journal does not work") : c.lines.last()};
    return 0;
}

// The server's own commands: the teacher's role on PostgreSQL, the schema made or brought up
// to date first.
std::pair<kv::JournalSettings, kv::JournalLogin> teacherOf(const Options &o, const QString &command)
{
    // Refuses before asking for a password when the journal is not on PostgreSQL. An empty --user,
    // or one equal to journal.conf's user, is a usage error.
    const kv::JournalSettings s = settingsOf(o);
    if (s.backend != kv::JournalBackend::PostgreSQL)
        throw Failure { QStringLiteral("%1 needs a journal on PostgreSQL").arg(command) };
    if (o.user.isEmpty() || o.user == s.user)
        usage(QStringLiteral("%1 needs the teacher's role: --user ROLE").arg(command));
    const kv::JournalLogin login { o.user, askPassword(o.user) };
    // Only the opening matters here: its exceptions stop the command, and the journal it returns
    // is dropped at once. The caller gets the settings and login to make its own connection.
    kv::openJournal(s, o.dataDir, login);
    return { s, login };
}

int publish(const Options &o, const QStringList &args)
{
    // No folder means the data folder itself; two or more is a usage error.
    if (args.size() > 1)
        usage(QStringLiteral("publish takes one folder at most"));
    const QString dir = args.isEmpty() ? o.dataDir : args[0];
    // The bank is read before teacherOf asks for a password, so a missing or broken bank folder
    // fails without a prompt or connection.
    const kv::PublishedBank bank = kv::readBankForPublishing(dir);
    const auto [s, login] = teacherOf(o, QStringLiteral("publish"));
    const qint64 version = kv::publishBank(s, login, bank, s.marks);
    printLine(QStringLiteral("published version %1: %2 sections, %3 questions")
                  .arg(version)
                  .arg(bank.sections.size())
                  .arg(bank.questions.size()));
    return 0;
}

int codes(const Options &o, const QStringList &args)
{
    // --new may come before or after the class. removeAll drops every copy of it, so exactly one
    // other argument must remain.
    const bool renew = args.contains(QStringLiteral("--new"));
    QStringList rest = args;
    rest.removeAll(QStringLiteral("--new"));
    if (rest.size() != 1)
        usage(QStringLiteral("codes takes a class and, optionally, --new"));
    const auto [s, login] = teacherOf(o, QStringLiteral("codes"));
    QString out;
    // Each code goes out as "pupil;code". Output is collected and printed once after
    // makePupilCodes returns, so a failure inside it prints no codes.
    for (const kv::PupilCode &c : kv::makePupilCodes(s, login, rest[0].simplified(), renew))
        out += c.pupil + QLatin1Char(';') + c.code + QLatin1Char('\n');
    print(out.toUtf8());
    return 0;
}

// Global options are stripped by parse first. The first remaining word picks the command, and each
// branch checks its own argument count before any file or journal is touched.
int run(const QStringList &arguments)
{
    Options o = parse(arguments);
    QStringList &args = o.rest;
    if (args.isEmpty())
        usage(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == u"classes") {
        // A missing subcommand becomes an empty string and reaches the "import or list" usage
        // error.
        const QString sub = args.isEmpty() ? QString() : args.takeFirst();
        if (sub == u"import") {
            if (args.size() != 2)
                usage(QStringLiteral("classes import takes a class and a file"));
            return importClass(o, args[0], args[1]);
        }
        if (sub == u"list") {
            if (!args.isEmpty())
                usage(QStringLiteral("classes list takes nothing more"));
            return listClasses(o);
        }
        usage(QStringLiteral("classes: import or list"));
    }
    if (command == u"export")
        return exportCsv(o, args);
    // Both commands take no arguments beyond the global options.
    if (command == u"send-outbox" || command == u"check") {
        if (!args.isEmpty())
            usage(QStringLiteral("%1 takes nothing more").arg(command));
        return command == u"check" ? check(o) : sendOutbox(o);
    }
    if (command == u"publish")
        return publish(o, args);
    if (command == u"codes")
        return codes(o, args);
    // usage never returns, so the function needs no final return.
    usage(QStringLiteral("unknown command \"%1\"").arg(command));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The program's own name is dropped so that only the user's arguments remain.
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Checked before parsing, so "-h" anywhere, even as the value of --data, prints the help and
    // exits 0.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // Only these three exception types become the one-line error and exit status 1; any other
    // exception is not caught here.
    try {
        return run(args);
    } catch (const Failure &f) {
        return fail(f.message);
    } catch (const kv::JournalError &e) {
        return fail(e.message());
    } catch (const std::bad_alloc &) {
        return fail(QStringLiteral("out of memory"));
    }
}
