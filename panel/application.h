// What every program that opens the window sets up first: the dialog font, also for the
// message boxes and file dialogs, the icon, and the toolkit's own texts in Chinese.
#pragma once

class QApplication;

namespace q7352 {

void setup_application(QApplication& app);

} // namespace q7352
