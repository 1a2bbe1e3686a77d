// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/tool_command.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace q7352 {
namespace {

struct CommandCase {
    const char* name;
    Tool tool;
    std::optional<bool> win9x;
    Platform platform;
    const char* apppath;
    const char* expected; // the program path, then each argument, separated by "|"
};

constexpr auto kWindows = Platform::Windows;
constexpr auto kLinux = Platform::Linux;
constexpr std::nullopt_t kNotChosen = std::nullopt;

const CommandCase kCommandCases[] = {
    // Windows: the writer's allowio without extension, the reader's with it.
    {"WindowsWriterDirect", Tool::Writer, true, kWindows, "C:\\Q", "C:\\Q\\romburn.exe"},
    {"WindowsWriterAllowio", Tool::Writer, false, kWindows, "C:\\Q",
     "C:\\Q\\allowio|romburn.exe|0x378"},
    {"WindowsReaderDirect", Tool::Reader, true, kWindows, "C:\\Q", "C:\\Q\\romdump.exe"},
    {"WindowsReaderAllowio", Tool::Reader, false, kWindows, "C:\\Q",
     "C:\\Q\\allowio.exe|romdump.exe|0x378"},
    {"WindowsWriterNotChosen", Tool::Writer, kNotChosen, kWindows, "C:\\Q",
     "C:\\Q\\allowio|romburn.exe|0x378"},
    {"WindowsReaderNotChosen", Tool::Reader, kNotChosen, kWindows, "C:\\Q",
     "C:\\Q\\allowio.exe|romdump.exe|0x378"},
    // A drive root keeps its separator; the literal is joined with none added.
    {"WindowsDriveRoot", Tool::Reader, true, kWindows, "C:\\", "C:\\\\romdump.exe"},
    {"WindowsBlanks", Tool::Reader, false, kWindows, "C:\\Program Files\\Q 7352",
     "C:\\Program Files\\Q 7352\\allowio.exe|romdump.exe|0x378"},
    // On Linux a ppdev port is reached directly, whatever the choice.
    {"LinuxWriterXp", Tool::Writer, false, kLinux, "/opt/q", "/opt/q/romburn"},
    {"LinuxReaderXp", Tool::Reader, false, kLinux, "/opt/q", "/opt/q/romdump"},
    {"LinuxReaderNotChosen", Tool::Reader, kNotChosen, kLinux, "/opt/q", "/opt/q/romdump"},
    // Blanks and shell characters stay inside the program path, never in the arguments.
    {"LinuxBlanks", Tool::Reader, true, kLinux, "/home/a b", "/home/a b/romdump"},
    {"LinuxShellCharacters", Tool::Writer, false, kLinux, "/home/a b/x;$(rm -rf ~)'",
     "/home/a b/x;$(rm -rf ~)'/romburn"},
    // A folder name from an old Latin-1 system: the byte 0xE9 is no valid UTF-8 and stays.
    {"LinuxNotUtf8", Tool::Reader, true, kLinux, "/home/lat\xE9n", "/home/lat\xE9n/romdump"},
};

constexpr const char* kPpdev = "ppdev:/dev/parport0";

// The program path, then each argument, separated by "|".
std::string words(const ToolCommand& command) {
    std::string got = command.program.native();
    for (const QString& argument : command.arguments) {
        got += '|' + argument.toStdString();
    }
    return got;
}

class ToolCommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(ToolCommandTable, BuildsProgramAndArguments) {
    const CommandCase& c = GetParam();
    const ToolCommand command = tool_command(c.tool, c.apppath, c.win9x, kPpdev, c.platform);
    EXPECT_EQ(words(command), c.expected);
    EXPECT_EQ(command.port, kPpdev);
}

INSTANTIATE_TEST_SUITE_P(AllCases, ToolCommandTable, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                             return std::string(info.param.name);
                         });

// Every choice on every kind of port: on Windows the choice decides and the port address is
// always 0x378; on Linux the port's kind alone, allowio getting the setting's own base. The
// tools get the port in Q7352_PORT either way.
TEST(ToolCommandPorts, TheKindDecidesOnLinuxAndTheChoiceOnWindows) {
    const struct {
        const char* port;
        const char* linux_reader; // the reader's line on Linux
    } ports[] = {
        {kPpdev, "/q/romdump"},
        {"ppdev:/dev/parport1", "/q/romdump"},
        {"io:0x378", "/q/allowio|romdump|0x378"},
        {"io:0x278", "/q/allowio|romdump|0x278"},
        {"i2c:/dev/i2c-1,addr=0x50", "/q/romdump"},
        {"gpio:gpiochip0,scl=1,sda=2,sdain=3", "/q/romdump"},
        {"ch341:", "/q/romdump"},
        {"sim:/q/switch.bin,twr=5", "/q/romdump"},
    };
    const std::optional<bool> choices[] = {true, false, kNotChosen};
    for (const auto& p : ports) {
        for (const std::optional<bool> win9x : choices) {
            const std::string choice = win9x ? (*win9x ? "Win98" : "Win xp") : "none chosen";
            SCOPED_TRACE(std::string(p.port) + ", " + choice);
            const ToolCommand on_linux = tool_command(Tool::Reader, "/q", win9x, p.port, kLinux);
            EXPECT_EQ(words(on_linux), p.linux_reader);
            EXPECT_EQ(on_linux.port, p.port);
            EXPECT_EQ(through_allowio(win9x, p.port, kLinux), on_linux.arguments.size() == 2);
            const ToolCommand on_windows =
                tool_command(Tool::Reader, "C:\\Q", win9x, p.port, kWindows);
            EXPECT_EQ(words(on_windows), win9x.value_or(false)
                                             ? "C:\\Q\\romdump.exe"
                                             : "C:\\Q\\allowio.exe|romdump.exe|0x378");
            EXPECT_EQ(through_allowio(win9x, p.port, kWindows), !win9x.value_or(false));
        }
    }
}

} // namespace
} // namespace q7352
