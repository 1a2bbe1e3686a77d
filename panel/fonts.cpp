#include "panel/fonts.h"

#include <QStringList>

namespace q7352 {
namespace {

// WenQuanYi Micro Hei (fonts-wqy-microhei) first; the others serve where it is missing.
const QStringList kCjkFamilies = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback",
                                  "sans-serif"};

QFont cjk_font(int pixel_size) {
    QFont font;
    font.setFamilies(kCjkFamilies);
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

QFont dialog_font() {
    return cjk_font(12);
}

// 12 points at 96 dots per inch.
QFont sans_serif_font() {
    return cjk_font(16);
}

} // namespace q7352
