#include "journal/livewatch.h"

#include <optional>
#include <utility>

namespace kv {

LiveWatch::LiveWatch(
    ServerSittingRunner *runner, pq::ConnectOptions options, QObject *parent, int heartbeatMs)
    : QObject(parent)
    , m_runner(runner)
    , m_ears(std::move(options), this)
{
    connect(&m_ears, &LiveListener::notified, this, [this](const QStringList &payloads) {
        ask(false, QSet<QString>(payloads.begin(), payloads.end()));
    });
    // Whatever was sent while the connection was down is lost: read again.
    connect(&m_ears, &LiveListener::connected, this, [this](bool) { askNow(); });
    connect(&m_beat, &QTimer::timeout, this, &LiveWatch::askNow);
    m_beat.start(heartbeatMs);
}

LiveWatch::~LiveWatch() = default;

void LiveWatch::askNow()
{
    ask(true, {});
}

void LiveWatch::ask(bool all, const QSet<QString> &named)
{
    if (m_ended || !m_runner)
        return;
    if (m_asking) {
        // One status() at a time: what comes meanwhile is asked once after it.
        m_moreAll = m_moreAll || all;
        m_moreNamed.unite(named);
        return;
    }
    m_asking = true;
    QPointer<LiveWatch> self(this);
    m_runner->run<std::optional<ServerStatus>>(
        [all, named](ServerSitting &s) -> std::optional<ServerStatus> {
            // Notifications for other pupils' sittings cost this server nothing.
            if (!s.hasSitting() || (!all && !named.contains(s.sittingId())))
                return std::nullopt;
            return s.status();
        },
        [self](const StepOutcome<std::optional<ServerStatus>> &o) {
            if (!self)
                return;
            self->m_asking = false;
            // No answer (no link, refused): the next notification or heartbeat asks again.
            if (o.ok() && *o.value) {
                const ServerStatus &status = **o.value;
                if (status.finished) {
                    self->m_ended = true;
                    self->m_beat.stop();
                    emit self->ended();
                    return;
                }
                if (status.secondsLeft)
                    emit self->secondsLeft(*status.secondsLeft);
            }
            if (self->m_moreAll || !self->m_moreNamed.isEmpty()) {
                const bool all = std::exchange(self->m_moreAll, false);
                self->ask(all, std::exchange(self->m_moreNamed, {}));
            }
        });
}

} // namespace kv
