// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/language.h"
#include "base/message_text.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace q7352 {
namespace {

TEST(MessageText, FillsPlacesInOrderOrByNumber) {
    EXPECT_EQ(filled("cannot open %s: %s", "a.dat", "No such file"),
              "cannot open a.dat: No such file");
    // A translation that puts the second value first.
    EXPECT_EQ(filled("%2$s：无法打开 %1$s", "a.dat", "No such file"),
              "No such file：无法打开 a.dat");
    EXPECT_EQ(filled("%s cells, 100%%", 7), "7 cells, 100%");
    // Places without a value, and signs that start no place, stay as written.
    EXPECT_EQ(filled("%s and %s; %3$s", "one"), "one and %s; %3$s");
    EXPECT_EQ(filled("50% off %d %", "x"), "50% off %d %");
    EXPECT_EQ(filled("%0$s", "x"), "%0$s");
}

struct Environment {
    std::map<std::string, std::string> variables;
    EnvironmentLookup lookup() const {
        return [this](const char* name) -> const char* {
            const auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        };
    }
};

// As gettext takes a catalogue from the environment, given a Chinese and an English one.
TEST(Language, ChosenFromTheEnvironmentAsGettextChooses) {
    const struct {
        std::map<std::string, std::string> variables;
        Language expected;
    } cases[] = {
        {{}, Language::English},
        {{{"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        {{{"LANG", "zh_TW.Big5"}}, Language::Chinese},
        {{{"LANG", "en_US.UTF-8"}}, Language::English},
        {{{"LANG", "de_DE.UTF-8"}}, Language::English},
        {{{"LANG", "C"}}, Language::English},
        {{{"LANG", "C.UTF-8"}}, Language::English},
        {{{"LANG", "POSIX"}}, Language::English},
        // LC_ALL, then LC_MESSAGES, then LANG; an empty one counts as unset.
        {{{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, Language::Chinese},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}},
         Language::Chinese},
        {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        {{{"LC_ALL", "C"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        // LANGUAGE's list, walked for a catalogue there is, but never under the C locale.
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN"}}, Language::Chinese},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "de:fr:en"}}, Language::English},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:zh_TW:en"}}, Language::Chinese},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "de:fr"}}, Language::English},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", ""}}, Language::Chinese},
        {{{"LANG", "C"}, {"LANGUAGE", "zh_CN"}}, Language::English},
        {{{"LANGUAGE", "zh_CN"}}, Language::English},
    };
    for (const auto& given : cases) {
        Environment environment{given.variables};
        std::string named;
        for (const auto& [name, value] : given.variables) {
            named += name + "=" + value + " ";
        }
        EXPECT_EQ(environment_language(environment.lookup()), given.expected) << named;
    }
}

// The command line's choice, then the one handed down, then the environment.
TEST(Language, AskedThenHandedDownThenTheEnvironment) {
    Environment environment{{{"LANG", "zh_CN.UTF-8"}, {kLanguageVariable, "en"}}};
    EXPECT_EQ(chosen_language(Language::Chinese, environment.lookup()), Language::Chinese);
    EXPECT_EQ(chosen_language(std::nullopt, environment.lookup()), Language::English);
    environment.variables[kLanguageVariable] = "klingon";
    EXPECT_EQ(chosen_language(std::nullopt, environment.lookup()), Language::Chinese);
    EXPECT_EQ(language_named("zh"), Language::Chinese);
    EXPECT_EQ(language_named("en_GB"), Language::English);
    EXPECT_EQ(language_named("fr"), std::nullopt);
    EXPECT_EQ(language_named(""), std::nullopt);
}

} // namespace
} // namespace q7352
