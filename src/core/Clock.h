#pragma once
#include <QDateTime>

namespace lv {

// The one source of "now". Tests set a fixed time (or an offset) to stand anywhere in time.
class Clock
{
public:
    static QDateTime now();
    // Local date-time truncated to whole seconds, the precision the database keeps.
    static QDateTime nowSeconds();
    // Milliseconds of a clock that only runs forward, whatever the computer's time is set to
    // (a fixed time stands it still; advance moves it along).
    static qint64 monotonicMs();
    static void setFixed(const QDateTime &fixed);
    static void advance(qint64 seconds);
    // Moves the computer's time as its user could, leaving the monotonic clock alone.
    static void skewWallClock(qint64 seconds);
    static void reset();
};

} // namespace lv
