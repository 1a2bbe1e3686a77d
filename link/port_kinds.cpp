// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/port_kinds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace q7352 {

namespace {

// In the order of port_forms().
constexpr std::array kKinds = {&kPpdevKind, &kDirectIoKind, &kGpioKind,
                               &kI2cKind,   &kCh341Kind,    &kSimKind};

// The devices that other tools name by their paths, by the names the kernel gives them.
struct DeviceName {
    std::string_view stem; // "parport", then the device's number
    const PortKind* kind;
};
constexpr std::array kDeviceNames = {DeviceName{"parport", &kPpdevKind},
                                     DeviceName{"i2c-", &kI2cKind},
                                     DeviceName{"gpiochip", &kGpioKind}};

// The kind whose device the last part of path names, as the kernel numbers them.
const PortKind* device_kind(std::string_view path) {
    const std::string name = std::filesystem::path(path).filename().string();
    for (const DeviceName& device : kDeviceNames) {
        const std::string_view number =
            std::string_view(name).substr(std::min(name.size(), device.stem.size()));
        if (name.starts_with(device.stem) && !number.empty() &&
            std::all_of(number.begin(), number.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            return device.kind;
        }
    }
    return nullptr;
}

std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return lower;
}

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

std::string with_kind(std::string_view setting) {
    const PortKind* kind = setting.starts_with('/') ? device_kind(setting) : nullptr;
    return kind == nullptr || kind == &kGpioKind ? std::string(setting)
                                                 : std::string(kind->prefix) + std::string(setting);
}

std::string unknown_kind(std::string_view setting) {
    const std::string refused = "unknown kind of port; ";
    if (const PortKind* kind = device_kind(setting)) {
        const std::string device = setting.find('/') == std::string_view::npos
                                       ? "/dev/" + std::string(setting)
                                       : std::string(setting);
        if (kind == &kGpioKind) {
            return refused + "a GPIO chip needs its lines: " + std::string(kind->prefix) + device +
                   ",scl=LINE,sda=LINE,sdain=LINE";
        }
        return refused + "did you mean " + std::string(kind->prefix) + device + "?";
    }
    // The word before any colon, against each kind's name: ch341a and flashrom's ch341a_spi
    // begin with ch341, pp with ppdev, SIM is sim.
    const std::string word = lower_case(setting.substr(0, setting.find(':')));
    for (const PortKind* kind : kKinds) {
        const std::string_view name = kind->prefix.substr(0, kind->prefix.size() - 1);
        if (word.size() >= 2 && (word.starts_with(name) || name.starts_with(word))) {
            return refused + "did you mean " + std::string(kind->prefix) + "? (" +
                   std::string(kind->usage) + ")";
        }
    }
    return refused + kind_usages();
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
