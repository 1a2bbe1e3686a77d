// SPDX-License-Identifier: GPL-2.0-or-later
// The remembered port as an editor or another system leaves it: the blanks and carriage
// return around the setting are no part of it, and a first line without one is told.
#include "link/port_forms.h"
#include "link/remembered_port.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace q7352 {
namespace {

namespace fs = std::filesystem;

// Writes the remembered port's file with different contents and checks what remembered_port()
// reads from it and what chosen_port() makes of that. The folder and environment must be set up
// first, since they decide where the file lies. Afterwards the file is removed to reach the
// default, and then Q7352_PORT is set to override that.
TEST(RememberedPort, TheFirstLineIsTakenWithoutItsBlanksAndAnEmptyOneIsTold) {
    const fs::path config = fs::path(::testing::TempDir()) / "remembered_port_test";
    // Leftovers of a run that stopped early would otherwise be read as this run's file.
    fs::remove_all(config);
    fs::create_directories(config / "q7352");
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
    // A Q7352_PORT inherited from the shell would spoil the check of the default below.
    ASSERT_EQ(::unsetenv("Q7352_PORT"), 0);
    const struct {
        const char* content;
        const char* setting; // none: refused
    } cases[] = {
        {"sim:/s/sw.bin\n", "sim:/s/sw.bin"},
        {"sim:/s/sw.bin\r\n", "sim:/s/sw.bin"},
        {" \tsim:/s/sw.bin  \r\nio:0x378\n", "sim:/s/sw.bin"},
        {"sim:/s/sw.bin", "sim:/s/sw.bin"},
        {"\nsim:/s/sw.bin\n", nullptr},
        {"  \r\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before it is read. Binary mode keeps the carriage returns as written.
        std::ofstream(remembered_port_file(), std::ios::binary | std::ios::trunc) << c.content;
        const RememberedPort remembered = remembered_port();
        const ChosenPort chosen = chosen_port();
        if (c.setting != nullptr) {
            EXPECT_EQ(remembered.setting, std::optional<std::string>(c.setting)) << c.content;
            EXPECT_EQ(chosen.setting, c.setting) << c.content;
            EXPECT_EQ(chosen.error, "") << c.content;
        } else {
            EXPECT_EQ(remembered.setting, std::nullopt) << c.content;
            EXPECT_EQ(remembered.error, "cannot read the remembered port in " +
                                            remembered_port_file().string() +
                                            ": its first line is empty, where the setting belongs");
            // An empty first line is an error in chosen_port() too, even when a good setting
            // follows on the second line.
            EXPECT_EQ(chosen.setting, "") << c.content; // never the default
            EXPECT_EQ(chosen.error, remembered.error);
        }
    }
    // A missing file is no error, unlike an empty one: the default applies.
    fs::remove(remembered_port_file());
    EXPECT_EQ(chosen_port().setting, kDefaultPortSetting);
    EXPECT_EQ(chosen_port().source, "the default");
    ASSERT_EQ(::setenv("Q7352_PORT", "sim:/other.bin", 1), 0);
    EXPECT_EQ(chosen_port().setting, "sim:/other.bin");
    EXPECT_EQ(chosen_port().source, "Q7352_PORT");
    ::unsetenv("Q7352_PORT");
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(config);
}

} // namespace
} // namespace q7352
