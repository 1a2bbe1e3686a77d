// The please-wait panel shown above all windows while the switch is read.
#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;

namespace q7352 {

// Where the panel goes, in screen pixels, for a main window whose outer geometry is
// given in twips. The formula counts 16 twips to the pixel and takes halves to the even
// neighbour; 160 and 25 are half the panel's size.
QPoint progressposition(double left, double top, double width, double height);

class progressdlg : public QWidget {
public:
    static constexpr int kWidth = 320; // pixels, while shown
    static constexpr int kHeight = 50;

    explicit progressdlg(QWidget* owner);

    // Places the panel over the middle of mainwindow, above all windows, and shows it.
    void showover(const QWidget& mainwindow);

    QLabel* Label1;
};

} // namespace q7352
