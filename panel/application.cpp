// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/application.h"

#include "panel/fonts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <iostream>
#include <optional>

namespace q7352 {
namespace {

Language chosen = Language::Chinese;

// The translators that setup_application installs, told from any that others install.
const QString kTranslatorName = QStringLiteral("q7352");

// The window's language for the first of the user's interface languages, which the system
// gives from LANGUAGE, else from LC_ALL, LC_MESSAGES or LANG; with none set, the "C" locale.
Language preferred_language(const QStringList& ui_languages) {
    if (ui_languages.isEmpty()) {
        return Language::Chinese;
    }
    const QLocale first(ui_languages.constFirst());
    return first.language() == QLocale::Chinese || first.language() == QLocale::C
               ? Language::Chinese
               : Language::English;
}

bool environment_set(const char* name) {
    return !qEnvironmentVariableIsEmpty(name);
}

void install_translator(QApplication& app, const QString& file, const QString& folder = {}) {
    auto* translator = new QTranslator(&app);
    translator->setObjectName(kTranslatorName);
    if (translator->load(file, folder)) {
        QApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

// The window's texts are Chinese in the source; English comes from the translation built
// into the program. The toolkit's texts are English in its source; Chinese comes from
// Debian's qt6-translations-l10n, without which they stay English. The file dialogs' dates
// and sizes follow the same language.
void install_translators(QApplication& app, Language language) {
    qDeleteAll(app.findChildren<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly));
    if (language == Language::English) {
        const QLocale system = QLocale::system();
        QLocale::setDefault(system.language() == QLocale::English
                                ? system
                                : QLocale(QLocale::English, QLocale::UnitedStates));
        install_translator(app, QStringLiteral(":/panel/q7352_en.qm"));
    } else {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        install_translator(app, QStringLiteral("qtbase_zh_CN"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
}

} // namespace

bool display_reachable() {
    if (environment_set("DISPLAY") || environment_set("WAYLAND_DISPLAY") ||
        environment_set("QT_QPA_PLATFORM")) {
        return true;
    }
    std::cerr << "vlanpanel: the window needs a display, and neither DISPLAY nor "
                 "WAYLAND_DISPLAY is set; in a terminal, 'q7352 show' shows the switch's "
                 "configuration and 'q7352 help' the other commands\n";
    return false;
}

bool start_application(QApplication& app) {
    QCommandLineParser parser;
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("The window's language: en or zh."),
                                  QStringLiteral("language"));
    parser.addOption(lang);
    const auto refuse = [](const QString& why) {
        std::cerr << "vlanpanel: " << why.toStdString() << '\n';
        return false;
    };
    if (!parser.parse(QApplication::arguments())) {
        return refuse(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse(QStringLiteral("unexpected argument '%1'")
                          .arg(parser.positionalArguments().constFirst()));
    }
    std::optional<Language> language;
    if (parser.isSet(lang)) {
        const QString value = parser.value(lang);
        if (value == QLatin1String("en")) {
            language = Language::English;
        } else if (value == QLatin1String("zh")) {
            language = Language::Chinese;
        } else {
            return refuse(QStringLiteral("--lang takes en or zh, not '%1'").arg(value));
        }
    }
    setup_application(app, language.value_or(preferred_language(QLocale::system().uiLanguages())));
    return true;
}

void setup_application(QApplication& app, Language language) {
    chosen = language;
    QApplication::setFont(dialog_font());
    app.setWindowIcon(QIcon(":/panel/vlanpanel.png"));
    install_translators(app, language);
    speak(language);
}

Language window_language() {
    return chosen;
}

} // namespace q7352
