// vlanpanel: the configuration window of the q7352s switch.
#include "panel/application.h"
#include "panel/q7352form.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    q7352::setup_application(app);
    q7352::q7352form form;
    form.show();
    return QApplication::exec();
}
