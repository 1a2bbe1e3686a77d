// SPDX-License-Identifier: GPL-2.0-or-later
// The command lines that start the two tools, as a program path and its arguments, and the
// port setting that they are given in Q7352_PORT. They are built from apppath, the
// operating-system choice and the port and handed to the system as they are: never through
// a shell, never split again, so an apppath holding blanks or shell characters names a
// folder and nothing more. The program path keeps apppath's bytes, also where they are no
// valid text.
#pragma once

#include "tools/transfer_protocol.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
    std::string port; // Q7352_PORT of the tool, and of allowio before it

    friend bool operator==(const ToolCommand&, const ToolCommand&) = default;
};

// Whether the tool is started through allowio, which gets the tool's bare name (it finds
// the tool in the current folder, apppath) and the port address. On Windows that is so
// unless win9x is true, also while no operating system has been chosen, and the address
// is always 0x378. On Linux the port alone decides: through allowio exactly when its kind
// is reached by direct I/O, with the setting's base as the address, whatever operating
// system was chosen.
bool through_allowio(std::optional<bool> win9x, std::string_view port,
                     Platform platform = kHostPlatform);
ToolCommand tool_command(Tool tool, const std::filesystem::path& apppath, std::optional<bool> win9x,
                         std::string_view port, Platform platform = kHostPlatform);
// The reader's command line with romdump's --probe after it, started as the reader is.
ToolCommand probe_command(const std::filesystem::path& apppath, std::optional<bool> win9x,
                          std::string_view port, Platform platform = kHostPlatform);

// Why allowio refused to start the tool, for each of its refusals; empty for any other
// outcome.
QString allowio_refusal(ToolOutcome outcome);
// The same for an exit status that is allowio's own (125 access refused, 126 the tool can't
// run, 127 no tool); empty for any other status, which is the tool's.
QString allowio_refusal(int exit_status);

} // namespace q7352
