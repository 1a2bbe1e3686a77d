// What every program that opens the window sets up first: the dialog font, also for the
// message boxes and file dialogs, and the icon.
#pragma once

class QApplication;

namespace q7352 {

void setup_application(QApplication& app);

} // namespace q7352
