#include "panel/application.h"

#include "panel/fonts.h"

#include <QApplication>
#include <QIcon>

namespace q7352 {

void setup_application(QApplication& app) {
    QApplication::setFont(dialog_font());
    app.setWindowIcon(QIcon(":/panel/vlanpanel.png"));
}

} // namespace q7352
