#pragma once

#include "platform/clipplayer.h"

#include <QWidget>

namespace kv {

// The companion: a small tool window, always on top, that plays segments of its clip.
// The clip is opened when the window is created and stays open while it lives; hiding
// the window never closes it.
class THelpL : public QWidget
{
    Q_OBJECT

public:
    // Opens the clip at `clipPath`; throws kv::Error with the reason when it cannot.
    explicit THelpL(const QString &clipPath = findCompanionClip(), QWidget *parent = nullptr);

    void FormCreate();
    void FormShow();

    // The idle blink, and the four scenes that go with the long-question remarks.
    void Morg();
    void HWAQ();
    void HIWBM();
    void HLCI();
    void HTired();

    ClipPlayer Player;
    QWidget *Animate1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void playSegment(int first, int last);
};

} // namespace kv
