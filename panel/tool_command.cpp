// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/tool_command.h"

#include "link/port_forms.h"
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

// Each path name begins with its separator because it is appended to apppath as it stands:
// "/opt/q" and "/romdump" give "/opt/q/romdump". The bare names have none.
constexpr ToolNames kWindowsReader = {"\\romdump.exe", "\\allowio.exe", "romdump.exe"};
constexpr ToolNames kWindowsWriter = {"\\romburn.exe", "\\allowio", "romburn.exe"};
constexpr ToolNames kLinuxReader = {"/romdump", "/allowio", "romdump"};
constexpr ToolNames kLinuxWriter = {"/romburn", "/allowio", "romburn"};

constexpr const char* kPortAddress = "0x378";

// The reference is to a constant that lives as long as the program, so callers may keep it.
const ToolNames& names_for(Tool tool, Platform platform) {
    if (platform == Platform::Windows) {
        return tool == Tool::Reader ? kWindowsReader : kWindowsWriter;
    }
    return tool == Tool::Reader ? kLinuxReader : kLinuxWriter;
}

} // namespace

bool through_allowio(std::optional<bool> win9x, std::string_view port, Platform platform) {
    if (platform == Platform::Windows) {
        return !win9x.value_or(false);
    }
    return goes_through_allowio(port);
}

ToolCommand tool_command(Tool tool, const std::filesystem::path& apppath, std::optional<bool> win9x,
                         std::string_view port, Platform platform) {
    const ToolNames& names = names_for(tool, platform);
    const std::string setting(port);
    if (!through_allowio(win9x, port, platform)) {
        // Started directly, the tool gets no arguments; the port reaches it through the setting
        // alone, which ToolProcess::start puts into its environment.
        return {apppath.native() + names.direct, {}, setting};
    }
    // On Linux the address is what follows the first colon: "kind:0x278" gives "0x278". Without a
    // colon, find returns npos, adding 1 wraps it to 0, and the whole setting becomes the address.
    const QString address = platform == Platform::Windows
                                ? QLatin1String(kPortAddress)
                                : QString::fromStdString(setting.substr(setting.find(':') + 1));
    // The tool's name comes before the address, and the setting still goes along whole, kind
    // included.
    return {apppath.native() + names.launcher, {QLatin1String(names.launched), address}, setting};
}

ToolCommand probe_command(const std::filesystem::path& apppath, std::optional<bool> win9x,
                          std::string_view port, Platform platform) {
    ToolCommand command = tool_command(Tool::Reader, apppath, win9x, port, platform);
    // Appended last, so that it follows whatever tool_command put there: it is the only argument
    // of a direct start, and the third one after the tool's name and the address when allowio is
    // the program.
    command.arguments.append(QLatin1String(kProbeOption));
    return command;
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

// Goes from status to outcome to text, so both overloads share one wording. ToolProcess also comes
// here with allowio's cannot-run status when its own start of a program fails that way.
QString allowio_refusal(int exit_status) {
    const std::optional<ToolOutcome> refusal = allowio_refusal_outcome(exit_status);
    return refusal ? allowio_refusal(*refusal) : QString();
}

} // namespace q7352
