// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/port_kinds.h"

#include "base/message_text.h"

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

// The setting as a shell takes it: quoted when it holds anything but the characters of a
// plain word, as an I²C adapter's name with blanks or parentheses does.
std::string pasteable(const std::string& setting) {
    const bool plain = std::all_of(setting.begin(), setting.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("_-.,:=/@%+").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (plain) {
        return setting;
    }
    std::string quoted = "'";
    for (const char c : setting) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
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
    if (const PortKind* kind = device_kind(setting)) {
        const std::string device = setting.find('/') == std::string_view::npos
                                       ? "/dev/" + std::string(setting)
                                       : std::string(setting);
        const std::string meant = std::string(kind->prefix) + device;
        if (kind == &kGpioKind) {
            return filled(_("unknown kind of port; a GPIO chip needs its lines: %s"),
                          meant + ",scl=LINE,sda=LINE,sdain=LINE");
        }
        return filled(_("unknown kind of port; did you mean %s?"), meant);
    }
    // The word before any colon, against each kind's name: ch341a and flashrom's ch341a_spi
    // begin with ch341, pp with ppdev, SIM is sim.
    const std::string word = lower_case(setting.substr(0, setting.find(':')));
    for (const PortKind* kind : kKinds) {
        const std::string_view name = kind->prefix.substr(0, kind->prefix.size() - 1);
        if (word.size() >= 2 && (word.starts_with(name) || name.starts_with(word))) {
            // TRANSLATORS: a kind of port ("ch341:"), then its whole form.
            return filled(_("unknown kind of port; did you mean %s? (%s)"), kind->prefix,
                          kind->usage);
        }
    }
    // TRANSLATORS: the place says the forms to use: "use ppdev:DEVICE, …".
    return filled(_("unknown kind of port; %s"), kind_usages());
}

std::string offered_text(const OfferedPorts& offered) {
    // TRANSLATORS: the title of a section of the ports' list: "parallel ports:".
    std::string text = filled(_("%s:\n"), offered.title);
    for (const OfferedPort& port : offered.ports) {
        const std::string setting = pasteable(port.setting);
        text += port.about.empty() ? "  " + setting + "\n"
                                   // TRANSLATORS: a port of this machine, then what it is.
                                   : filled(_("  %s  (%s)\n"), setting, port.about);
    }
    if (offered.ports.empty()) {
        text += offered.none.empty() ? std::string(_("  none\n"))
                                     : filled(_("  none (%s)\n"), offered.none);
    }
    return text;
}

std::string offered_ports() {
    std::string text;
    for (const PortKind* kind : kKinds) {
        if (kind->offered != nullptr) {
            text += offered_text(kind->offered());
        }
    }
    return text;
}

} // namespace q7352
