#include <display/x11_position.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vcl::detail {

std::optional<QPoint> X11ScreenPosition(QWidget* widget)
{
    if (!widget || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* xcb = x11 ? x11->connection() : nullptr;
    QWidget* window = widget->window();
    if (!xcb || xcb_connection_has_error(xcb) || !window->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    // The window's own root: on a display of several screens it need not
    // be the first screen's.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, id), nullptr), &free);
    if (!geometry)
        return std::nullopt;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> reply(
        xcb_translate_coordinates_reply(xcb, xcb_translate_coordinates(xcb, id, geometry->root, 0, 0), nullptr), &free);
    if (!reply || !reply->same_screen)
        return std::nullopt;
    // The server counts device pixels; Qt's positions, the cursor's among
    // them, are in pixels of the scale of the screen they fall on, counted
    // from that screen's corner, which keeps its place in device pixels.
    // The widget's place in its window is Qt's own and exact.
    const QScreen* screen = window->screen();
    const QPointF corner = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    const QPointF origin = corner + (QPointF(reply->dst_x, reply->dst_y) - corner) / window->devicePixelRatioF();
    return origin.toPoint() + widget->mapTo(window, QPoint(0, 0));
}

}  // namespace vcl::detail
