// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/port_kinds.h"

#include <array>

namespace q7352 {

namespace {

// In the order of port_forms().
constexpr std::array kKinds = {&kPpdevKind, &kDirectIoKind, &kGpioKind,
                               &kI2cKind,   &kCh341Kind,    &kSimKind};

} // namespace

std::span<const PortKind* const> port_kinds() {
    return kKinds;
}

const PortKind* kind_of(std::string_view setting) {
    for (const PortKind* kind : kKinds) {
        if (setting.starts_with(kind->prefix)) {
            return kind;
        }
    }
    return nullptr;
}

std::string offered_ports() {
    std::string text;
    for (const PortKind* kind : kKinds) {
        if (kind->offered != nullptr) {
            text += kind->offered();
        }
    }
    return text;
}

} // namespace q7352
