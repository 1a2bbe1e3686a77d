// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's pointer and keyboard on a real X server: a click that the server sends to
// whichever window is under the pointer, as a mouse would, and a key that it sends to the
// window with the input focus, rather than an event handed to one widget.
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace q7352::testing {

// The connection to the X server; null when the application runs on none.
inline xcb_connection_t* x_connection() {
    // The offscreen platform may offer the interface too, without a connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr) {
        return nullptr;
    }
    return x11->connection();
}

// False when the application runs on no X server.
inline bool pointer_click(const QWidget& widget, const QPoint& at) {
    xcb_connection_t* connection = x_connection();
    if (connection == nullptr) {
        return false;
    }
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

// A press and release of the key that types keysym (an X keysym, XK_Up = 0xff52 say) without
// a modifier. False when the application runs on no X server or no key types it.
inline bool key_click(std::uint32_t keysym) {
    xcb_connection_t* connection = x_connection();
    if (connection == nullptr) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (mapping == nullptr) {
        return false;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int per_key = mapping->keysyms_per_keycode;
    xcb_keycode_t keycode = 0;
    for (int k = 0; k < count && keycode == 0; ++k) {
        if (keysyms[k * per_key] == keysym) {
            keycode = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        }
    }
    std::free(mapping);
    if (keycode == 0) {
        return false;
    }
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_flush(connection);
    return true;
}

} // namespace q7352::testing
