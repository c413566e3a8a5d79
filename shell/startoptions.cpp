/*
 * Turns the command line into a StartOptions result and prints help, version or an error through
 * finish, and runs a sample bank from a private temporary copy. SampleBank::open copies the two
 * bank files, keeps their bytes and points KORVANELITH_DATA_DIR at the copy, then watches the
 * folder and files. Each later change is compared with the kept bytes, and the teacher is warned
 * once that saved changes are not kept.
 */
#include "shell/startoptions.h"

#include "platform/installpaths.h"
#include "platform/platform.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace kv {

namespace {

// Shared by the help text and every error message built by failed.
const QString usageLine
    = QStringLiteral("Usage: korvanelith [--sample game|control] [--help] [--version]\n");

const QString helpText = usageLine + QStringLiteral(R"(
Korvanelith: timed control works and a prize-ladder quiz game on a teacher's question bank.

  --sample game|control  run on the installed sample bank of the game or of the
                         control work (editor password "учитель"); what the
                         editor saves there is not kept
  --help                 show this help and exit
  --version              show the version and exit

The bank is the two files qovrad.dat and qovraz.dat in $KORVANELITH_DATA_DIR when
set, else in $XDG_DATA_HOME/korvanelith (normally ~/.local/share/korvanelith).
Qt's own options (-platform, -display, -style, ...) are passed on to Qt.
Exit status: 0 when the program ends, 1 when it cannot start (no display, for
instance), 2 for a bad command line. F1 in the main window opens the help.
Licence: GPL-3.0-or-later. See korvanelith(1).
)");

// Qt's generic options, which Qt takes out of the command line itself; the first group
// takes a value.
const QStringList qtOptionsWithValue
    = QStringLiteral("platform platformpluginpath platformtheme plugin qwindowgeometry "
                     "qwindowicon qwindowtitle session display geometry style stylesheet")
          .split(u' ');
// These take no value, so they are skipped on their own.
const QStringList qtFlags = QStringLiteral("reverse widgetcount nograb dograb sync").split(u' ');

// Status 2 means a bad command line, so finish sends the problem and the usage line to standard
// error.
StartOptions failed(const QString &problem)
{
    StartOptions options;
    options.exitStatus = 2;
    options.output = QStringLiteral("korvanelith: ") + problem + QLatin1Char('\n') + usageLine;
    return options;
}

} // namespace

// Arguments are read in order, and the first --help or --version ends the parse at once: "--sample
// game --help" gives the help, but "--bogus --help" fails on "--bogus" first.
StartOptions StartOptions::parse(const QStringList &arguments)
{
    StartOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == u"--help" || arg == u"-h") {
            options.exitStatus = 0;
            options.output = helpText;
            return options;
        }
        if (arg == u"--version") {
            options.exitStatus = 0;
            options.output = QStringLiteral(
                "korvanelith " KV_VERSION "\n"
                "License GPL-3.0-or-later: GNU GPL version 3 or later "
                "<https://www.gnu.org/licenses/gpl.html>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n");
            return options;
        }
        // Both "--sample game" and "--sample=game" are taken; a missing or unknown name fails with
        // status 2.
        if (arg == u"--sample" || arg.startsWith(u"--sample=")) {
            QString name;
            if (arg == u"--sample") {
                if (i + 1 == arguments.size())
                    return failed(QStringLiteral("--sample needs game or control"));
                name = arguments.at(++i);
            } else {
                // Nine characters is the length of "--sample=".
                name = arg.mid(9);
            }
            if (name != u"game" && name != u"control")
                return failed(QStringLiteral("unknown sample \"%1\" (game or control)").arg(name));
            // A later --sample replaces an earlier one.
            options.sample = name;
            continue;
        }
        // A plain word or a lone "-" is never an option, so it is refused.
        if (!arg.startsWith(u'-') || arg == u"-")
            return failed(QStringLiteral("unexpected argument \"%1\"").arg(arg));
        // Qt takes both -name and --name, and -name=value for a few.
        const QString bare = arg.mid(arg.startsWith(u"--") ? 2 : 1).section(u'=', 0, 0);
        // For example, "--style=fusion" reduces to "style" with an "=", so it is skipped in one
        // piece; "-reverse" is a flag.
        if (qtFlags.contains(bare) || (qtOptionsWithValue.contains(bare) && arg.contains(u'=')))
            continue;
        // A value option without "=", such as "-style fusion", also skips the next argument.
        if (qtOptionsWithValue.contains(bare)) {
            if (i + 1 == arguments.size())
                return failed(QStringLiteral("%1 needs a value").arg(arg));
            ++i;
            continue;
        }
        return failed(QStringLiteral("unknown option \"%1\"").arg(arg));
    }
    return options;
}

