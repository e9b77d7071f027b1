#include "bank/SearchRequest.h"

#include "bank/QuestionEntry.h"
#include "core/Common.h"
#include "core/Processes.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lv {
namespace {

const QString Section = QStringLiteral("search");

void put(const QString &key, const QString &value)
{
    WriteIni(Section, key, value);
}

int number(const QString &key)
{
    return ToIntDef0(ReadIni(Section, key).trimmed());
}

} // namespace

SearchRequest SearchRequest::forPage(const QString &title, const QRect &page, const QRect &frame, quint64 handle)
{
    SearchRequest r;
    r.title = title;
    r.left = page.left() - 1;
    r.top = page.top() - 1;
    r.width = page.width() - 1;
    r.height = page.height() - 1;
    r.left1 = frame.left();
    r.top1 = frame.top();
    r.right = frame.left() + frame.width();
    r.bottom = frame.top() + frame.height();
    r.handle = handle;
    return r;
}

QString SearchRequest::titleOf(const QString &bodyRichPlain)
{
    const QString title = QuestionTitle(QuestionRules::BodyText(bodyRichPlain));
    return title == NoTitle ? QString() : title;
}

bool SearchRequest::frameUnchanged(const QRect &frame) const
{
    return frame.left() == left1 && frame.top() == top1 && frame.left() + frame.width() == right
        && frame.top() + frame.height() == bottom;
}

void SearchRequest::write() const
{
    put(QStringLiteral("title"), title);
    put(QStringLiteral("left"), QString::number(left));
    put(QStringLiteral("top"), QString::number(top));
    put(QStringLiteral("height"), QString::number(height));
    put(QStringLiteral("width"), QString::number(width));
    put(QStringLiteral("left1"), QString::number(left1));
    put(QStringLiteral("top1"), QString::number(top1));
    put(QStringLiteral("Right"), QString::number(right));
    put(QStringLiteral("Bottom"), QString::number(bottom));
    put(QStringLiteral("handle"), QString::number(handle));
}

SearchRequest SearchRequest::read()
{
    SearchRequest r;
    r.title = ReadIni(Section, QStringLiteral("title"));
    r.left = number(QStringLiteral("left"));
    r.top = number(QStringLiteral("top"));
    r.height = number(QStringLiteral("height"));
    r.width = number(QStringLiteral("width"));
    r.left1 = number(QStringLiteral("left1"));
    r.top1 = number(QStringLiteral("top1"));
    r.right = number(QStringLiteral("Right"));
    r.bottom = number(QStringLiteral("Bottom"));
    r.handle = ReadIni(Section, QStringLiteral("handle")).trimmed().toULongLong();
    return r;
}

Outcome StartAnswerSearch(const SearchRequest &request)
{
    KillProcess(SeekPaneName);
    request.write();
    // The helper lives in the program directory, or beside the running program when that runs on
    // another program directory (an installed package with LORVANE_HOME).
    QString program = ExeDir() + SeekPaneName;
    if (!QFileInfo(program).isFile())
        program = QCoreApplication::applicationDirPath() + u'/' + SeekPaneName;
    if (!QFileInfo(program).isFile())
        return Outcome::failed(QStringLiteral("找不到答案搜索程序 seekpane，请确认它已安装在程序目录中"));
    if (!RunProgram(program, {}, ExeDir()))
        return Outcome::failed(QStringLiteral("答案搜索程序 seekpane 无法启动"));
    return Outcome::done();
}

} // namespace lv
