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
    static void setFixed(const QDateTime &fixed);
    static void advance(qint64 seconds);
    static void reset();
};

} // namespace lv
