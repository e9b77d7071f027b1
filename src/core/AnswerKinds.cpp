/*
 * Maps a base kind to which of the five answer pages are shown, and converts the six
 * multiple-choice ticks to a string of '1' and '0' flags and back.
 */
#include "core/AnswerKinds.h"

namespace lv {

QList<bool> AnswerPageVisibility(int baseKind, const QList<bool> &current)
{
    if (baseKind > 5)
        return current;
    QList<bool> shown(5, false);
    // A base kind of 0 or below hides all five pages; a base kind of 3 shows only the third.
    if (baseKind >= 1)
        shown[baseKind - 1] = true;
    return shown;
}

QString ticksToFlags(const std::array<bool, 6> &ticks)
{
    QString flags;
    for (bool t : ticks)
        flags += t ? u'1' : u'0';
    return flags;
}

std::array<bool, 6> flagsToTicks(const QString &flags)
{
    std::array<bool, 6> ticks{};
    for (int i = 0; i < 6 && i < flags.size(); ++i)
        ticks[std::size_t(i)] = flags.at(i) == u'1';
    return ticks;
}

} // namespace lv
