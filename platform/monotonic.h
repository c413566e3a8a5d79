#pragma once

#include <QElapsedTimer>

namespace kv {

// Milliseconds since the first call, on a clock that only goes forward: the wall clock may be
// set back or ahead during a work, this one may not.
inline qint64 monotonicNow()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace kv
