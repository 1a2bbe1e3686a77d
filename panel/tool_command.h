// The command lines that start the two tools, as a program path and its arguments. They
// are built from apppath and the operating-system choice and handed to the system as
// they are: never through a shell, never split again, so an apppath holding blanks or
// shell characters names a folder and nothing more. The program path keeps apppath's
// bytes, also where they are no valid text.
#pragma once

#include "tools/transfer_protocol.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

namespace q7352 {

enum class Platform { Windows, Linux };

#ifdef _WIN32
inline constexpr Platform kHostPlatform = Platform::Windows;
#else
inline constexpr Platform kHostPlatform = Platform::Linux;
#endif

struct ToolCommand {
    std::filesystem::path program;
    QStringList arguments;

    friend bool operator==(const ToolCommand&, const ToolCommand&) = default;
};

// The tool is started directly when win9x is true; otherwise, also while no operating
// system has been chosen, through allowio, which gets the tool's bare name (it finds the
// tool in the current folder, apppath) and the port address.
ToolCommand tool_command(Tool tool, const std::filesystem::path& apppath, std::optional<bool> win9x,
                         Platform platform = kHostPlatform);
bool through_allowio(std::optional<bool> win9x);
// The reader's command line with romdump's --probe after it, started as the reader is.
ToolCommand probe_command(const std::filesystem::path& apppath, std::optional<bool> win9x,
                          Platform platform = kHostPlatform);

// Why allowio refused to start the tool, for each of its refusals; empty for any other
// outcome.
QString allowio_refusal(ToolOutcome outcome);
// The same for an exit status that is allowio's own (125 access refused, 126 the tool can't
// run, 127 no tool); empty for any other status, which is the tool's.
QString allowio_refusal(int exit_status);

} // namespace q7352
