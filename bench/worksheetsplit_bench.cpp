// 智能拆题 on a 100-question worksheet (choices, true/false, fill-in, essays, an answer section at
// the end): the time to cut it, printed beside the time of one plain pass over its lines.
#include "bank/WorksheetSplitter.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>

using namespace lv;

namespace {

// Builds 338 lines: a title, 100 numbered questions under four headings, then a 参考答案 section keyed
// by the same numbers 1 to 100. The question numbers use three separators ('. ', '、', '．'), and
// each essay carries （1）（2） sub-lines that must not count as questions.
QStringList worksheet()
{
    QStringList lines{QStringLiteral("高一物理期末复习卷"), QStringLiteral("一、选择题（每题3分）")};
    int n = 0;
    for (int i = 0; i < 40; ++i) {
        lines << QStringLiteral("%1. 一个物体以%2米每秒的速度做匀速直线运动，经过%3秒后的位移是（ ）").arg(++n).arg(i + 2).arg(i + 3);
        lines << QStringLiteral("A. %1米  B. %2米").arg(i).arg(i * 2) << QStringLiteral("C. %1米  D. %2米").arg(i * 3).arg(i * 4);
    }
    lines << QStringLiteral("二、判断题");
    for (int i = 0; i < 20; ++i)
        lines << QStringLiteral("%1、质量为%2千克的物体所受重力与其位置无关。").arg(++n).arg(i + 1);
    lines << QStringLiteral("三、填空题");
    for (int i = 0; i < 20; ++i)
        lines << QStringLiteral("%1．光在真空中的速度约为______米每秒（第%2空）。").arg(++n).arg(i);
    lines << QStringLiteral("四、简答题");
    for (int i = 0; i < 20; ++i) {
        lines << QStringLiteral("%1. 简述牛顿第%2定律并举一个生活中的例子。").arg(++n).arg(i % 3 + 1);
        lines << QStringLiteral("（1）写出定律内容；") << QStringLiteral("（2）举出例子。");
    }
    lines << QStringLiteral("参考答案");
    lines << QStringLiteral("1-5 ABCDA") << QStringLiteral("6-10 BCDAB");
    // Letters cycle with i % 4, so 11 gets D and 12 gets A.
    for (int i = 11; i <= 40; ++i)
        lines << QStringLiteral("%1.%2").arg(i).arg(QChar(u'A' + i % 4));
    // Odd numbers get √ and even ones ×: 41 √, 42 ×.
    for (int i = 41; i <= 60; ++i)
        lines << QStringLiteral("%1. %2").arg(i).arg(i % 2 ? QStringLiteral("√") : QStringLiteral("×"));
    for (int i = 61; i <= 80; ++i)
        lines << QStringLiteral("%1. 3×10⁸ 解析：常数。").arg(i);
    for (int i = 81; i <= 100; ++i)
        lines << QStringLiteral("%1. 物体不受外力时保持静止或匀速直线运动状态。").arg(i) << QStringLiteral("例如：刹车时人向前倾。");
    return lines;
}

} // namespace

int main()
{
    const QStringList lines = worksheet();
    constexpr int runs = 50;
    // Each time is the fastest of the 50 runs, in milliseconds, so the least disturbed run is the
    // one reported.
    double best = 1e9, bestScan = 1e9;
    qsizetype questions = 0, chars = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const WorksheetSplit split = SplitWorksheet(lines);
        best = std::min(best, t.nsecsElapsed() / 1e6);
        // Only the last run's count is kept; every run splits the same lines.
        questions = split.questions.size();
        t.restart();
        qsizetype c = 0;
        // The count of '.' is printed at the end, so this pass has a result that is used.
        for (const QString &line : lines)
            c += HalfWidth(line).count(QLatin1Char('.'));
        bestScan = std::min(bestScan, t.nsecsElapsed() / 1e6);
        chars = c;
    }
    std::printf("worksheet: %lld lines, %lld questions found (expected 100)\n", static_cast<long long>(lines.size()),
                static_cast<long long>(questions));
    // The scan time is floored at 1e-6 ms so the ratio never divides by zero.
    std::printf("split: %.2f ms (best of %d)   one plain pass over the lines: %.3f ms   ratio %.0fx   [%lld]\n",
                best, runs, bestScan, best / std::max(bestScan, 1e-6), static_cast<long long>(chars));
    // Exits 1 when the last run's split did not find exactly 100 questions.
    return questions == 100 ? 0 : 1;
}
