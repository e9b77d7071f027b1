#pragma once
#include <QRect>

#include <optional>

namespace lv {

// The X11 side shared by lorvane and seekpane, so that both measure a window the same way.

// True when the program runs on an X11 display (directly or through XWayland).
bool X11Available();

// The screen rectangle of the top-level window that holds the X11 window windowId: the outermost
// window below the root (the frame a window manager puts around it, or the window itself without
// one), border included. Empty when there is no X11 display or the window no longer exists.
std::optional<QRect> X11WindowFrame(quint64 windowId);

// The four edges as the window system reports them: right and bottom lie just outside the
// rectangle (left + width, top + height).
inline int frameRight(const QRect &r) { return r.x() + r.width(); }
inline int frameBottom(const QRect &r) { return r.y() + r.height(); }

} // namespace lv
