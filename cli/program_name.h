// SPDX-License-Identifier: GPL-2.0-or-later
// What the messages and the help call this program: the name it was started by, as the
// user typed it. The launcher starts it as "q7352", its own file is "vlanctl", and a
// message must name a command that the user has.
#pragma once

#include <cerrno>
#include <string>

namespace q7352::cli {

inline std::string program_name() {
    return program_invocation_short_name; // argv[0] without its folder
}

} // namespace q7352::cli
