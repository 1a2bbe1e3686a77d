#include "panel/application.h"

#include "panel/fonts.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace q7352 {
namespace {

// Every caption of the window is Chinese, whatever the system's language: the file dialogs,
// the message boxes' buttons and the dates and sizes they show are too. The toolkit's texts
// come from Debian's qt6-translations-l10n; without it they stay English.
void speak_chinese(QApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* toolkit = new QTranslator(&app);
    if (toolkit->load(QStringLiteral("qtbase_zh_CN"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(toolkit);
    } else {
        delete toolkit;
    }
}

} // namespace

void setup_application(QApplication& app) {
    QApplication::setFont(dialog_font());
    app.setWindowIcon(QIcon(":/panel/vlanpanel.png"));
    speak_chinese(app);
}

} // namespace q7352
