// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/fonts.h"

#include "panel/application.h"

#include <QStringList>

namespace q7352 {
namespace {

// WenQuanYi Micro Hei (fonts-wqy-microhei) first; the others serve where it is missing.
const QStringList kCjkFamilies = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback",
                                  "sans-serif"};
// Carlito (fonts-crosextra-carlito), narrow enough that the English captions fit the boxes
// laid out for the Chinese ones.
const QString kLatinFamily = QStringLiteral("Carlito");

QFont window_font(int pixel_size) {
    QFont font;
    font.setFamilies(window_language() == Language::English
                         ? QStringList{kLatinFamily} + kCjkFamilies
                         : kCjkFamilies);
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

QFont dialog_font() {
    return window_font(12);
}

QFont column_heading_font() {
    return window_font(window_language() == Language::English ? 11 : 12);
}

// 12 points at 96 dots per inch.
QFont sans_serif_font() {
    return window_font(16);
}

} // namespace q7352
