// SPDX-License-Identifier: GPL-2.0-or-later
// Which port the tools are given and where that choice comes from, and keeping the
// user's remembered port.
#pragma once

#include "link/remembered_port.h"

#include <optional>
#include <string>

namespace q7352::cli {

// The source's name in JSON: "--port", "Q7352_PORT", "remembered" or "default".
const char* source_name(PortSource source);

struct PortChoice {
    std::string setting;
    PortSource source = PortSource::Default;
    std::string told; // "--port", "Q7352_PORT", "remembered in PATH" or "the default"
};

// --port, else the port of link/remembered_port.h's chosen_port: Q7352_PORT when set and
// not empty, else the user's remembered port, else the default. The paths of a given
// setting are made absolute here, as the tools run in a folder of their own; a remembered
// one must hold absolute paths already. Throws a Failure when the remembered file is there
// but cannot be read or taken.
PortChoice choose_port(const std::optional<std::string>& option);

// port --list for scripts: {"kinds": [{"kind": "ppdev", "title": "parallel ports",
// "ports": [{"setting": "ppdev:/dev/parport0", "about": "..." or null}], "none": null, or
// when there is none, why ("" if not said)}, ...]}, each setting unquoted, as a program
// passes it on.
std::string offered_ports_json();

struct KeptPort {
    std::string setting;          // as kept, its paths absolute
    std::string how;              // what the check found
    bool through_allowio = false; // checked by allowio's rule, not opened
};

// Opens the bus as the tools would and lets go of it at once, sending nothing on it;
// then keeps it for the user. A direct-I/O setting is checked as allowio checks it, since
// the tools are started through allowio for it. Throws a Failure, remembering nothing, when
// it can't be opened or kept.
KeptPort remember_port(const std::string& setting);

} // namespace q7352::cli
