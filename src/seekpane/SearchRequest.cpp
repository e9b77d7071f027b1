#include "seekpane/SearchRequest.h"

#include "core/ProgramDir.h"
#include "core/x11/WindowFrame.h"

namespace lv::seekpane {
namespace {

QString searchKey(const char *key)
{
    return ReadIni(QStringLiteral("search"), QString::fromLatin1(key));
}

std::optional<int> intKey(const char *key)
{
    bool ok = false;
    const int value = searchKey(key).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<QRect> ReadPlacement()
{
    const auto left = intKey("left");
    const auto top = intKey("top");
    const auto height = intKey("height");
    const auto width = intKey("width");
    if (!left || !top || !height || !width)
        return std::nullopt;
    return QRect(*left, *top, *width, *height);
}

QUrl ReadStartPage()
{
    const QString text = searchKey("url").trimmed();
    const QUrl url = text.isEmpty() ? QUrl() : QUrl::fromUserInput(text);
    return url.isValid() ? url : QUrl(QString::fromLatin1(DefaultStartPage));
}

QString ReadTitle()
{
    return searchKey("title");
}

bool HostWindowUnchanged()
{
    bool ok = false;
    const quint64 handle = searchKey("handle").trimmed().toULongLong(&ok);
    if (!ok)
        return false;
    const std::optional<QRect> frame = X11WindowFrame(handle);
    if (!frame)
        return false;
    return QString::number(frame->left()) == searchKey("left1") && QString::number(frame->top()) == searchKey("top1")
        && QString::number(frameRight(*frame)) == searchKey("Right")
        && QString::number(frameBottom(*frame)) == searchKey("Bottom");
}

QString SubmitSearchScript(const QString &title)
{
    QString literal = QStringLiteral("\"");
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            literal += c;
        else
            literal += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    literal += u'"';
    return QStringLiteral("(function (title) {"
                          " var box = document.getElementById('kw');"
                          " var button = document.getElementById('su');"
                          " if (!box || !button) return false;"
                          " box.value = title;"
                          " button.click();"
                          " return true;"
                          "})(%1)")
        .arg(literal);
}

} // namespace lv::seekpane
