// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/message_text.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/remembered_port.h"

namespace q7352 {

namespace {

OpenedPort dispatch(std::string_view setting) {
    const PortKind* kind = kind_of(setting);
    if (kind == nullptr) {
        return {nullptr, unknown_kind(setting)};
    }
    // A kind may offer only open_bus, so the pointer is tested before the call.
    if (kind->open_port == nullptr) {
        return {nullptr, _("no port of lines: the adapter clocks the bus itself")};
    }
    // The kind receives only what follows its prefix: with "io:" as the prefix, "io:0x378,force"
    // arrives as "0x378,force".
    return kind->open_port(setting.substr(kind->prefix.size()));
}

} // namespace

OpenedPort open_port(std::string_view setting) {
    setting = effective_port_setting(setting);
    OpenedPort opened = dispatch(setting);
    if (!opened.port) {
        // A kind may fail without a reason; this gives port_error something to report.
        if (opened.error.empty()) {
            opened.error = _("cannot be opened");
        }
        opened.error = port_error(setting, opened.error);
    }
    return opened;
}

// An error in choosing the setting is returned unchanged, before any port is opened.
OpenedPort open_port_from_environment() {
    const ChosenPort chosen = chosen_port();
    if (!chosen.error.empty()) {
        return {nullptr, chosen.error};
    }
    return open_port(chosen.setting);
}

} // namespace q7352
