// SPDX-License-Identifier: GPL-2.0-or-later
// The I²C adapters as the kernel lists them in sysfs: their numbers and names, the adapter
// that a setting names, and whether one is one of the PC's own buses.
#include "link/i2c_adapters.h"

#include "base/file_descriptor.h"
#include "base/message_text.h"
#include "link/numbered_entries.h"
#include "link/port_kinds.h"
#include "link/setting_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace q7352 {

namespace {

constexpr std::string_view kNodePrefix = "/dev/i2c-";
// Adapters with a /dev/i2c-N, and every adapter the kernel has, as i2cdetect -l looks.
constexpr char kChardevFolder[] = "/sys/class/i2c-dev";
constexpr char kBusFolder[] = "/sys/bus/i2c/devices";
constexpr std::string_view kAdapterPrefix = "i2c-";
// The buses whose adapters are the PC's own: the chipset's SMBus with the memory modules'
// SPD EEPROMs, a graphics card's display channels with the monitor's EDID.
constexpr std::array<std::string_view, 1> kPcBuses = {"pci"};

// A small sysfs file's text without its trailing newline; none when it cannot be read.
// Read with open and read, as sysfs attributes are meant to be.
std::optional<std::string> read_attribute(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string text(256, '\0');
    const ssize_t length = ::read(file.get(), text.data(), text.size());
    if (length < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// The components of where a sysfs link leads: "../../../devices/pci0000:00/0000:00:01.3/i2c-0"
// for an adapter, "../../../bus/pci" for a device's subsystem. Empty when path is no link.
std::vector<std::string> link_target(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    std::vector<std::string> components;
    for (const std::string_view component : split(target, '/')) {
        if (!component.empty()) {
            components.emplace_back(component);
        }
    }
    return components;
}

// The bus that a device sits on, from its subsystem link; empty for a class device (a
// graphics card's connector) and for a folder that is no device.
std::string bus_of(const std::string& device) {
    const auto subsystem = link_target(device + "/subsystem");
    const std::size_t size = subsystem.size();
    return size >= 2 && subsystem[size - 2] == "bus" ? subsystem.back() : std::string();
}

// One adapter as i2cdetect -l lists it.
struct AdapterEntry {
    unsigned number;
    std::string name;
};

std::string adapter_title(unsigned number) {
    return std::string(kAdapterPrefix) + std::to_string(number);
}

std::string adapter_name(unsigned number) {
    const std::string title = adapter_title(number);
    if (auto name = read_attribute(std::string(kChardevFolder) + "/" + title + "/name")) {
        return *name;
    }
    return read_attribute(std::string(kBusFolder) + "/" + title + "/name").value_or("");
}

// The adapters listed in folder (its entries i2c-N), by number.
std::vector<AdapterEntry> adapters_in(const char* folder) {
    std::vector<AdapterEntry> found;
    for (const auto& [number, entry] : numbered_entries(folder, kAdapterPrefix)) {
        found.push_back({number, adapter_name(number)});
    }
    return found;
}

std::string listed(const std::vector<AdapterEntry>& adapters) {
    std::string list;
    for (const AdapterEntry& adapter : adapters) {
        append_listed(list, adapter_title(adapter.number) + " " + quoted(adapter.name));
    }
    return list;
}

// An ADAPTER of digits is taken for a number.
bool as_number(std::string_view adapter, unsigned& number) {
    return std::isdigit(static_cast<unsigned char>(adapter.front())) &&
           parse_count(adapter, number);
}

// Whether a setting can name an adapter by this name: a slash makes ADAPTER a path, digits
// a number, and commas and equals signs split the setting into its options.
bool nameable(std::string_view name) {
    unsigned number = 0;
    return !name.empty() && name.find_first_of("/,=") == std::string_view::npos &&
           !as_number(name, number);
}

// The device that an adapter hangs from decides whose bus it is: going up from the adapter,
// the first device on a bus other than I²C itself (a multiplexer's channel hangs from the
// multiplexer, which sits on another adapter). A USB bridge's adapter hangs from its USB or
// HID device, a board's controller from a platform device; the chipset's SMBus and a
// graphics card's display channels (through its connectors, which are class devices) from
// a PCI device.
struct PcBus {
    bool certain; // false where sysfs does not say where the adapter hangs
    std::string why;
};

// Why the tools keep off the adapter: it hangs from a device on one of the PC's own buses,
// or sysfs does not say where it hangs, so it may. None when it hangs from a device on any
// other bus, or from none.
std::optional<PcBus> pc_bus_parent(unsigned number) {
    // The adapter's link leads to where it sits: its ancestors, after "devices".
    const std::string adapter = std::string(kBusFolder) + "/" + adapter_title(number);
    errno = 0;
    const auto place = link_target(adapter);
    const auto top = std::find(place.rbegin(), place.rend(), "devices");
    if (top == place.rend()) {
        return PcBus{
            false,
            place.empty() && errno != 0
                ? filled(_("sysfs does not say where it hangs: %s: %s"), adapter, errno_text(errno))
                : filled(_("sysfs does not say where it hangs: %s leads nowhere under "
                           "/sys/devices"),
                         adapter)};
    }
    std::string device = adapter;
    for (auto ancestor = place.rbegin() + 1; ancestor != top; ++ancestor) {
        device += "/..";
        const std::string bus = bus_of(device);
        if (bus.empty() || bus == "i2c") {
            continue;
        }
        if (std::find(kPcBuses.begin(), kPcBuses.end(), bus) == kPcBuses.end()) {
            return std::nullopt;
        }
        // TRANSLATORS: the bus ("pci"), then the device's name in sysfs.
        return PcBus{true, filled(_("it hangs from the %s device %s"), bus, *ancestor)};
    }
    return std::nullopt;
}

} // namespace

std::string described_i2c_adapter(unsigned number) {
    return adapter_title(number) + " " + quoted(adapter_name(number));
}

std::optional<std::string> i2c_adapter_node(const std::string& adapter, std::string& failure) {
    if (adapter.find('/') != std::string::npos) {
        return adapter;
    }
    unsigned number = 0;
    if (as_number(adapter, number)) {
        return std::string(kNodePrefix) + std::to_string(number);
    }
    std::vector<AdapterEntry> matches;
    for (AdapterEntry& entry : adapters_in(kChardevFolder)) {
        if (entry.name == adapter) {
            matches.push_back(std::move(entry));
        }
    }
    if (matches.size() == 1) {
        return std::string(kNodePrefix) + std::to_string(matches.front().number);
    }
    // Two bridges of one kind carry one name, and their numbers follow the order in which
    // they were plugged in: taking the first would drive a bus nobody chose.
    if (!matches.empty()) {
        failure = filled(_("%s names more than one I²C adapter (%s): name it by its number or its "
                           "path"),
                         quoted(adapter), listed(matches));
    } else {
        failure =
            filled(_("no I²C adapter is named %s; %s"), quoted(adapter), detected_i2c_adapters());
    }
    return std::nullopt;
}

std::optional<std::string> pc_bus_refusal(unsigned number) {
    const auto parent = pc_bus_parent(number);
    if (!parent) {
        return std::nullopt;
    }
    return filled(parent->certain
                      // TRANSLATORS: the adapter, then why it is taken for one of the PC's
                      // own buses.
                      ? _("%s is one of the PC's own buses (%s), where the memory modules' SPD "
                          "EEPROMs or a monitor's EDID sit at 0x50 to 0x57 and a write can leave "
                          "the PC or the screen unusable; add ,force only if the switch is wired "
                          "to it")
                      // TRANSLATORS: the adapter, then why it may be one of the PC's own
                      // buses.
                      : _("%s may be one of the PC's own buses (%s), where the memory modules' SPD "
                          "EEPROMs or a monitor's EDID sit at 0x50 to 0x57 and a write can leave "
                          "the PC or the screen unusable; add ,force only if the switch is wired "
                          "to it"),
                  described_i2c_adapter(number), parent->why);
}

std::string i2c_address_holder(unsigned number, unsigned address) {
    char client[64];
    std::snprintf(client, sizeof client, "%s/%u-%04x", kBusFolder, number, address);
    if (const auto driver = link_target(std::string(client) + "/driver"); !driver.empty()) {
        return filled(_("the kernel driver %s"), quoted(driver.back()));
    }
    if (const auto name = read_attribute(std::string(client) + "/name")) {
        return filled(_("the kernel's device %s (no driver bound)"), quoted(*name));
    }
    return _("a kernel driver");
}

std::vector<I2cAdapter> i2c_adapters() {
    const std::vector<AdapterEntry> entries = adapters_in(kChardevFolder);
    std::vector<I2cAdapter> adapters;
    for (const AdapterEntry& entry : entries) {
        const bool unique =
            std::count_if(entries.begin(), entries.end(),
                          [&](const AdapterEntry& other) { return other.name == entry.name; }) == 1;
        adapters.push_back(
            {entry.number, entry.name,
             unique && nameable(entry.name) ? entry.name : std::to_string(entry.number),
             pc_bus_refusal(entry.number).value_or("")});
    }
    return adapters;
}

std::string detected_i2c_adapters() {
    if (const auto adapters = adapters_in(kChardevFolder); !adapters.empty()) {
        return filled(_("i2cdetect -l lists %s"), listed(adapters));
    }
    if (const auto adapters = adapters_in(kBusFolder); !adapters.empty()) {
        return filled(_("the adapters %s have no /dev/i2c-N: load i2c-dev (modprobe i2c-dev)"),
                      listed(adapters));
    }
    return _("there is no I²C adapter at all: load the adapter's driver and i2c-dev (modprobe "
             "i2c-dev)");
}

OfferedPorts offered_i2c_adapters() {
    OfferedPorts offered{_("I²C adapters"), {}, {}};
    const std::vector<I2cAdapter> adapters = i2c_adapters();
    for (const I2cAdapter& adapter : adapters) {
        offered.ports.push_back({std::string(kI2cKind.prefix) + adapter.setting,
                                 adapter.refusal.empty()
                                     ? adapter_title(adapter.number) + " " + quoted(adapter.name)
                                     : filled(_("refused: %s"), adapter.refusal)});
    }
    if (adapters.empty()) {
        offered.none = detected_i2c_adapters();
    }
    return offered;
}

} // namespace q7352
