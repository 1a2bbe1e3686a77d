// SPDX-License-Identifier: GPL-2.0-or-later
// The port that a user keeps for the tools, and the rule that picks the port a run uses:
// Q7352_PORT when it is set and not empty, else the remembered port, else the default.
// vlanctl, romdump and romburn all take their port by this one rule.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace q7352 {

// $XDG_CONFIG_HOME/q7352/port (an absolute XDG_CONFIG_HOME only), else
// ~/.config/q7352/port: one line, the setting that `vlanctl port SETTING` keeps.
std::filesystem::path remembered_port_file();

struct RememberedPort {
    std::optional<std::string> setting; // none: no such file
    std::string error; // the file is there but holds no setting that can be taken: one line
                       // naming it and why
};

// The first line of the remembered file, without the blanks around it.
RememberedPort remembered_port();

// Where a run's port comes from, as the rule takes them in turn (the command line's option
// only where a front end has one).
enum class PortSource { Option, Environment, Remembered, Default };

struct ChosenPort {
    std::string setting; // empty only with an error
    PortSource origin = PortSource::Default;
    std::string source;  // said to the reader: "Q7352_PORT", "remembered in PATH", "the default"
    std::string error;   // the remembered file can't be read, as RememberedPort tells it
};

// The port of a run: Q7352_PORT of the environment when set and not empty, else the
// remembered port, else kDefaultPortSetting.
ChosenPort chosen_port();

} // namespace q7352
