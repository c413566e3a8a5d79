#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace kv {

// What the command line asks of the program. Qt's own options (-platform, -display,
// -style, ...) are left in place for Qt.
struct StartOptions
{
    QString sample; // "game" or "control": run on that sample bank
    int exitStatus = -1; // 0 or more: end at once with this status, once `output` is printed
    QString output; // the help or the version (standard output), or the problem (standard error)

    // `arguments` without the program's name.
    static StartOptions parse(const QStringList &arguments);
    static StartOptions parse(int argc, char **argv);

    bool endsAtOnce() const { return exitStatus >= 0; }
    // Prints `output` where it belongs and returns the exit status.
    int finish() const;
};

// A run on one of the installed sample banks. The program works on a private copy in a
// temporary folder that goes when the run ends, so a teacher may try the editor, but what
// is saved reaches neither the installed sample nor the user's own bank.
class SampleBank : public QObject
{
    Q_OBJECT

public:
    SampleBank();
    ~SampleBank() override;

    // The installed folder of the sample `name`; empty when it is not there.
    static QString find(const QString &name);

    // Copies the bank in `folder` (the sample's own when empty) and points the data
    // directory at the copy. On failure tells why on standard error and returns false.
    bool open(const QString &name, const QString &folder = {});
    QString directory() const;

    // A file of the copy has changed (the editor saved): tells the teacher, once, that
    // nothing of it is kept.
    void bankChanged();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QFileSystemWatcher m_watcher;
    QByteArray m_store;
    QByteArray m_tree;
    bool m_told = false;
};

} // namespace kv
