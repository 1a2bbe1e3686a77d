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
    {"LinuxWriterDirect", Tool::Writer, true, kLinux, "/opt/q", "/opt/q/romburn"},
    {"LinuxWriterAllowio", Tool::Writer, false, kLinux, "/opt/q", "/opt/q/allowio|romburn|0x378"},
    {"LinuxReaderDirect", Tool::Reader, true, kLinux, "/opt/q", "/opt/q/romdump"},
    {"LinuxReaderAllowio", Tool::Reader, false, kLinux, "/opt/q", "/opt/q/allowio|romdump|0x378"},
    {"LinuxReaderNotChosen", Tool::Reader, kNotChosen, kLinux, "/opt/q",
     "/opt/q/allowio|romdump|0x378"},
    // Blanks and shell characters stay inside the program path, never in the arguments.
    {"LinuxBlanks", Tool::Reader, true, kLinux, "/home/a b", "/home/a b/romdump"},
    {"LinuxShellCharacters", Tool::Writer, false, kLinux, "/home/a b/x;$(rm -rf ~)'",
     "/home/a b/x;$(rm -rf ~)'/allowio|romburn|0x378"},
    // A folder name from an old Latin-1 system: the byte 0xE9 is no valid UTF-8 and stays.
    {"LinuxNotUtf8Direct", Tool::Reader, true, kLinux, "/home/lat\xE9n", "/home/lat\xE9n/romdump"},
    {"LinuxNotUtf8Allowio", Tool::Writer, false, kLinux, "/home/lat\xE9n",
     "/home/lat\xE9n/allowio|romburn|0x378"},
};

class ToolCommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(ToolCommandTable, BuildsProgramAndArguments) {
    const CommandCase& c = GetParam();
    const ToolCommand command = tool_command(c.tool, c.apppath, c.win9x, c.platform);
    std::string got = command.program.native();
    for (const QString& argument : command.arguments) {
        got += '|' + argument.toStdString();
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(AllCases, ToolCommandTable, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace q7352
