/*
 * Gives now() and a monotonic millisecond count from shared global state, a fixed instant and a
 * wall-clock skew, that tests set; with nothing fixed both follow the real clocks.
 */
#include "core/Clock.h"

#include <QElapsedTimer>

namespace lv {
namespace {
QDateTime g_fixed;
qint64 g_skew = 0;

QElapsedTimer &monotonic()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

QDateTime Clock::now()
{
    return (g_fixed.isValid() ? g_fixed : QDateTime::currentDateTime()).addSecs(g_skew);
}

QDateTime Clock::nowSeconds()
{
    QDateTime t = now();
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

qint64 Clock::monotonicMs()
{
    // While a time is fixed, the monotonic value is that instant in epoch milliseconds, so advance
    // moves it and skewWallClock does not.
    return g_fixed.isValid() ? g_fixed.toMSecsSinceEpoch() : monotonic().elapsed();
}

void Clock::setFixed(const QDateTime &fixed)
{
    g_fixed = fixed;
}

void Clock::advance(qint64 seconds)
{
    if (g_fixed.isValid())
        g_fixed = g_fixed.addSecs(seconds);
}

void Clock::skewWallClock(qint64 seconds)
{
    g_skew += seconds;
}

void Clock::reset()
{
    g_fixed = QDateTime();
    g_skew = 0;
}

} // namespace lv
