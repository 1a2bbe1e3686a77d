#include "panel/tool_command.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace q7352 {

void PrintTo(const ToolCommand& command, std::ostream* out) {
    *out << '"' << command.program.toStdString() << '"';
    for (const QString& argument : command.arguments) {
        *out << " \"" << argument.toStdString() << '"';
    }
}

namespace {

struct CommandCase {
    Tool tool;
    std::optional<bool> win9x;
    Platform platform;
    const char* apppath;
    const char* program;
    QStringList arguments;
};

const CommandCase kCommandCases[] = {
    // Windows: the writer's allowio without extension, the reader's with it.
    {Tool::Writer, true, Platform::Windows, "C:\\Q7352", "C:\\Q7352\\romburn.exe", {}},
    {Tool::Writer,
     false,
     Platform::Windows,
     "C:\\Q7352",
     "C:\\Q7352\\allowio",
     {"romburn.exe", "0x378"}},
    {Tool::Reader, true, Platform::Windows, "C:\\Q7352", "C:\\Q7352\\romdump.exe", {}},
    {Tool::Reader,
     false,
     Platform::Windows,
     "C:\\Q7352",
     "C:\\Q7352\\allowio.exe",
     {"romdump.exe", "0x378"}},
    // No operating system chosen yet: through allowio, like the NT family.
    {Tool::Writer,
     std::nullopt,
     Platform::Windows,
     "C:\\Q7352",
     "C:\\Q7352\\allowio",
     {"romburn.exe", "0x378"}},
    {Tool::Reader,
     std::nullopt,
     Platform::Windows,
     "C:\\Q7352",
     "C:\\Q7352\\allowio.exe",
     {"romdump.exe", "0x378"}},
    // A drive root keeps its separator; the literal is joined with none added.
    {Tool::Reader, true, Platform::Windows, "C:\\", "C:\\\\romdump.exe", {}},
    // Linux.
    {Tool::Writer, true, Platform::Linux, "/opt/q7352", "/opt/q7352/romburn", {}},
    {Tool::Writer,
     false,
     Platform::Linux,
     "/opt/q7352",
     "/opt/q7352/allowio",
     {"romburn", "0x378"}},
    {Tool::Reader, true, Platform::Linux, "/opt/q7352", "/opt/q7352/romdump", {}},
    {Tool::Reader,
     false,
     Platform::Linux,
     "/opt/q7352",
     "/opt/q7352/allowio",
     {"romdump", "0x378"}},
    {Tool::Reader,
     std::nullopt,
     Platform::Linux,
     "/opt/q7352",
     "/opt/q7352/allowio",
     {"romdump", "0x378"}},
    // Blanks and shell characters stay inside the program path, never in the arguments.
    {Tool::Writer,
     false,
     Platform::Linux,
     "/home/a b/x;$(rm -rf ~)'",
     "/home/a b/x;$(rm -rf ~)'/allowio",
     {"romburn", "0x378"}},
    {Tool::Reader, true, Platform::Linux, "/home/a b", "/home/a b/romdump", {}},
    {Tool::Reader,
     false,
     Platform::Windows,
     "C:\\Program Files\\Q 7352",
     "C:\\Program Files\\Q 7352\\allowio.exe",
     {"romdump.exe", "0x378"}},
};

class ToolCommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(ToolCommandTable, BuildsProgramAndArguments) {
    const CommandCase& c = GetParam();
    const ToolCommand expected{QString::fromUtf8(c.program), c.arguments};
    EXPECT_EQ(tool_command(c.tool, QString::fromUtf8(c.apppath), c.win9x, c.platform), expected);
}

INSTANTIATE_TEST_SUITE_P(AllCases, ToolCommandTable, testing::ValuesIn(kCommandCases));

} // namespace
} // namespace q7352
