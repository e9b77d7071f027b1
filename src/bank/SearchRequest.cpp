/*
 * Packs the answer-search request into a SearchSection to write it, or unpacks one read back, and
 * starts the seekpane helper. StartAnswerSearch ends any running helper, writes the request, and
 * only then looks for the program and launches it, so the request is in place before the helper
 * starts.
 */
#include "bank/SearchRequest.h"

#include "bank/QuestionEntry.h"
#include "core/Common.h"
#include "core/Processes.h"
#include "core/SearchSection.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lv {

SearchRequest SearchRequest::forPage(const QString &title, const QRect &page, const QRect &frame, quint64 handle)
{
    SearchRequest r;
    r.title = title;
    // Page at (100,50) sized 400x300 gives left 99, top 49, width 399, height 299.
    r.left = page.left() - 1;
    r.top = page.top() - 1;
    r.width = page.width() - 1;
    r.height = page.height() - 1;
    r.left1 = frame.left();
    r.top1 = frame.top();
    // One past QRect::right(): a frame at x=10, width 800 stores right 810, not 809.
    r.right = frame.left() + frame.width();
    r.bottom = frame.top() + frame.height();
    r.handle = handle;
    return r;
}

QString SearchRequest::titleOf(const QString &bodyRichPlain)
{
    const QString title = QuestionTitle(QuestionRules::BodyText(bodyRichPlain));
    // A body whose title comes back as NoTitle yields an empty search text rather than that
    // marker.
    return title == NoTitle ? QString() : title;
}

bool SearchRequest::frameUnchanged(const QRect &frame) const
{
    // Compared with the same left+width and top+height sums that forPage stored, so an unchanged
    // frame always matches exactly.
    return frame.left() == left1 && frame.top() == top1 && frame.left() + frame.width() == right
        && frame.top() + frame.height() == bottom;
}

void SearchRequest::write() const
{
    SearchSection s;
    s.title = title;
    s.left = left;
    s.top = top;
    s.width = width;
    s.height = height;
    s.left1 = left1;
    s.top1 = top1;
    s.right = right;
    s.bottom = bottom;
    s.handle = handle;
    s.write();
}

SearchRequest SearchRequest::read()
{
    const SearchSection s = SearchSection::read();
    SearchRequest r;
    r.title = s.title;
    // Each value missing from the section reads as 0.
    r.left = s.left.value_or(0);
    r.top = s.top.value_or(0);
    r.width = s.width.value_or(0);
    r.height = s.height.value_or(0);
    r.left1 = s.left1.value_or(0);
    r.top1 = s.top1.value_or(0);
    r.right = s.right.value_or(0);
    r.bottom = s.bottom.value_or(0);
    r.handle = s.handle.value_or(0);
    return r;
}

Outcome StartAnswerSearch(const SearchRequest &request)
{
    KillProcess(SeekPaneName);
    request.write();
    // The helper lives in the program directory, or beside the running program when that runs on
    // another program directory (an installed package with LORVANE_HOME).
    QString program = ExeDir() + SeekPaneName;
    // The program directory is tried first; the running program's own folder is the fallback.
    if (!QFileInfo(program).isFile())
        program = QCoreApplication::applicationDirPath() + u'/' + SeekPaneName;
    if (!QFileInfo(program).isFile())
        return Outcome::failed(QStringLiteral("找不到答案搜索程序 seekpane，请确认它已安装在程序目录中"));
    // The helper runs with the program directory as its working directory in either case.
    if (!RunProgram(program, {}, ExeDir()))
        return Outcome::failed(QStringLiteral("答案搜索程序 seekpane 无法启动"));
    return Outcome::done();
}

} // namespace lv
