#pragma once

#include "platform/platform.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

namespace kv {

// The platform for tests: message boxes are recorded, modal dialogs are answered from a
// script, beeps counted, the screen made up and termination recorded instead of exiting.
class FakePlatform : public Platform
{
public:
    struct Message
    {
        QString caption;
        QString text;
        Icon icon;
        bool duringLockDown = false;
        Choice choice = {}; // for questions: the buttons offered and the default one
    };

    FakePlatform() { Platform::install(this); }
    ~FakePlatform() override { Platform::install(nullptr); }

    QString dataDirectory() const override { return m_dataDirectory; }
    void setDataDirectory(const QString &dir) { m_dataDirectory = dir; }

    void messageBox(const QString &caption, const QString &text, Icon icon) override
    {
        messages.push_back({caption, text, icon, lockDown});
    }
    using Platform::ask;
    // Each question takes the next scripted answer; without one it is Esc ("Отмена", or
    // "Нет" where there is no "Отмена").
    Answer ask(const QString &caption, const QString &text, const Choice &choice) override
    {
        questions.push_back({caption, text, Icon::Question, lockDown, choice});
        if (answers.empty())
            return choice.buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Each modal run takes the next answer: a function that may act on the dialog (fill
    // in a field) and returns the result. Without a script the dialog is rejected.
    int execModal(QDialog &dialog) override
    {
        ++modalRuns;
        if (modalAnswers.empty())
            return 0;
        auto answer = std::move(modalAnswers.front());
        modalAnswers.pop_front();
        return answer(dialog);
    }
    void beep() override { ++beeps; }
    QPixmap grabScreen() override
    {
        QPixmap p(screenSize);
        p.fill(Qt::darkCyan);
        return p;
    }
    void setScreenSaverRunning(bool running) override { screenSaverRunning = running; }
    bool lockDownAvailable(QString *why) const override
    {
        if (why && !lockDownPossible)
            *why = QStringLiteral("no lock-down here");
        return lockDownPossible;
    }
    void startLockDown(QWidget *cover) override
    {
        ++lockDownStarts;
        lockDownCover = cover;
        lockDown = pointerHeld = true;
        notes.clear();
    }
    void setPointerHeld(bool held) override { pointerHeld = lockDown && held; }
    void endLockDown() override
    {
        lockDown = pointerHeld = false;
        lockDownCover = nullptr;
    }
    bool lockDownActive() const override { return lockDown; }
    QList<LockDownNote> lockDownNotes() const override { return notes; }
    void showHelp(const QString &topic) override { helpTopics << topic; }
    void terminate(int exitCode) override
    {
        ++terminations;
        lastExitCode = exitCode;
    }
    bool terminating() const override { return terminations > 0; }

    QList<Message> messages;
    QList<Message> questions;
    std::deque<Answer> answers;
    std::deque<std::function<int(QDialog &)>> modalAnswers;
    int modalRuns = 0;
    int beeps = 0;
    bool screenSaverRunning = false;
    bool lockDownPossible = true;
    bool lockDown = false;
    bool pointerHeld = false;
    int lockDownStarts = 0;
    QWidget *lockDownCover = nullptr;
    QList<LockDownNote> notes;
    QStringList helpTopics;
    int terminations = 0;
    int lastExitCode = -1;
    QSize screenSize{800, 600};

private:
    QString m_dataDirectory;
};

} // namespace kv
