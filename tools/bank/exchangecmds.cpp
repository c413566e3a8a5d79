// The bank tool's commands for questions in and out: GIFT, Aiken and CSV files.

#include "exchangecmds.h"

#include "bankjson.h"

#include "exchange/aiken.h"
#include "exchange/bankio.h"
#include "exchange/csv.h"
#include "exchange/gift.h"
#include "exchange/importer.h"
#include "store/diskfile.h"
#include "store/number.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace kv::bank {

// Printed by main straight after its own usage text whenever --help or -h appears anywhere in the
// arguments. The option names written here must match the ones parse accepts.
const char *const kExchangeHelp = R"(
  korvanelith-bank import-gift|import-aiken|import-csv FILE --into "Subject/Section"
                   [--replace-unknown] [--encoding utf-8|windows-1251|koi8-r] [DIR]
  korvanelith-bank export-gift|export-aiken|export-csv [--section "Subject/Section"] [DIR]

import-*  appends the multiple-choice questions of FILE (one right answer, three wrong)
          to the section named by --into, a path of names from its subject; the bank
          is written as "import" writes it. GIFT files with $CATEGORY: lines may leave
          --into out: each question then goes to the subject and sections its category
          names, made when missing. The text may be UTF-8 (with or without a byte order
          mark), Windows-1251 or KOI8-R, as --encoding says or else as guessed (UTF-8
          with a few bad bytes is read as UTF-8, and the lines with them are named).
          Every other question is skipped, and standard error
          tells how many were imported and, for each skipped one, its line and the
          reason. A question holding a character that Windows-1251 lacks is skipped
          unless --replace-unknown puts "?" in its place.
export-*  prints the questions of the section named by --section (with its
          sub-sections), or of the whole bank, on standard output: GIFT with a
          $CATEGORY: line per section, Aiken, or CSV (UTF-8 with a byte order mark,
          ";" between the question, the right answer and three wrong answers).
)";

namespace {

// Every character below 0x20, including CR, LF and tab, becomes a space. A file name, section path
// or library message inside the text therefore cannot break the single stderr line. The function
// always returns 1, so callers can return it as the exit status.
int fail(QString message)
{
    for (QChar &c : message) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    std::fprintf(stderr, "korvanelith-bank: %s\n", message.toUtf8().constData());
    return 1;
}

// hasPath tells "option not given" apart from an empty value such as --into "". The positional
// arguments keep their order: the file first for import, the directory last.
struct Parsed
{
    QStringList positional;
    QString path;
    bool hasPath = false;
    bool replaceUnknown = false;
    // Stays empty unless --encoding was given, so the ImportOptions built from it then carry no
    // encoding.
    std::optional<exchange::Encoding> encoding;
};

// Options may stand anywhere; "--into X" / "--section X" take the next argument.
std::optional<Parsed> parse(QStringList args, const QString &pathOption, bool replaceAllowed,
    QString &problem)
{
    // Arguments are consumed from the front. The path option always takes the very next argument,
    // even one starting with "--". So `--into --x` sets the path to "--x" instead of reporting an
    // unknown option.
    Parsed p;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == pathOption) {
            // A second occurrence of the path option is refused, and so is a path option as the
            // last argument with no value after it.
            if (args.isEmpty() || p.hasPath) {
                problem = p.hasPath ? pathOption + QStringLiteral(" given twice")
                                    : pathOption + QStringLiteral(" needs a path such as \"Subject/Section\"");
                return std::nullopt;
            }
            p.path = args.takeFirst();
            p.hasPath = true;
        } else if (replaceAllowed && a == u"--replace-unknown") {
            p.replaceUnknown = true;
        } else if (replaceAllowed && a == u"--encoding") {
            // A missing value becomes an empty string, which matches no name and so gets the same
            // message as a wrong one. Names are lowercased first, so "UTF-8" and "CP1251" are
            // accepted.
            const QString name = args.isEmpty() ? QString() : args.takeFirst().toLower();
            if (name == u"utf-8" || name == u"utf8") {
                p.encoding = exchange::Encoding::Utf8;
            } else if (name == u"windows-1251" || name == u"cp1251") {
                p.encoding = exchange::Encoding::Windows1251;
            } else if (name == u"koi8-r" || name == u"koi8r") {
                p.encoding = exchange::Encoding::Koi8R;
            } else {
                problem = QStringLiteral("--encoding takes utf-8, windows-1251 or koi8-r");
                return std::nullopt;
            }
        } else if (a.startsWith(u"--")) {
            problem = QStringLiteral("unknown option \"%1\"").arg(a);
            return std::nullopt;
        } else {
            p.positional << a;
        }
    }
    return p;
}