// argv[0], the program's name, is left out; the rest is decoded as local 8-bit text.
StartOptions StartOptions::parse(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
}

int StartOptions::finish() const
{
    // Help and version go to standard output, and problems go to standard error.
    std::fputs(output.toLocal8Bit().constData(), exitStatus == 0 ? stdout : stderr);
    return exitStatus;
}

// Saving can rewrite a file or replace it in the folder, so both kinds of signal lead to the same
// check.
SampleBank::SampleBank()
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SampleBank::bankChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SampleBank::bankChanged);
}

SampleBank::~SampleBank() = default;

QString SampleBank::find(const QString &name)
{
    return findSharedFile(QStringLiteral("samples/") + name);
}

bool SampleBank::open(const QString &name, const QString &folder)
{
    // An empty folder means the installed sample that find locates.
    const QString source = folder.isEmpty() ? find(name) : folder;
    auto complain = [&](const QString &problem) {
        std::fprintf(
            stderr, "korvanelith: sample bank \"%s\": %s\n", qPrintable(name), qPrintable(problem));
        return false;
    };
    if (source.isEmpty())
        return complain(
            QStringLiteral("not installed (share/korvanelith/samples/%1 beside the program)")
                .arg(name));

    // QTemporaryDir fills in the XXXXXX part and removes the folder when it is destroyed, so the
    // copy lasts only as long as m_dir.
    m_dir = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("korvanelith-sample-XXXXXX")));
    if (!m_dir->isValid())
        return complain(QStringLiteral("cannot make a temporary folder: ") + m_dir->errorString());

    // The bytes read are kept so that bankChanged can tell a real edit from a mere touch.
    QByteArray *copies[] = { &m_store, &m_tree };
    const QString sources[] = { storePathIn(source), treePathIn(source) };
    const QString targets[] = { storePathIn(m_dir->path()), treePathIn(m_dir->path()) };
    for (int i = 0; i < 2; ++i) {
        QFile in(sources[i]);
        if (!in.open(QIODevice::ReadOnly))
            return complain(sources[i] + QStringLiteral(": ") + in.errorString());
        *copies[i] = in.readAll();
        QFile out(targets[i]);
        // A short write counts as a failure, like a failed open or flush.
        if (!out.open(QIODevice::WriteOnly) || out.write(*copies[i]) != copies[i]->size()
            || !out.flush())
            return complain(targets[i] + QStringLiteral(": ") + out.errorString());
    }
    // The data directory is redirected only after both files are copied, so a failed open leaves
    // it unchanged.
    qputenv("KORVANELITH_DATA_DIR", QFile::encodeName(m_dir->path()));
    // Watching the folder as well catches a save that replaces a file, not only one that rewrites
    // it.
    m_watcher.addPath(m_dir->path());
    m_watcher.addPaths({ targets[0], targets[1] });
    return true;
}

QString SampleBank::directory() const
{
    return m_dir ? m_dir->path() : QString();
}

void SampleBank::bankChanged()
{
    // Nothing is done before open succeeds or after the warning has been given once.
    if (m_told || !m_dir)
        return;
    // An unreadable file reads as empty, which counts as a change unless the copy itself was
    // empty.
    auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    if (contents(storePathIn(m_dir->path())) == m_store
        && contents(treePathIn(m_dir->path())) == m_tree)
        return;
    // The flag is set before the message so that no later change shows the message again.
    m_told = true;
    platform().messageBox(QStringLiteral("Внимание"),
        QStringLiteral("Открыт пример банка вопросов. Изменения записаны во временную копию "
                       "и пропадут при выходе из программы; установленный пример и ваш "
                       "собственный банк не изменились."),
        Platform::Icon::Information);
}

} // namespace kv
