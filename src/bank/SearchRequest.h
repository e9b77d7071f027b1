#pragma once
#include "core/Outcome.h"

#include <QRect>
#include <QString>

namespace lv {

// The answer search that the question editor hands to the helper program seekpane through
// [search] of sys.ini: the search text, where the "搜索答案" page and the editor window stand on
// the screen, and the window's id. lorvane writes it; seekpane reads it back.
struct SearchRequest
{
    QString title;
    // The page's left and top edges minus 1, its width and height minus 1: the helper's window.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // The editor window's edges when the request was written (right and bottom just outside
    // it, as the window system gives them); the helper ends when they change.
    int left1 = 0;
    int top1 = 0;
    int right = 0;
    int bottom = 0;
    quint64 handle = 0;

    // The request for a page and a window frame, both in screen coordinates.
    static SearchRequest forPage(const QString &title, const QRect &page, const QRect &frame, quint64 handle);
    // The search text of a question body (the plain text of the editor): its first 50 bytes in
    // GBK; empty when the body has no text to search for.
    static QString titleOf(const QString &bodyRichPlain);

    // The window the helper opens over the page.
    QRect helperGeometry() const { return QRect(left, top, width, height); }
    // True when a window frame still stands where it stood when the request was written.
    bool frameUnchanged(const QRect &frame) const;

    void write() const;
    static SearchRequest read();
};

// The helper's name, as it is started and ended.
inline const QString SeekPaneName = QStringLiteral("seekpane");

// Ends a running seekpane, writes the request and starts seekpane from the program directory (or
// the folder of the running program). The outcome's message says why it did not start.
Outcome StartAnswerSearch(const SearchRequest &request);

} // namespace lv
