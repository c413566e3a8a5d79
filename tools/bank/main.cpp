// korvanelith-bank: the bank's two files to JSON and back, for administrators and tests.

#include "bankjson.h"
#include "exchangecmds.h"

#include "store/bankcheck.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Written to stdout first, with kExchangeHelp appended right after it, so the exchange commands'
// text continues this usage text.
constexpr const char *kHelp = R"(Usage:
  korvanelith-bank export [DIR]
  korvanelith-bank import FILE [DIR]
  korvanelith-bank --help

export  prints the bank in DIR (the tree file qovraz.dat and the question store
        qovrad.dat) as JSON on standard output:
          {"tree": [NODE...], "lines": [TEXT...]}
        NODE is {"text", "id", "marks", "checkboxType", "checked", "grayed",
        "imageIndex", "selectedIndex", "stateIndex", "overlayIndex", "data",
        "children": [NODE...]}; "lines" are all the lines of the store, unscrambled,
        in order. Texts are decoded from Windows-1251. A save that was cut short
        in DIR is finished first (see import), or read through when this account
        may only read DIR. Any bank is exported, also one import would refuse,
        so that it can be repaired.

import  writes both files of DIR from such JSON (FILE, or standard input when FILE
        is -), byte for byte as the program writes them: both files are written
        whole and flushed to disk before either replaces the old one, and the tree
        is renamed into place before the store; a save cut short between the two
        is finished (or undone) by the next program that opens the folder with
        write access, and read through by one that may only read it. DIR is
        created when missing. A node key left out takes the value of a new node
        ("", 0, false; stateIndex and overlayIndex -1); unknown and repeated keys
        are refused.
        Refused, with nothing written: text that Windows-1251 cannot hold (the error
        names the node by its path of names, or the line by its number), a line
        holding CR, LF or a zero byte, a name longer than 255 bytes, a tree nested
        deeper than 500 levels, a checkboxType other than 0, 1 or 2, malformed JSON
        and values of the wrong type; and a bank the program can't use:
          - the last three lines must be the settings lines, in this order:
              the question count of a control work, a number from 1 to 100;
              the exam time as the editor writes it, hh.mm.ss (hours and minutes
                two digits or blanks, seconds two digits), e.g. 00.25.00;
              the id counter, the last id handed out (0 if there are no nodes);
          - every node's id is a multiple of 10 (10, 20, 30, ...), no two nodes
            share one, and the id counter is no lower than the largest;
          - no id has two blocks (two "*Begin*ID" lines).
        A bank's lines thus end like this (a control work of 20 questions in
        40 minutes whose last section got the id 30):
          "lines": ["#Control", "*Begin*10", "*End", "*Begin*20", "Question",
                    "Right answer", "Wrong 1", "Wrong 2", "Wrong 3", "*End",
                    "*Begin*30", "*End", "20", "00.40.00", "30"]

DIR defaults to the data directory: $KORVANELITH_DATA_DIR when set, else
$XDG_DATA_HOME/korvanelith (normally ~/.local/share/korvanelith).

Exit status 0 on success; 1 on any error, told in one line on standard error that
names the file and the problem (a missing file, a damaged store, a truncated tree,
malformed JSON, ...). A failed import leaves the bank as it was. An import never
writes over a bank that another program saved after the import began (import) or
read it (import-*): it writes nothing and says to try again.
)";

// One line on standard error, whatever the names in the message hold.
int fail(QString message)
{
    // A newline or other control character in a file name or exception text becomes a space. The
    // function returns 1, the tool's status for every error.
    for (QChar &c : message) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    std::fprintf(stderr, "korvanelith-bank: %s\n", message.toUtf8().constData());
    return 1;
}

// Used for mistakes in the command line. Errors found while working on the bank call fail
// directly, without the --help hint.
int usage(const QString &problem)
{
    return fail(problem + QStringLiteral(" (see korvanelith-bank --help)"));
}

