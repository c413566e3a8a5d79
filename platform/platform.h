#pragma once

#include <QDateTime>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace kv {

// A time the exam's lock-down failed to hold: when it began (UTC), how long it lasted (up to
// now while it lasts), and what went.
struct LockDownNote
{
    QDateTime at;
    double seconds = 0;
    QString what;
};

// What the windows ask of the system. The program installs the real implementation;
// tests install a recording fake (platform/fakeplatform.h) so that no test waits on a
// dialog or ends the process.
class Platform
{
public:
    enum class Icon { None, Information, Warning, Error, Question };
    enum class Answer { Yes, No, Cancel };
    enum class Buttons { YesNoCancel, YesNo };
    // The buttons a question offers and the one that Enter presses. With "Да" and "Нет"
    // only, Esc is "Нет".
    struct Choice
    {
        Buttons buttons = Buttons::YesNoCancel;
        Answer defaultButton = Answer::Yes;
    };

    virtual ~Platform() = default;

    // The folder that holds the bank's two files; not created here.
    virtual QString dataDirectory() const;

    // A modal message box with one OK button.
    virtual void messageBox(const QString &caption, const QString &text, Icon icon) = 0;
    // A modal question with the buttons "Да", "Нет" and "Отмена" (Esc is "Отмена"), "Да"
    // the default.
    Answer ask(const QString &caption, const QString &text) { return ask(caption, text, {}); }
    virtual Answer ask(const QString &caption, const QString &text, const Choice &choice) = 0;
    // Runs a dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int execModal(QDialog &dialog) = 0;
    virtual void beep() = 0;
    // A picture of the whole desktop.
    virtual QPixmap grabScreen() = 0;
    // The system-wide lock-down flag, set while the exam's lock-down screen exists: the
    // screen saver and idle actions are held off.
    virtual void setScreenSaverRunning(bool running) = 0;

    // The exam's lock-down. False, with the reason, where this system cannot hold it.
    virtual bool lockDownAvailable(QString *why = nullptr) const = 0;
    // Takes the keyboard and the pointer for the program, on `cover`, the window that covers
    // the desktop; they are taken back after pop-ups and checked every half second. Starts
    // a fresh list of notes.
    virtual void startLockDown(QWidget *cover) = 0;
    // The pointer may be let go while the lock-down holds, so that a framed window can be
    // moved and closed.
    virtual void setPointerHeld(bool held) = 0;
    // Gives everything back; does nothing when no lock-down holds.
    virtual void endLockDown() = 0;
    virtual bool lockDownActive() const = 0;
    // Each time the lock-down failed to hold (a grab that could not be taken back, the focus
    // gone to another program, a window taken off the screen); kept until the next start.
    virtual QList<LockDownNote> lockDownNotes() const = 0;
    // Opens the help at a topic.
    virtual void showHelp(const QString &topic) = 0;

    // Orderly termination: the event loop ends and the windows go; nothing is saved.
    // The caller returns at once and does nothing further.
    virtual void terminate(int exitCode = 0) = 0;
    virtual bool terminating() const = 0;

    static Platform &instance();
    // Installs `platform` (not owned) as the one instance; null restores the real one.
    static void install(Platform *platform);
};

inline Platform &platform()
{
    return Platform::instance();
}

} // namespace kv
