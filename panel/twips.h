// SPDX-License-Identifier: GPL-2.0-or-later
// Window geometry is laid out in twips; the toolkit places widgets in device-independent
// pixels, 15 twips to the pixel (96 dots per inch), so the window scales on dense screens.
#pragma once

#include <QRect>
#include <cmath>

namespace q7352 {

inline constexpr int kTwipsPerPixel = 15;

// Left, Top, Width, Height, relative to the containing frame or window.
struct Twips {
    int left;
    int top;
    int width;
    int height;
};

inline int pixels(int twips) {
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

inline QRect pixels(const Twips& at) {
    return {pixels(at.left), pixels(at.top), pixels(at.width), pixels(at.height)};
}

} // namespace q7352
