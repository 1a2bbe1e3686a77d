// SPDX-License-Identifier: GPL-2.0-or-later
// The please-wait panel shown above all windows while the switch is read, and the notice of
// the same kind that a write to the switch shows.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace q7352 {

// Where the panel goes, in screen pixels, for a main window whose outer geometry is
// given in twips. The formula counts 16 twips to the pixel and takes halves to the even
// neighbour; 160 and 25 are half the panel's size.
QPoint progressposition(double left, double top, double width, double height);

class progressdlg : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 320; // pixels, while shown
    static constexpr int kHeight = 50;

    // The read's panel.
    explicit progressdlg(QWidget* owner);
    // A panel of the same kind with its own text.
    progressdlg(QWidget* owner, const QString& text);

    // A notice that leaves the window under it usable: it takes neither the keyboard focus
    // nor the mouse, so a click on it goes to the window beneath as if it were not there.
    static progressdlg* notice(QWidget* owner, const QString& text);

    // Places the panel over the middle of mainwindow, above all windows, and shows it. A
    // hide still pending from hideafter is dropped.
    void showover(const QWidget& mainwindow);

    // Hides the panel once milliseconds have passed, with no click needed.
    void hideafter(int milliseconds);

    QLabel* Label1;
    QLabel* Label2; // under Label1: the port that the tools drive, empty until told

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* hiding_;
    bool took_keyboard_ = false;
};

} // namespace q7352
