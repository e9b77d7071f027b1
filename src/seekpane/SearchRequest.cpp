/*
 * Reads the search request and the docking position from the settings section, opening it again on
 * every call, and builds the script that submits the search. The script escapes the title so it is
 * passed to the page as data.
 */
#include "seekpane/SearchRequest.h"

#include "core/SearchSection.h"
#include "core/x11/WindowFrame.h"

namespace lv::seekpane {

std::optional<QRect> ReadPlacement()
{
    const SearchSection s = SearchSection::read();
    // All four values must be present. One missing value drops the whole placement.
    if (!s.left || !s.top || !s.height || !s.width)
        return std::nullopt;
    return QRect(*s.left, *s.top, *s.width, *s.height);
}

QUrl ReadStartPage()
{
    const QString text = SearchSection::read().url.trimmed();
    const QUrl url = text.isEmpty() ? QUrl() : QUrl::fromUserInput(text);
    // Blank text, or text that does not form a valid address, falls back to the default start
    // page.
    return url.isValid() ? url : QUrl(QString::fromLatin1(DefaultStartPage));
}

QString ReadTitle()
{
    return SearchSection::read().title;
}

bool HostWindowUnchanged()
{
    const SearchSection s = SearchSection::read();
    if (!s.handle)
        return false;
    const std::optional<QRect> frame = X11WindowFrame(*s.handle);
    if (!frame)
        return false;
    // All four edges must match. A moved or resized frame counts as changed.
    return frame->left() == s.left1 && frame->top() == s.top1 && frameRight(*frame) == s.right
        && frameBottom(*frame) == s.bottom;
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
