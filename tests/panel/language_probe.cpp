// SPDX-License-Identifier: GPL-2.0-or-later
// Starts as vlanpanel starts, then, instead of opening the window, prints its caption, the
// caption of the toolkit's own OK button and the four lines of its contact list, one a line.
#include "panel/application.h"
#include "panel/q7352form.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <iostream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (!q7352::start_application(app)) {
        return 2;
    }
    const q7352::q7352form form;
    const QDialogButtonBox buttons(QDialogButtonBox::Ok);
    std::cout << form.windowTitle().toStdString() << '\n'
              << buttons.button(QDialogButtonBox::Ok)->text().toStdString() << '\n';
    for (int i = 0; i < form.List1->count(); ++i) {
        std::cout << form.List1->item(i)->text().toStdString() << '\n';
    }
    return 0;
}
