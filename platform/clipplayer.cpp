/*
 * Shows a clip that has been decoded whole on a widget the player does not own, through an event
 * filter that paints the current frame. The frames come either from open() on the calling thread
 * or from a std::async worker that posts adoptPending() through the event loop when it is done.
 * Each command that needs the frames first calls adoptPending(), which blocks on the worker if it
 * is still running. Playing moves m_position toward m_playEnd, one frame per timer tick, or in a
 * loop when wait was set. cancelPending() must run before a new decode starts and before
 * destruction, since the worker holds this.
 */
#include "platform/clipplayer.h"

#include "platform/cliploader.h"
#include "platform/installpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

const QString clipName = QStringLiteral("video/Helper.avi");

// A clip that states no rate plays at the companion's own.
constexpr double defaultFrameRate = 15.0;

} // namespace

QString findCompanionClip(const QString &currentDir, const QString &applicationDir)
{
    const QStringList candidates = {
        QDir(currentDir).filePath(clipName),
        QDir(applicationDir).filePath(clipName),
        QDir::cleanPath(applicationDir + QStringLiteral("/../share/korvanelith/") + clipName),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    // When no candidate exists, the path under the current directory is returned.
    return candidates.first();
}

QString findCompanionClip()
{
    // Relative to the current directory first, and named so when nothing is found.
    if (QFileInfo(clipName).isFile() || !QCoreApplication::instance())
        return clipName;
    const QString found
        = findCompanionClip(QDir::currentPath(), QCoreApplication::applicationDirPath());
    if (QFileInfo(found).isFile())
        return found;
    // Tools and tests run from the build tree use the clip the build drew.
    const QString built = findSharedFile(clipName);
    // An empty answer from findSharedFile falls back to the relative name.
    return built.isEmpty() ? clipName : built;
}

ClipPlayer::ClipPlayer(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    // At 15 frames a second the interval is 1000 / 15 = 66.7, rounded to 67 ms.
    m_timer.setInterval(int(std::lround(1000.0 / defaultFrameRate)));
    connect(&m_timer, &QTimer::timeout, this, &ClipPlayer::tick);
    m_decodeStart.setSingleShot(true);
    connect(&m_decodeStart, &QTimer::timeout, this, &ClipPlayer::startDecoding);
}

ClipPlayer::~ClipPlayer()
{
    // The destructor waits for any worker before the members go, because the worker uses this.
    cancelPending();
    if (m_display)
        m_display->removeEventFilter(this);
}

void ClipPlayer::open(const QString &path)
{
    // The decode comes first, so if it throws, the current clip and any pending decode stay
    // untouched.
    DecodedClip clip = decodeClip(path);
    cancelPending();
    adopt(std::move(clip), path);
}

void ClipPlayer::openInBackground(const QString &path, int delayMs)
{
    // The check comes before the cancel, so a bad file leaves the earlier decode running.
    checkClipFile(path);
    cancelPending();
    m_pendingName = path;
    if (delayMs > 0)
        m_decodeStart.start(delayMs);
    else
        startDecoding();
}

void ClipPlayer::startDecoding()
{
    m_decodeStart.stop();
    // The path is copied for the worker because m_pendingName may be replaced while it runs.
    const QString path = m_pendingName;
    // The flag is shared, so the worker's copy stays valid after m_cancelPending is reset.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_pending = std::async(std::launch::async, [this, path, cancel]() -> DecodedClip {
        // A cancelled decode posts nothing: cancelPending() drops its result. The queued call runs
        // adoptPending() on the player's thread.
        const auto finished = [&] {
            if (!cancel->load())
                QMetaObject::invokeMethod(this, &ClipPlayer::adoptPending, Qt::QueuedConnection);
        };
        try {
            DecodedClip clip
                = decodeClip(path, { [&] { return cancel->load(std::memory_order_relaxed); } });
            finished();
            return clip;
        } catch (...) {
            finished(); // the failure reaches the event loop with the frames' arrival
            throw;
        }
    });
    m_cancelPending = cancel;
}

void ClipPlayer::waitForFrames()
{
    adoptPending();
}

void ClipPlayer::adoptPending()
{
    // If asked for before the delay is over, the clip is decoded here on the calling thread, and
    // its errors reach the caller.
    if (m_decodeStart.isActive()) {
        // Wanted before its time: decoded here and now.
        m_decodeStart.stop();
        adopt(decodeClip(m_pendingName), m_pendingName);
        return;
    }
    // An invalid future means the frames were already taken, for example when a command took them
    // before the posted call arrived.
    if (!m_pending.valid())
        return;
    // The future is moved out before get(), so decoding() is already false even when get()
    // rethrows the worker's error.
    std::future<DecodedClip> pending = std::move(m_pending);
    m_cancelPending.reset();
    adopt(pending.get(), m_pendingName);
}

void ClipPlayer::cancelPending()
{
    m_decodeStart.stop();
    if (!m_pending.valid())
        return;
    // Waiting for the worker means it no longer touches the player. Its result or exception is
    // then dropped with the future.
    m_cancelPending->store(true);
    m_pending.wait();
    m_pending = {};
    m_cancelPending.reset();
}

