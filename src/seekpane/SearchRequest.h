#pragma once
#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>

namespace lv::seekpane {

// The search request and docking position that lorvane leaves in [search] of sys.ini. Every read
// opens the file anew, so a request rewritten while the helper runs is what the next read sees.

// The public search page, used when [search] url is empty or not an address.
inline constexpr auto DefaultStartPage = "https://www.baidu.com/";

// The window rectangle from left, top, width and height; empty when any of them is missing or
// not a whole number.
std::optional<QRect> ReadPlacement();
// The page the search list starts on ([search] url).
QUrl ReadStartPage();
// The search text ([search] title).
QString ReadTitle();

// Whether the question window is still where the request was written: its frame, read through
// X11 by handle, has the edges left1, top1, Right and Bottom. False when the handle is missing or
// invalid or the window no longer exists.
bool HostWindowUnchanged();

// JavaScript that puts title into the element "kw" and clicks the element "su" of the loaded
// page; it evaluates to true when both were found. The title travels as a string literal in which
// every character outside plain letters and digits is escaped, so it stays data.
QString SubmitSearchScript(const QString &title);

} // namespace lv::seekpane
