#pragma once
// Wall and processor time of a piece of work, for the benchmarks: on a machine shared with other
// work the first grows, the second hardly.

#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

namespace lv::bench {

inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing
{
    double wall = 0; // ms
    double cpu = 0;  // ms
};

template <class F>
Timing timed(F &&f)
{
    QElapsedTimer t;
    const double c = cpuMs();
    t.start();
    f();
    return {double(t.nsecsElapsed()) / 1e6, cpuMs() - c};
}

// The best wall time and the best processor time of some runs.
template <class F>
Timing bestOf(int runs, F f)
{
    Timing best{1e18, 1e18};
    for (int i = 0; i < runs; ++i) {
        const Timing t = timed(f);
        best.wall = std::min(best.wall, t.wall);
        best.cpu = std::min(best.cpu, t.cpu);
    }
    return best;
}

} // namespace lv::bench