void ClipPlayer::adopt(DecodedClip clip, const QString &path)
{
    m_timer.stop();
    m_playing = false;
    m_frames = std::move(clip.frames);
    // A clip that states no rate gets 15. At 25 frames a second the interval is 40 ms, and max
    // keeps it at 1 ms or more.
    m_frameRate = clip.frameRate > 0 ? clip.frameRate : defaultFrameRate;
    m_timer.setInterval(std::max(1, int(std::lround(1000.0 / m_frameRate))));
    m_fileName = path;
    m_startPos.reset();
    m_endPos.reset();
    show(1);
}

void ClipPlayer::close()
{
    cancelPending();
    m_timer.stop();
    m_playing = false;
    m_frames.clear();
    m_frameRate = 0;
    m_fileName.clear();
    m_startPos.reset();
    m_endPos.reset();
    // Position 0 has no frame, so the surface paints itself again.
    show(0);
}

void ClipPlayer::setDisplay(QWidget *surface)
{
    if (m_display == surface)
        return;
    // The old surface is repainted so that it drops the last frame drawn on it.
    if (m_display) {
        m_display->removeEventFilter(this);
        m_display->update();
    }
    m_display = surface;
    if (m_display) {
        m_display->installEventFilter(this);
        m_display->update();
    }
}

QSize ClipPlayer::frameSize() const
{
    return m_frames.empty() ? QSize() : m_frames.front().size();
}

QImage ClipPlayer::frame(int position) const
{
    // Positions count from 1: with 100 frames, 1 to 100 are valid and 0 gives a null image.
    if (position < 1 || position > frameCount())
        return {};
    return m_frames[size_t(position - 1)];
}

int ClipPlayer::clamp(int position) const
{
    // With no frames the upper bound stays 1, so std::clamp gets lo <= hi and any position becomes
    // 1.
    return std::clamp(position, 1, std::max(1, frameCount()));
}

int ClipPlayer::startPos() const
{
    return m_startPos.value_or(m_position);
}

void ClipPlayer::setStartPos(int position)
{
    // The pending frames are taken first so that the clamp uses the new clip's frame count, not
    // the old one's.
    adoptPending();
    m_startPos = clamp(position);
}

int ClipPlayer::endPos() const
{
    return m_endPos.value_or(frameCount());
}

void ClipPlayer::setEndPos(int position)
{
    adoptPending();
    m_endPos = clamp(position);
}

bool ClipPlayer::takeWait()
{
    const bool wait = m_wait;
    m_wait = false;
    return wait;
}

void ClipPlayer::play()
{
    adoptPending();
    const bool wait = takeWait();
    // The marks are read and then cleared even when nothing is open: they apply to a single play
    // request.
    const int from = startPos();
    const int to = endPos();
    m_startPos.reset();
    m_endPos.reset();
    if (!isOpen())
        return;

    // An end before the start plays backwards; from 10 to 4, tick() steps by -1.
    m_playEnd = to;
    m_playing = true;
    show(from);
    if (wait) {
        // Played through at once: the caller goes on with the end frame on show.
        while (m_playing)
            tick();
        return;
    }
    m_timer.start();
}

void ClipPlayer::stop()
{
    // Stopping also uses up a pending wait flag.
    takeWait();
    m_playing = false;
    m_timer.stop();
}

void ClipPlayer::setPosition(int position)
{
    adoptPending();
    stop();
    if (isOpen())
        show(clamp(position));
}

void ClipPlayer::setFrames(int count)
{
    m_step = std::max(1, count);
}

void ClipPlayer::back()
{
    adoptPending();
    stop();
    if (isOpen())
        show(clamp(m_position - m_step));
}

ClipPlayer::Mode ClipPlayer::mode() const
{
    // Still decoding, nothing can be playing yet.
    if (decoding())
        return Mode::Stopped;
    if (!isOpen())
        return Mode::NotReady;
    return m_playing ? Mode::Playing : Mode::Stopped;
}

void ClipPlayer::tick()
{
    // Handles a timeout that arrives after the play ended.
    if (!m_playing) {
        m_timer.stop();
        return;
    }
    // Each frame stays on show for one period, the last one too.
    if (m_position == m_playEnd) {
        finishPlay();
        return;
    }
    show(m_position < m_playEnd ? m_position + 1 : m_position - 1);
}

void ClipPlayer::finishPlay()
{
    m_playing = false;
    m_timer.stop();
    // The state is cleared before the signal, so a handler may start another play.
    emit notify();
}

void ClipPlayer::show(int position)
{
    m_position = position;
    // m_display is a QPointer, so a surface that has been deleted is skipped.
    if (m_display)
        m_display->update();
}

bool ClipPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_display && event->type() == QEvent::Paint) {
        const QImage image = currentFrame();
        if (image.isNull())
            return false;
        QPainter painter(m_display);
        const QRect area = m_display->rect();
        // The frame is centred: a 200-pixel-wide frame in a 320-pixel area starts at x = 60. A
        // frame larger than the area gets a negative offset and is cropped evenly on both sides.
        const QPoint at((area.width() - image.width()) / 2, (area.height() - image.height()) / 2);
        painter.drawImage(at, image);
        // Returning true skips the widget's own painting. A null frame returns false, so the
        // widget paints itself.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv
