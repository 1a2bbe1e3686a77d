// The operator's pointer on a real X server: a click that the server sends to whichever
// window is under the pointer, as a mouse would, rather than an event handed to one widget.
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QWidget>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace q7352::testing {

// False when the application runs on no X server.
inline bool pointer_click(const QWidget& widget, const QPoint& at) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QPoint screen = widget.mapToGlobal(at) * widget.devicePixelRatio();
    constexpr xcb_button_t kLeftButton = 1;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                        static_cast<std::int16_t>(screen.x()),
                        static_cast<std::int16_t>(screen.y()), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, kLeftButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, kLeftButton, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    xcb_flush(connection);
    return true;
}

} // namespace q7352::testing
