// SPDX-License-Identifier: GPL-2.0-or-later
// The language that the programs speak to their reader, Chinese or English, the languages
// of the catalogues: chosen as gettext chooses a catalogue, and handed down to the programs
// that a program starts, so that their lines come in the same language.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

namespace q7352 {

enum class Language { Chinese, English };

// Through it a program hands its language to those it starts ("zh" or "en"): the window's
// choice and vlanctl's --lang reach the tools' own lines.
inline constexpr const char* kLanguageVariable = "Q7352_LANG";

// The language that a --lang value, Q7352_LANG or a locale's name names: zh, zh_CN.UTF-8 …
// Chinese, en, en_US … English, none for any other.
std::optional<Language> language_named(std::string_view name);

// "zh" or "en", as --lang and Q7352_LANG take it.
const char* language_code(Language language);

using EnvironmentLookup = std::function<const char*(const char*)>;

// The language that gettext would take from the environment, given the two catalogues. The
// locale of messages is the first of LC_ALL, LC_MESSAGES and LANG that is set; "C", "POSIX"
// (with any codeset) or none of them mean English, and LANGUAGE is then ignored, as gettext
// ignores it. Otherwise LANGUAGE, when set, is a list walked for its first Chinese or English
// entry, English when it has neither; without it the locale decides.
Language environment_language(const EnvironmentLookup& variable);

// The language of this program: the one asked for on its command line, else the one handed
// down in Q7352_LANG, else the environment's.
Language chosen_language(std::optional<Language> asked,
                         const EnvironmentLookup& variable = std::getenv);

// Speaks the language from now on, in this process and in the programs it starts. The
// catalogues are taken from the folder "locale" beside the program, where the build tree
// has them, else from the system's. LANGUAGE names the catalogue for gettext, under a
// locale of messages that gettext reads it under even where the user's locale is not
// installed; Q7352_LANG hands the choice down.
void speak(Language language);

} // namespace q7352
