// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/progressdlg.h"

#include "panel/twips.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cmath>

namespace q7352 {

namespace {

constexpr int kClientWidth = 4950;
constexpr int kClientHeight = 780;
constexpr Twips kLabel1At = {240, 240, 4335, 255};
// The line under it, to the panel's lower edge.
constexpr Twips kLabel2At = {240, 495, 4335, 255};

// std::lrint rounds in the current mode, which is to-nearest with halves to even.
long round_even(double value) {
    return std::lrint(value);
}

} // namespace

QPoint progressposition(double left, double top, double width, double height) {
    const float xc = static_cast<float>(width / 2 + left);
    const long yc = round_even(height / 2 + top);
    const long x = round_even(static_cast<double>(xc) / 16 - progressdlg::kWidth / 2);
    const long y = round_even(static_cast<double>(yc) / 16 - progressdlg::kHeight / 2);
    return {static_cast<int>(x), static_cast<int>(y)};
}

progressdlg::progressdlg(QWidget* owner)
    : progressdlg(owner, tr("正在读取交换机VLAN配置信息，请稍候。。。")) {}

progressdlg::progressdlg(QWidget* owner, const QString& text)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Label1(new QLabel(text, this)), Label2(new QLabel(this)), hiding_(new QTimer(this)) {
    setWindowTitle(tr("请稍候"));
    // The window system has no title-bar colour to offer; the selection colours stand in.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::WindowText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    setAutoFillBackground(true);
    resize(pixels(kClientWidth), pixels(kClientHeight));
    Label1->setGeometry(pixels(kLabel1At));
    Label2->setGeometry(pixels(kLabel2At));
    hiding_->setSingleShot(true);
    connect(hiding_, &QTimer::timeout, this, &QWidget::hide);
}

progressdlg* progressdlg::notice(QWidget* owner, const QString& text) {
    auto* panel = new progressdlg(owner, text);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowFlag(Qt::WindowTransparentForInput);
    return panel;
}

void progressdlg::showover(const QWidget& mainwindow) {
    const QRect outer = mainwindow.frameGeometry();
    const QPoint at =
        progressposition(outer.left() * kTwipsPerPixel, outer.top() * kTwipsPerPixel,
                         outer.width() * kTwipsPerPixel, outer.height() * kTwipsPerPixel);
    hiding_->stop();
    setGeometry(at.x(), at.y(), kWidth, kHeight);
    show();
    raise();
    // A notice that leaves the main window usable leaves it the keyboard too.
    if (!testAttribute(Qt::WA_ShowWithoutActivating)) {
        activateWindow();
        took_keyboard_ = true;
    }
}

// A panel that took the keyboard gives it back to the main window, as the system does for
// an owned window, also where no window manager is left to do it; the main window's focus
// then returns to where it was.
void progressdlg::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    const QWidget* active = QApplication::activeWindow();
    if (took_keyboard_ && (active == nullptr || active == this) && parentWidget() != nullptr) {
        parentWidget()->activateWindow();
    }
    took_keyboard_ = false;
}

void progressdlg::hideafter(int milliseconds) {
    hiding_->start(milliseconds);
}

} // namespace q7352
