#pragma once

#include "platform/clipdecoder.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

// Where the companion's clip is: "video/Helper.avi" under the current directory, else the
// copy installed beside the executable or under <prefix>/share/korvanelith, else, for a
// program run from the build tree, the build's copy. When none exists the relative name is
// returned, so that opening it fails with a clear message.
QString findCompanionClip();
// The same lookup with the two directories given (for tests).
QString findCompanionClip(const QString &currentDir, const QString &applicationDir);

// The companion's media player and its drawing surface in one: a clip is decoded once at
// open, then its frames are shown on the surface widget from a timer at the clip's rate.
// Positions are frame numbers counted from 1, as the companion's segment table uses them.
// Commands (play, setPosition, back, stop) act at once; a play runs from the timer
// (`tick()`), unless wait was set, in which case it is played through before play()
// returns.
class ClipPlayer : public QObject
{
    Q_OBJECT

public:
    enum class Mode { NotReady, Stopped, Playing };

    explicit ClipPlayer(QObject *parent = nullptr);
    ~ClipPlayer() override;

    // Decodes every frame of the file and shows frame 1. Throws kv::Error on failure and
    // then keeps the clip it had.
    void open(const QString &path);
    // Opens as open() does, but decodes on a second thread, starting `delayMs` from now:
    // only the file's kind is checked before it returns (throwing as open() would, and
    // keeping the clip the player had). The frames arrive through the event loop; a command
    // that needs them before then waits for them, and a clip that fails to decode throws
    // there.
    void openInBackground(const QString &path, int delayMs = 0);
    // True until the frames have arrived; waitForFrames() takes them at once.
    bool decoding() const { return m_pending.valid() || m_decodeStart.isActive(); }
    void waitForFrames();
    void close();
    bool isOpen() const { return !m_frames.empty() || decoding(); }
    QString fileName() const { return m_fileName; }

    // The widget the frames are drawn on (not owned); any widget will do, the player
    // paints over it. Null draws nowhere.
    void setDisplay(QWidget *surface);
    QWidget *display() const { return m_display; }

    int frameCount() const { return int(m_frames.size()); }
    double frameRate() const { return m_frameRate; }
    QSize frameSize() const;
    // Frame `position` (1 .. frameCount()); a null image when out of range.
    QImage frame(int position) const;
    // What the surface shows now.
    QImage currentFrame() const { return frame(m_position); }

    // First and last frame of the next play only; unset, a play runs from the current
    // position to the end of the clip. Values are kept within the clip.
    int startPos() const;
    void setStartPos(int position);
    int endPos() const;
    void setEndPos(int position);

    void play();
    void stop();

    int position() const { return m_position; }
    // Shows that frame; a play under way stops.
    void setPosition(int position);

    // The step size for back().
    int frames() const { return m_step; }
    void setFrames(int count);
    // Steps back by frames(); a play under way stops.
    void back();

    Mode mode() const;

    // When set, the next command returns only when it is done (a play then completes
    // before play() returns); the flag applies to that one command.
    bool wait() const { return m_wait; }
    void setWait(bool wait) { m_wait = wait; }

    // The play timer and its handler: each tick shows the next frame of the play, and the
    // tick after its last frame ends the play.
    QTimer &timer() { return m_timer; }
    void tick();

signals:
    // A play has reached its end frame and stopped.
    void notify();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adopt(DecodedClip clip, const QString &path);
    void startDecoding();
    void adoptPending();
    void cancelPending();
    int clamp(int position) const;
    void show(int position);
    void finishPlay();
    bool takeWait();

    std::vector<QImage> m_frames;
    std::future<DecodedClip> m_pending;
    std::shared_ptr<std::atomic<bool>> m_cancelPending;
    QString m_pendingName;
    QTimer m_decodeStart;
    double m_frameRate = 0;
    QString m_fileName;
    QPointer<QWidget> m_display;
    QTimer m_timer;

    int m_position = 0;
    std::optional<int> m_startPos;
    std::optional<int> m_endPos;
    int m_playEnd = 0;
    int m_step = 1;
    bool m_playing = false;
    bool m_wait = false;
};

} // namespace kv
