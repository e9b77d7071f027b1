/*
 * Measures a window through Qt's xcb connection. It climbs from the window to the ancestor whose
 * parent is the root, reads that ancestor's geometry, and translates its origin into root
 * coordinates. The result is the outer rectangle including the X border. Each reply is owned by a
 * Reply, so every early return frees what was fetched.
 */
#include "core/x11/WindowFrame.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace lv {
namespace {

struct FreeReply
{
    // xcb reply structures are allocated with malloc and must be released with free.
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t *connection()
{
    // Without a QGuiApplication, or on a platform other than X11, there is no connection.
    // X11Available and X11WindowFrame both report that case.
    if (!qGuiApp)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool X11Available()
{
    return connection() != nullptr;
}

std::optional<QRect> X11WindowFrame(quint64 windowId)
{
    xcb_connection_t *c = connection();
    // xcb_window_t is 32 bits. Larger ids cannot name a window, and 0 is no window.
    if (!c || windowId == 0 || windowId > 0xFFFFFFFFu)
        return std::nullopt;
    // Climb to the ancestor whose parent is the root: the frame of a managed window.
    xcb_window_t window = xcb_window_t(windowId);
    xcb_window_t root = XCB_NONE;
    // The climb is capped at 64 levels.
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return std::nullopt;
        root = tree->root;
        // Stops at a window whose parent is the root, at a window with no parent, or at the root
        // itself.
        if (tree->parent == XCB_NONE || tree->parent == root || window == root)
            break;
        window = tree->parent;
    }
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    const int border = geometry->border_width;
    return QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

} // namespace lv
