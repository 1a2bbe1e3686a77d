// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/language.h"

#include "base/message_text.h"
#include "base/program_folder.h"

#include <clocale>
#include <libintl.h>
#include <string>

namespace q7352 {
namespace {

// The language part of a locale's name: "zh" of "zh_CN.UTF-8", "C" of "C.utf8".
std::string_view language_part(std::string_view name) {
    return name.substr(0, name.find_first_of("_.@"));
}

const char* set_variable(const EnvironmentLookup& variable, const char* name) {
    const char* value = variable(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::filesystem::path catalogue_folder() {
    std::error_code error;
    const std::filesystem::path beside = program_folder(error) / "locale";
    return !error && std::filesystem::is_directory(beside, error)
               ? beside
               : std::filesystem::path(Q7352_LOCALE_DIR);
}

} // namespace

std::optional<Language> language_named(std::string_view name) {
    const std::string_view language = language_part(name);
    if (language == "zh") {
        return Language::Chinese;
    }
    if (language == "en") {
        return Language::English;
    }
    return std::nullopt;
}

const char* language_code(Language language) {
    return language == Language::Chinese ? "zh" : "en";
}

Language environment_language(const EnvironmentLookup& variable) {
    const char* locale = set_variable(variable, "LC_ALL");
    for (const char* name : {"LC_MESSAGES", "LANG"}) {
        if (locale == nullptr) {
            locale = set_variable(variable, name);
        }
    }
    if (locale == nullptr || language_part(locale) == "C" || language_part(locale) == "POSIX") {
        return Language::English;
    }
    const char* list = set_variable(variable, "LANGUAGE");
    if (list == nullptr) {
        return language_named(locale).value_or(Language::English);
    }
    std::string_view entries(list);
    while (!entries.empty()) {
        const std::size_t colon = entries.find(':');
        if (const auto named = language_named(entries.substr(0, colon))) {
            return *named;
        }
        entries = colon == std::string_view::npos ? std::string_view() : entries.substr(colon + 1);
    }
    return Language::English;
}

Language chosen_language(std::optional<Language> asked, const EnvironmentLookup& variable) {
    if (asked) {
        return *asked;
    }
    if (const char* handed = set_variable(variable, kLanguageVariable)) {
        if (const auto named = language_named(handed)) {
            return *named;
        }
    }
    return environment_language(variable);
}

void speak(Language language) {
    ::setenv(kLanguageVariable, language_code(language), 1);
    ::setenv("LANGUAGE", language == Language::Chinese ? "zh_CN" : "en", 1);
    // gettext reads LANGUAGE under any locale but "C"; C.UTF-8 is built into the C library,
    // where the user's own locale may not be installed. Its codeset is the catalogues' and
    // lets the system's own texts (strerror's) come in Chinese too, not as question marks.
    for (const int category : {LC_MESSAGES, LC_CTYPE}) {
        if (std::setlocale(category, "C.UTF-8") == nullptr) {
            std::setlocale(category, "");
        }
    }
    bindtextdomain(kTextDomain, catalogue_folder().c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

} // namespace q7352
