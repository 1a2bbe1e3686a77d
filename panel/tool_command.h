// The command lines that start the two tools, as a program path and its arguments. They
// are built from apppath and the operating-system choice and handed to the system as
// they are: never through a shell, never split again, so an apppath holding blanks or
// shell characters names a folder and nothing more.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace q7352 {

enum class Tool { Reader, Writer }; // romdump, romburn

enum class Platform { Windows, Linux };

#ifdef _WIN32
inline constexpr Platform kHostPlatform = Platform::Windows;
#else
inline constexpr Platform kHostPlatform = Platform::Linux;
#endif

struct ToolCommand {
    QString program;
    QStringList arguments;

    friend bool operator==(const ToolCommand&, const ToolCommand&) = default;
};

// The tool is started directly when win9x is true; otherwise, also while no operating
// system has been chosen, through allowio, which gets the tool's bare name (it finds the
// tool in the current folder, apppath) and the port address.
ToolCommand tool_command(Tool tool, const QString& apppath, std::optional<bool> win9x,
                         Platform platform = kHostPlatform);

} // namespace q7352
