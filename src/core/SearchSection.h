#pragma once
#include <QString>

#include <optional>

namespace lv {

// [search] of sys.ini, the answer search lorvane hands to seekpane: the search text, the helper's
// window (left, top, width, height), the question window's frame when the request was written
// (left1, top1, Right, Bottom: the far edges just outside it) and that window's id (handle), and
// the start page (url), which only the administrator sets. Every read opens the file anew. A key
// that is missing or not a whole number reads as absent.
struct SearchSection
{
    QString title;
    std::optional<int> left, top, width, height;
    std::optional<int> left1, top1, right, bottom;
    std::optional<quint64> handle;
    QString url;

    static SearchSection read();
    // Writes every key but url.
    void write() const;
};

} // namespace lv
