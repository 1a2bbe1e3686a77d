// SPDX-License-Identifier: GPL-2.0-or-later
// vlanpanel: the configuration window of the q7352s switch.
//   vlanpanel [--lang en|zh]
#include "panel/application.h"
#include "panel/q7352form.h"

#include <QApplication>
#include <csignal>

int main(int argc, char* argv[]) {
    // Its standard error may be a pipe whose reader has gone: a write there fails, and ends
    // nothing. The tools it starts get SIGPIPE back.
    std::signal(SIGPIPE, SIG_IGN);
    if (!q7352::display_reachable()) {
        return q7352::kNoDisplayStatus;
    }
    QApplication app(argc, argv);
    if (!q7352::start_application(app)) {
        return 2;
    }
    q7352::q7352form form;
    form.show();
    return QApplication::exec();
}
