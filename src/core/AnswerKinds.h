#pragma once
#include <QList>
#include <QString>

#include <array>

namespace lv {

// Which of the five answer pages (单选, 多选, 判断, 填空, 问答) are shown for a base kind; for a
// base kind beyond 5 the current visibility is kept.
QList<bool> AnswerPageVisibility(int baseKind, const QList<bool> &current);

// The six tick boxes A..F of a multiple-choice answer as its stored flags, and back: a short or
// empty text leaves the missing boxes unticked.
QString ticksToFlags(const std::array<bool, 6> &ticks);
std::array<bool, 6> flagsToTicks(const QString &flags);

} // namespace lv
