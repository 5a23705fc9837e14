// Where a window really is on an X screen, from the server.
//
// Qt keeps its own idea of a window's place, from what the window manager
// reports. A manager that never reports where it put the window (weston's,
// for XWayland windows) leaves that idea at the place the program asked
// for, and every screen position mapped through it is off by the
// difference. The server always knows.
#pragma once

#include <QPoint>

#include <optional>

class QWidget;

namespace vcl::detail {

// The screen position of the widget's top-left corner, asked of the X
// server, in Qt's device-independent pixels (as QCursor::pos); nullopt
// when the application does not run on X.
std::optional<QPoint> X11ScreenPosition(QWidget* widget);

}  // namespace vcl::detail
