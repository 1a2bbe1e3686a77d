// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/port_choice.h"

#include "base/files.h"
#include "base/message_text.h"
#include "cli/outcome.h"
#include "cli/program_name.h"
#include "link/eeprom_bus.h"
#include "link/io_port.h"
#include "link/parallel_ports.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/remembered_port.h"
#include "link/setting_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace q7352::cli {

namespace fs = std::filesystem;

namespace {

// The commands start the tools of a direct-I/O setting through allowio, which grants the
// port: the setting is checked by allowio's rule, the ports of a parallel port, on a
// machine that has direct port I/O at all. Nothing is granted here.
void check_direct_io(const std::string& setting) {
    // An empty answer means direct port I/O is available. This comes first, so on a machine
    // without it the address isn't judged at all.
    if (const std::string missing = direct_io_missing(); !missing.empty()) {
        throw Failure(kUnusable, filled(_("port %s: %s; nothing remembered"), setting, missing));
    }
    // The prefix is cut off by its length, so the setting must already carry its kind;
    // remember_port sees to that with with_kind and kind_of before it calls here.
    std::uint16_t base = 0;
    if (!parse_io_base(std::string_view(setting).substr(kDirectIoKind.prefix.size()), base)) {
        throw Failure(kUnusable, filled(_("port %s: the base address must be hexadecimal, "
                                          "such as io:0x378; nothing remembered"),
                                        setting));
    }
    // Only an exact base passes. With 0x378 alone in the list, io:0x378 is taken and io:0x379
    // refused, although it lies next to it.
    const std::vector<unsigned long> bases = grantable_bases(listed_parallel_ports());
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
        // The refusal names what would be taken, in the form the user can type: bases 0x378 and
        // 0x278 give "io:0x378, io:0x278".
        std::string named;
        for (const unsigned long grantable : bases) {
            char text[32];
            std::snprintf(text, sizeof text, "%sio:0x%lx", named.empty() ? "" : ", ", grantable);
            named += text;
        }
        throw Failure(kUnusable, filled(_("port %s: allowio grants only a parallel port's "
                                          "ports, here %s; nothing remembered"),
                                        setting, named));
    }
}

} // namespace

std::string offered_ports_json() {
    nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
    for (const PortKind* kind : port_kinds()) {
        // A kind without an offered function has no ports to list and is left out whole, rather
        // than shown with an empty list.
        if (kind->offered == nullptr) {
            continue;
        }
        const OfferedPorts offered = kind->offered();
        nlohmann::ordered_json ports = nlohmann::ordered_json::array();
        for (const OfferedPort& port : offered.ports) {
            // A default-constructed JSON value is null, so an empty description reaches scripts as
            // null and not as "".
            ports.push_back({{"setting", port.setting},
                             {"about", port.about.empty() ? nlohmann::ordered_json()
                                                          : nlohmann::ordered_json(port.about)}});
        }
        // The prefix loses its last character, the colon: "ppdev:" is told as "ppdev". The reason
        // in none is filled only when ports is empty, and is null otherwise.
        kinds.push_back({{"kind", kind->prefix.substr(0, kind->prefix.size() - 1)},
                         {"title", offered.title},
                         {"ports", ports},
                         {"none", offered.ports.empty() ? nlohmann::ordered_json(offered.none)
                                                        : nlohmann::ordered_json()}});
    }
    return nlohmann::ordered_json{{"kinds", kinds}}.dump() + "\n";
}

const char* source_name(PortSource source) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when PortSource grows. Default leaves the switch for the return below, which also
    // covers a value outside the enumeration.
    switch (source) {
    case PortSource::Option:
        return "--port";
    case PortSource::Environment:
        return "Q7352_PORT";
    case PortSource::Remembered:
        return "remembered";
    case PortSource::Default:
        break;
    }
    return "default";
}

PortChoice choose_port(const std::optional<std::string>& option) {
    // A given option is settled before chosen_port is called, so an unreadable remembered file
    // can't stop a command that names its port.
    if (option) {
        return {absolute_setting(with_kind(*option)), PortSource::Option, "--port"};
    }
    const ChosenPort chosen = chosen_port();
    // The error already says what is wrong with the remembered port; the message adds the command
    // that replaces it.
    if (!chosen.error.empty()) {
        throw Failure(kBadFile, filled(_("%s; remember one with %s port SETTING"), chosen.error,
                                       program_name()));
    }
    return {absolute_setting(with_kind(chosen.setting)), chosen.origin, chosen.source};
}

// Works in a fixed order: complete the setting, check it, and only then touch the file. A setting
// that fails its check leaves the port remembered earlier as it was.
KeptPort remember_port(const std::string& given) {
    // TRANSLATORS: "sim:/tmp/switch.bin opens; remembered in ...": what the check of the
    // setting found.
    KeptPort kept{absolute_setting(with_kind(given)), _("opens")};
    const std::string& setting = kept.setting;
    // The file keeps the setting as one line, so a line break inside would cut it in two. The
    // finished text is tested, which also catches a break that came in with the absolute path.
    if (setting.empty() || setting.find('\n') != std::string::npos) {
        throw Failure(kBadCommandLine,
                      filled(_("port: give one setting, %s; nothing remembered"), kind_names()));
    }
    // A setting of no known kind goes on to open_bus, whose error then tells the user. An opened
    // bus lives only as long as this if statement, so it is released before the file is written.
    if (const PortKind* kind = kind_of(setting); kind != nullptr && kind->through_allowio) {
        check_direct_io(setting);
        kept.how = _("is a parallel port that allowio grants (the tools are started through it)");
        kept.through_allowio = true;
    } else if (const OpenedBus opened = open_bus(setting); !opened.bus) {
        throw Failure(kUnusable, filled(_("%s; nothing remembered (%s port --list shows the "
                                          "ports of this machine)"),
                                        opened.error, program_name()));
    } // let go at once
    const fs::path file = remembered_port_file();
    std::error_code error;
    // The error_code form reports instead of throwing, and a folder that already exists is no
    // error. Either step's error ends in the one Failure below.
    fs::create_directories(file.parent_path(), error);
    if (!error) {
        const std::string line = setting + '\n';
        error = replace_file(file, std::as_bytes(std::span(line)), {});
    }
    if (error) {
        throw Failure(kBadFile, filled(_("cannot keep the port in %s: %s; nothing remembered"),
                                       file.string(), errno_text(error.value())));
    }
    return kept;
}

} // namespace q7352::cli
