/*
 * Declares the Platform the program itself uses. The idle inhibitor and the X11 lock-down are only
 * forward-declared and held by unique_ptr, so this header pulls in neither; the destructor is
 * defined out of line, where both types are complete.
 */
#pragma once

#include "platform/platform.h"

#include <memory>

namespace kv {

class IdleInhibitor;
class X11LockDown;

class RealPlatform : public Platform
{
public:
    RealPlatform();
    ~RealPlatform() override;

    void messageBox(const QString &caption, const QString &text, Icon icon) override;
    using Platform::ask;
    // Overriding this overload would hide the two-argument ask; the using-declaration keeps it
    // visible.
    Answer ask(const QString &caption, const QString &text, const Choice &choice) override;
    int execModal(QDialog &dialog) override;
    void beep() override;
    QPixmap grabScreen() override;
    void setScreenSaverRunning(bool running) override;
    bool lockDownAvailable(QString *why) const override;
    void startLockDown(QWidget *cover) override;
    void setPointerHeld(bool held) override;
    void endLockDown() override;
    bool lockDownActive() const override;
    QList<LockDownNote> lockDownNotes() const override;
    void showHelp(const QString &topic) override;
    void terminate(int exitCode) override;
    bool terminating() const override { return m_terminating; }

private:
    bool m_terminating = false;
    // Null whenever no screen-saver hold is wanted.
    std::unique_ptr<IdleInhibitor> m_inhibitor;
    // Null until the first lock-down start, then kept.
    std::unique_ptr<X11LockDown> m_lockDown;
};

} // namespace kv
