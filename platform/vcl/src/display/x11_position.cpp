#include <display/x11_position.h>

#include <QGuiApplication>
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
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data;
    const auto cookie = xcb_translate_coordinates(xcb, id, screen->root, 0, 0);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> reply(
        xcb_translate_coordinates_reply(xcb, cookie, nullptr), &free);
    if (!reply)
        return std::nullopt;
    // The widget's place in its window is Qt's own and exact.
    return QPoint(reply->dst_x, reply->dst_y) + widget->mapTo(window, QPoint(0, 0));
}

}  // namespace vcl::detail
