#include "panel/tool_command.h"

#include "tools/probe_status.h"

#include <QCoreApplication>

namespace q7352 {

namespace {

// What follows apppath on each platform. On Windows the writer's line names allowio
// without its extension and the reader's with it; both stay exactly so.
struct ToolNames {
    const char* direct;   // apppath + this, started on its own
    const char* launcher; // apppath + this, started with the two arguments below
    const char* launched; // the tool's bare name, for the launcher
};

constexpr ToolNames kWindowsReader = {"\\romdump.exe", "\\allowio.exe", "romdump.exe"};
constexpr ToolNames kWindowsWriter = {"\\romburn.exe", "\\allowio", "romburn.exe"};
constexpr ToolNames kLinuxReader = {"/romdump", "/allowio", "romdump"};
constexpr ToolNames kLinuxWriter = {"/romburn", "/allowio", "romburn"};

constexpr const char* kPortAddress = "0x378";

const ToolNames& names_for(Tool tool, Platform platform) {
    if (platform == Platform::Windows) {
        return tool == Tool::Reader ? kWindowsReader : kWindowsWriter;
    }
    return tool == Tool::Reader ? kLinuxReader : kLinuxWriter;
}

} // namespace

ToolCommand tool_command(Tool tool, const std::filesystem::path& apppath, std::optional<bool> win9x,
                         Platform platform) {
    const ToolNames& names = names_for(tool, platform);
    if (!through_allowio(win9x)) {
        return {apppath.native() + names.direct, {}};
    }
    return {apppath.native() + names.launcher,
            {QLatin1String(names.launched), QLatin1String(kPortAddress)}};
}

ToolCommand probe_command(const std::filesystem::path& apppath, std::optional<bool> win9x,
                          Platform platform) {
    ToolCommand command = tool_command(Tool::Reader, apppath, win9x, platform);
    command.arguments.append(QLatin1String(kProbeOption));
    return command;
}

bool through_allowio(std::optional<bool> win9x) {
    return !win9x.value_or(false);
}

QString allowio_refusal(ToolOutcome outcome) {
    switch (outcome) {
    case ToolOutcome::AllowioDenied:
        return QCoreApplication::translate("q7352::tool_command", "allowio 未能取得并口的访问权限");
    case ToolOutcome::AllowioCannotRun:
        return QCoreApplication::translate("q7352::tool_command", "不是可以运行的程序");
    case ToolOutcome::AllowioNoTool:
        return QCoreApplication::translate("q7352::tool_command", "程序不存在");
    default:
        return {};
    }
}

QString allowio_refusal(int exit_status) {
    const std::optional<ToolOutcome> refusal = allowio_refusal_outcome(exit_status);
    return refusal ? allowio_refusal(*refusal) : QString();
}

} // namespace q7352