// The steps run in this order: parse, check the argument counts, open the file, read the bank,
// check its settings lines, find the target section, import the text, place the questions, write.
// Every failure before the final write returns without touching the bank files.
int importQuestions(exchange::Format format, const QString &command, const QStringList &args)
{
    QString problem;
    const std::optional<Parsed> p = parse(args, QStringLiteral("--into"), true, problem);
    if (!p)
        return fail(problem + QStringLiteral(" (see korvanelith-bank --help)"));
    // One positional argument means just the file, and the bank is read from the default
    // directory. Two means the file and then the directory.
    if (p->positional.isEmpty() || p->positional.size() > 2)
        return fail(command + QStringLiteral(" takes a file and at most one directory (see korvanelith-bank --help)"));
    // Only GIFT may leave out --into, since only GIFT carries $CATEGORY: lines. Even then, the
    // check after importText still fails a file that has none.
    if (!p->hasPath && format != exchange::Format::Gift)
        return fail(command + QStringLiteral(" needs --into \"Subject/Section\""));
    const QString file = p->positional[0];
    const QString dir = p->positional.size() > 1 ? p->positional[1] : defaultDataDirectory();

    // Only a regular file: a FIFO would keep the tool waiting.
    QString why;
    diskfile::Fd fd = diskfile::openRegularForReading(file, &why);
    if (!fd.isOpen())
        return fail(file + QStringLiteral(": cannot open: ") + why);
    QFile source;
    // The descriptor is handed to QFile with AutoCloseHandle, so QFile closes it when source is
    // destroyed.
    if (!source.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return fail(file + QStringLiteral(": cannot open: ") + source.errorString());

    SectionTree tree;
    LineList lines;
    // The stamp is kept for writeBankWhole. The help says a save made by another program after
    // this read is not overwritten.
    const BankStamp read = readBank(dir, tree, lines);
    // The questions go in before the store's settings lines: a store without them, or with a
    // broken id counter, is damaged, and it is the bank's file that the message names.
    const QString storeFile = QDir::toNativeSeparators(storePathIn(dir));
    // Fewer than three lines cannot hold the three settings lines: question count, exam time and
    // id counter.
    if (lines.count() < 3)
        return fail(
            storeFile + QStringLiteral(": damaged: the settings lines at its end are missing"));
    try {
        // The converted value is discarded. The call only proves that the last line is a number,
        // and a bad one throws ConvertError.
        toInteger(lines.at(lines.count() - 1));
    } catch (const ConvertError &e) {
        return fail(storeFile + QStringLiteral(": damaged: its last line, the id counter: ")
            + QString::fromUtf8(e.what()));
    }

    // Left null when --into is absent, which tells placeInBank to follow the $CATEGORY: lines
    // instead.
    SectionNode *into = nullptr;
    if (p->hasPath) {
        into = exchange::findPath(tree, exchange::splitPath(p->path));
        // An unknown --into path is refused before the file is read, so --into never creates a
        // section.
        if (!into)
            return fail(QStringLiteral("no section \"%1\" in the bank in %2").arg(p->path, dir));
    }

    exchange::ImportOptions options;
    options.replaceUnknown = p->replaceUnknown;
    options.encoding = p->encoding;
    const exchange::ImportResult result = exchange::importText(source, format, options);
    // hasCategories is known only after the whole text has been read, so this check has to come
    // after importText.
    if (!into && !result.hasCategories)
        return fail(file + QStringLiteral(": no $CATEGORY: lines; name a section with --into"));

    // This is a copy, because result is const and placeInBank adds its own entries to the report
    // through the pointer.
    exchange::ImportReport report = result.report;
    try {
        // An Error thrown while placing the questions returns before writeBankWhole, so the bank
        // files stay as they were.
        exchange::placeInBank(tree, lines, result.questions, into, &report);
    } catch (const Error &e) {
        return fail(file + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    // When every question was skipped, nothing is written, yet the report is still printed and the
    // exit status is 0.
    if (!result.questions.empty())
        writeBankWhole(dir, tree, lines, read);
    // The report goes to standard error, so standard output stays empty for import commands.
    std::fprintf(stderr, "%s\n", report.englishText().toUtf8().constData());
    return 0;
}

// The bank is only read here. The stamp from readBank is ignored because nothing is written back.
int exportQuestions(exchange::Format format, const QString &command, const QStringList &args)
{
    QString problem;
    const std::optional<Parsed> p = parse(args, QStringLiteral("--section"), false, problem);
    if (!p)
        return fail(problem + QStringLiteral(" (see korvanelith-bank --help)"));
    if (p->positional.size() > 1)
        return fail(command + QStringLiteral(" takes at most one directory (see korvanelith-bank --help)"));
    const QString dir = p->positional.isEmpty() ? defaultDataDirectory() : p->positional[0];

    SectionTree tree;
    LineList lines;
    readBank(dir, tree, lines);
    // Stays null without --section, which makes exportSections take the whole bank.
    const SectionNode *top = nullptr;
    if (p->hasPath) {
        top = exchange::findPath(tree, exchange::splitPath(p->path));
        if (!top)
            return fail(QStringLiteral("no section \"%1\" in the bank in %2").arg(p->path, dir));
    }
    const std::vector<exchange::ExportSection> sections = exchange::exportSections(tree, lines, top);
    QByteArray bytes;
    switch (format) {
    case exchange::Format::Gift:
        bytes = exchange::writeGift(sections);
        break;
    case exchange::Format::Aiken:
        bytes = exchange::writeAiken(sections);
        break;
    case exchange::Format::Csv:
        bytes = exchange::writeCsv(sections);
        break;
    }
    // Writing through QFile on stdout means a short write or a failed flush is reported with
    // status 1, instead of leaving truncated output unnoticed.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
        return fail(QStringLiteral("standard output: write error"));
    return 0;
}

} // namespace

// Command names are built by putting "import-" or "export-" in front of each format name, and the
// comparison is exact and case-sensitive. args arrives without the command, which main has already
// taken off. An unmatched name returns nullopt so that main can report it as unknown.
std::optional<int> runExchangeCommand(const QString &command, QStringList args)
{
    static const QList<std::pair<QString, exchange::Format>> formats {
        { QStringLiteral("gift"), exchange::Format::Gift },
        { QStringLiteral("aiken"), exchange::Format::Aiken },
        { QStringLiteral("csv"), exchange::Format::Csv },
    };
    for (const auto &[name, format] : formats) {
        if (command == QStringLiteral("import-") + name)
            return importQuestions(format, command, args);
        if (command == QStringLiteral("export-") + name)
            return exportQuestions(format, command, args);
    }
    return std::nullopt;
}

} // namespace kv::bank