// A failure from readBank is not caught here. It reaches main's kv::Error handler. A BankError
// from toJson is reported under the tree file's path.
int exportBank(const QString &dir)
{
    kv::SectionTree tree;
    kv::LineList lines;
    kv::bank::readBank(dir, tree, lines);
    QByteArray json;
    try {
        json = kv::bank::toJson(tree, lines).toJson(QJsonDocument::Indented);
    } catch (const kv::bank::BankError &e) {
        return fail(kv::treePathIn(dir) + QStringLiteral(": ") + QString::fromStdString(e.what()));
    }
    QFile out;
    // Checking the byte count and the flush turns a full disk or a closed pipe into exit status 1,
    // instead of a silently truncated JSON.
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(json) != json.size() || !out.flush())
        return fail(QStringLiteral("standard output: write error"));
    return 0;
}

int importBank(const QString &file, const QString &dir)
{
    // What the JSON replaces is the bank as it was when the import began: a save that lands
    // while the JSON is read is not written over.
    const kv::BankStamp before = kv::stampBank(dir);
    // "-" always means standard input, so a file literally named "-" must be given as "./-".
    const bool fromStdin = file == u"-";
    const QString source = fromStdin ? QStringLiteral("standard input") : file;
    QFile in(file);
    const bool opened
        = fromStdin ? in.open(stdin, QIODevice::ReadOnly) : in.open(QIODevice::ReadOnly);
    if (!opened)
        return fail(source + QStringLiteral(": cannot open: ") + in.errorString());
    // The whole input is held in memory. Running out of memory is caught in main as
    // std::bad_alloc.
    const QByteArray json = in.readAll();

    kv::SectionTree tree;
    kv::LineList lines;
    try {
        // A BankError for malformed JSON or a bad value is reported under the input's name, and
        // nothing has been written yet.
        kv::bank::fromJson(json, tree, lines);
    } catch (const kv::bank::BankError &e) {
        return fail(source + QStringLiteral(": ") + QString::fromStdString(e.what()));
    }
    // A bank the program can't use is refused here, not at the pupil's "Begin".
    if (const QString problem = kv::bankProblem(tree, lines); !problem.isEmpty())
        return fail(source + QStringLiteral(": ") + problem);
    // Reached only after both the JSON and bankProblem checks pass. The stamp taken before reading
    // is what keeps a save that happened meanwhile from being overwritten.
    kv::bank::writeBankWhole(dir, tree, lines, before);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object has to exist before QCoreApplication::arguments can be used. The
    // first argument, the program itself, is then dropped.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    // Help wins wherever it appears, so "import x --help" prints help and imports nothing.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kHelp, stdout);
        std::fputs(kv::bank::kExchangeHelp, stdout);
        return 0;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));

    // Everything after the command is passed on unchanged to the command's handler.
    const QString command = args.takeFirst();
    try {
        if (command == u"export") {
            if (args.size() > 1)
                return usage(QStringLiteral("export takes at most one directory"));
            return exportBank(args.isEmpty() ? kv::bank::defaultDataDirectory() : args[0]);
        }
        if (command == u"import") {
            if (args.isEmpty() || args.size() > 2)
                return usage(QStringLiteral("import takes a file and at most one directory"));
            return importBank(
                args[0], args.size() > 1 ? args[1] : kv::bank::defaultDataDirectory());
        }
        // The exchange commands are tried last. nullopt means the name matched none of them and
        // control falls through to the unknown-command message.
        if (const std::optional<int> status = kv::bank::runExchangeCommand(command, args))
            return *status;
    } catch (const kv::Error &e) {
        return fail(QString::fromStdString(e.what()));
    } catch (const std::bad_alloc &) {
        return fail(QStringLiteral("out of memory"));
    }
    // Reached only when no branch above returned.
    return usage(QStringLiteral("unknown command \"%1\"").arg(command));
}
