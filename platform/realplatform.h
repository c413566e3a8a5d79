#pragma once

#include "platform/platform.h"

namespace kv {

class RealPlatform : public Platform
{
public:
    void messageBox(const QString &caption, const QString &text, Icon icon) override;
    Answer ask(const QString &caption, const QString &text) override;
    int execModal(QDialog &dialog) override;
    void beep() override;
    QPixmap grabScreen() override;
    void setScreenSaverRunning(bool running) override;
    void showHelp(const QString &topic) override;
    void terminate(int exitCode) override;
    bool terminating() const override { return m_terminating; }

private:
    bool m_terminating = false;
    bool m_screenSaverRunning = false;
};

} // namespace kv
