// SPDX-License-Identifier: GPL-2.0-or-later
// The CH341As that libusb sees, by place and bus, and the one that a setting names, opened.
#include "link/ch341_devices.h"

#include "base/message_text.h"
#include "link/device_access.h"
#include "link/port_kinds.h"
#include "link/setting_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <libusb.h>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace q7352 {

namespace {

// Both ids must match for ch341s_in to take a device. The messages and the heading below spell out
// 1a86:5512 in their own text, so a change here has to be made there too.
constexpr std::uint16_t kVendor = 0x1a86;
constexpr std::uint16_t kProduct = 0x5512;

// The group that the package's udev rule gives the CH341A, beside the seat's user.
constexpr std::string_view kUsualGroup = "plugdev";
// Held untranslated and passed through _() only when open_ch341 reports a refused access. It names
// the group in words of its own, so it has to agree with kUsualGroup.
constexpr const char* kPackagedRule =
    N_("the CH341A's udev rule gives it to the user at the seat and to the group 'plugdev': the "
       "q7352 package installs it as /usr/lib/udev/rules.d/60-q7352-ch341a.rules (from the "
       "source, copy packaging/60-q7352-ch341a.rules into /etc/udev/rules.d); load it with sudo "
       "udevadm control --reload and sudo udevadm trigger, or plug the CH341A in again, and away "
       "from the seat join plugdev (see docs/usb-and-i2c-bridges.md)");

// How a setting names one CH341A: by place, by bus and device number, or not at all.
struct Wanted {
    // Exactly one of the two members is filled by parse_device: whether numbers holds a value
    // decides which one choose compares, and place is empty when it does.
    std::string place;
    std::optional<std::pair<unsigned, unsigned>> numbers;
};

// The test for empty text is needed because all_of holds for an empty range: without it "-1.2",
// with no bus before the dash, would pass as a place. Signs and spaces are refused as well.
bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// BUS-PORT[.PORT...] or BUS:DEVICE; none for anything else.
std::optional<Wanted> parse_device(const std::string& device) {
    unsigned bus = 0;
    unsigned number = 0;
    // A colon settles the form: text that has one is read as BUS:DEVICE or refused, never tried as
    // a place. "3:7" gives the pair (3, 7).
    if (const auto colon = device.find(':'); colon != std::string::npos) {
        if (!parse_count(std::string_view(device).substr(0, colon), bus) ||
            !parse_count(std::string_view(device).substr(colon + 1), number)) {
            return std::nullopt;
        }
        return Wanted{{}, std::pair(bus, number)};
    }
    const auto dash = device.find('-');
    if (dash == std::string::npos || !digits(std::string_view(device).substr(0, dash))) {
        return std::nullopt;
    }
    // Each part between the dots must be a number, so "3-1.2" is checked as "1" and "2", and
    // "3-1.x" is refused.
    for (const std::string_view port : split(std::string_view(device).substr(dash + 1), '.')) {
        if (!digits(port)) {
            return std::nullopt;
        }
    }
    // The place is kept as typed, since choose compares it as text: "03-1.2" is well formed here
    // but does not equal the place "3-1.2".
    return Wanted{device, std::nullopt};
}

// Pads both numbers to three digits, so 3 and 7 become "003" and "007". It reads only the numbers,
// which lets choose pass a device with an empty place.
std::string numbered(const Ch341Device& device) {
    char bus[8];
    char address[8];
    std::snprintf(bus, sizeof bus, "%03u", device.bus);
    std::snprintf(address, sizeof address, "%03u", device.address);
    // TRANSLATORS: the numbers that lsusb prints, "bus 003 device 007".
    return filled(_("bus %s device %s"), bus, address);
}

std::string listed(const std::vector<Ch341Device>& devices) {
    std::string list;
    for (const Ch341Device& device : devices) {
        // TRANSLATORS: a USB place, "3-1.2", then its bus and device numbers.
        append_listed(list, filled(_("%s (%s)"), device.place, numbered(device)));
    }
    return list;
}

// The usbfs node of a device, as libusb opens it.
std::string node_of(const Ch341Device& device) {
    // Bus 3, device 7 gives /dev/bus/usb/003/007; the zeros are part of the node's name. The path
    // goes only into the advice about permissions, while opening goes through libusb's device
    // pointer.
    char path[48];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", device.bus, device.address);
    return path;
}

struct TransferEnd {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using Transfer = std::unique_ptr<libusb_transfer, TransferEnd>;

// The devices that libusb lists, for as long as it lives.
class DeviceList {
public:
    explicit DeviceList(libusb_context* context)
        : count_(libusb_get_device_list(context, &list_)) {}
    ~DeviceList() {
        // A negative count is an error code and leaves no list to free. The 1 also drops the
        // list's reference on each device, so pointers taken from devices() must not be used after
        // this unless something else holds a reference.
        if (count_ >= 0) {
            libusb_free_device_list(list_, 1);
        }
    }
    // A copy would free the same list twice.
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    int error() const { return count_ < 0 ? static_cast<int>(count_) : 0; }
    std::span<libusb_device*> devices() const {
        // After a failed listing the span is empty, so a caller has to ask error() to tell that
        // from a machine with no devices.
        return {list_, count_ < 0 ? 0 : static_cast<std::size_t>(count_)};
    }

private:
    // Must stay declared before count_: members are initialised in this order, and the call that
    // sets count_ writes the list's address here. The other way round, the nullptr would overwrite
    // it.
    libusb_device** list_ = nullptr;
    ssize_t count_;
};

struct Found {
    // A copy that stands on its own, whereas the pointer beside it is borrowed from the DeviceList
    // and is good only while that list lives.
    Ch341Device described;
    libusb_device* device;
};

// The CH341As of the list, by bus and place.
std::vector<Found> ch341s_in(const DeviceList& list) {
    std::vector<Found> found;
    for (libusb_device* device : list.devices()) {
        libusb_device_descriptor descriptor;
        std::array<std::uint8_t, 7> ports;
        // Returns how many ports lead to the device, or a negative error. Zero, as for a root hub,
        // and errors are both skipped below, since neither gives a place. Only the first depth
        // entries of ports are filled in.
        const int depth = libusb_get_port_numbers(device, ports.data(), ports.size());
        // The descriptor is uninitialised until this call succeeds, so the call has to stay ahead
        // of the id tests in the chain.
        if (libusb_get_device_descriptor(device, &descriptor) != 0 ||
            descriptor.idVendor != kVendor || descriptor.idProduct != kProduct || depth <= 0) {
            continue;
        }
        Ch341Device described;
        described.bus = libusb_get_bus_number(device);
        described.address = libusb_get_device_address(device);
        described.place = std::to_string(described.bus) + "-";
        // Bus 3 with ports 1 and 2 becomes "3-1.2": the dash is already there, so the first port
        // takes no dot.
        for (int k = 0; k < depth; ++k) {
            described.place += (k == 0 ? "" : ".") + std::to_string(ports[k]);
        }
        found.push_back({std::move(described), device});
    }
    // Fixes an order that does not depend on libusb's. Places compare as text, so "3-10" comes
    // before "3-2".
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::pair(a.described.bus, a.described.place) <
               std::pair(b.described.bus, b.described.place);
    });
    return found;
}

// Leaves the borrowed device pointers behind, so the result may outlive the DeviceList.
std::vector<Ch341Device> described(const std::vector<Found>& found) {
    std::vector<Ch341Device> devices;
    for (const Found& device : found) {
        devices.push_back(device.described);
    }
    return devices;
}

// The CH341A that the setting names, or the reason there is none to take.
const Found* choose(const std::vector<Found>& found, const std::string& device,
                    std::string& failure) {
    // The result of choose points into found, which must outlive it; failure is written only when
    // null is returned.
    const std::string present = found.empty()
                                    ? _("none is plugged in")
                                    : filled(_("plugged in: %s"), listed(described(found)));
    // With no name given, a CH341A is taken only if it is the sole one. With two or more the
    // choice is refused, and the message offers the first one's place as an example to type.
    if (device.empty()) {
        if (found.size() == 1) {
            return &found.front();
        }
        failure =
            found.empty()
                ? _("no CH341A (USB 1a86:5512, its I²C/SPI mode) is plugged in (lsusb lists "
                    "what is; a board whose jumper puts it in serial mode shows another "
                    "product id)")
                // TRANSLATORS: the count, the CH341As plugged in, then the first's place.
                : filled(_("%s CH341As are plugged in: %s: name one by its place, as "
                           "ch341:%s"),
                         found.size(), listed(described(found)), found.front().described.place);
        return nullptr;
    }
    const auto wanted = parse_device(device);
    if (!wanted) {
        failure = malformed_setting(
            filled(_("%s is no USB place (BUS-PORT[.PORT...], as 3-1.2) nor BUS:DEVICE (as 3:7)"),
                   quoted(device)),
            kCh341Kind);
        return nullptr;
    }
    for (const Found& candidate : found) {
        // Bus and device number must both agree, or else the whole place, so a place that is only
        // the start of a longer one does not match: "3-1" is not "3-1.2".
        if (wanted->numbers ? *wanted->numbers ==
                                  std::pair(candidate.described.bus, candidate.described.address)
                            : wanted->place == candidate.described.place) {
            return &candidate;
        }
    }
    // The setting was well formed but matched nothing. For "3:9" the message names "bus 003 device
    // 009", then says what is plugged in.
    failure =
        // TRANSLATORS: where the CH341A was looked for, then what is plugged in.
        filled(_("no CH341A (USB 1a86:5512, its I²C/SPI mode) at %s; %s"),
               wanted->numbers ? numbered({{}, wanted->numbers->first, wanted->numbers->second})
                               : filled(_("USB place %s"), wanted->place),
               present);
    return nullptr;
}

std::string cannot_list(int error) {
    return filled(_("libusb cannot list the USB devices: %s"), usb_error(error));
}

// Null means failure has been written; on success failure is left as it was. Each call makes a
// context of its own, so ending one does not disturb another.
UsbContext started(std::string& failure) {
    libusb_context* context = nullptr;
    if (const int error = libusb_init(&context); error != 0) {
        failure = filled(_("libusb cannot start: %s"), usb_error(error));
        return nullptr;
    }
    return UsbContext(context);
}

} // namespace

// unique_ptr does not call this for null, which matters because libusb_exit takes null to mean the
// default context.
void UsbContextEnd::operator()(libusb_context* context) const {
    libusb_exit(context);
}

void UsbHandleEnd::operator()(libusb_device_handle* handle) const {
    libusb_close(handle);
}

std::string usb_error(int error) {
    // libusb's own words for its codes, which it has in no Chinese.
    static constexpr std::array<std::pair<int, const char*>, 13> kWords{{
        {LIBUSB_ERROR_IO, N_("Input/Output Error")},
        {LIBUSB_ERROR_INVALID_PARAM, N_("Invalid parameter")},
        {LIBUSB_ERROR_ACCESS, N_("Access denied (insufficient permissions)")},
        {LIBUSB_ERROR_NO_DEVICE, N_("No such device (it may have been disconnected)")},
        {LIBUSB_ERROR_NOT_FOUND, N_("Entity not found")},
        {LIBUSB_ERROR_BUSY, N_("Resource busy")},
        {LIBUSB_ERROR_TIMEOUT, N_("Operation timed out")},
        {LIBUSB_ERROR_OVERFLOW, N_("Overflow")},
        {LIBUSB_ERROR_PIPE, N_("Pipe error")},
        {LIBUSB_ERROR_INTERRUPTED, N_("System call interrupted (perhaps due to signal)")},
        {LIBUSB_ERROR_NO_MEM, N_("Insufficient memory")},
        {LIBUSB_ERROR_NOT_SUPPORTED,
         N_("Operation not supported or unimplemented on this platform")},
        {LIBUSB_ERROR_OTHER, N_("Other error")},
    }};
    // The table holds the English, and the translation is looked up at each call. A code that is
    // not in the table, 0 among them, falls through to libusb's own text.
    for (const auto& [code, words] : kWords) {
        if (code == error) {
            return _(words);
        }
    }
    return libusb_strerror(static_cast<libusb_error>(error));
}

Ch341Survey ch341_devices() {
    Ch341Survey survey;
    const UsbContext context = started(survey.error);
    if (!context) {
        return survey;
    }
    // Declared after the context so that it is destroyed first: the list has to be freed before
    // libusb_exit.
    const DeviceList list(context.get());
    if (list.error() != 0) {
        survey.error = cannot_list(list.error());
        return survey;
    }
    // No devices and an empty error together mean that libusb looked and found none.
    survey.devices = described(ch341s_in(list));
    return survey;
}

OfferedPorts offered_ch341_devices() {
    const Ch341Survey survey = ch341_devices();
    OfferedPorts offered{_("CH341A bridges (USB 1a86:5512)"), {}, survey.error};
    for (const Ch341Device& device : survey.devices) {
        // The setting is built from the place, which stays the same after replugging; the bus and
        // device numbers, which may change, serve only as the description.
        offered.ports.push_back({std::string(kCh341Kind.prefix) + device.place, numbered(device)});
    }
    return offered;
}

OpenedCh341 open_ch341(const std::string& device) {
    OpenedCh341 opened;
    opened.context = started(opened.failure);
    if (!opened.context) {
        return opened;
    }
    // Lives until the function returns, which keeps the device pointer in chosen valid for
    // libusb_open. The opened handle holds its own reference to the device, so it outlasts the
    // list.
    const DeviceList list(opened.context.get());
    if (list.error() != 0) {
        opened.failure = cannot_list(list.error());
        return opened;
    }
    const std::vector<Found> found = ch341s_in(list);
    const Found* chosen = choose(found, device, opened.failure);
    if (chosen == nullptr) {
        return opened;
    }
    // Filled in before the attempt to open, so a caller still learns which device was chosen when
    // opening it fails.
    opened.described = chosen->described;
    libusb_device_handle* handle = nullptr;
    // A refused access gets advice naming the device's node, the group and the udev rule; other
    // errors get the place and libusb's words.
    if (const int error = libusb_open(chosen->device, &handle); error != 0) {
        opened.failure =
            error == LIBUSB_ERROR_ACCESS
                ? permission_advice(node_of(chosen->described), kUsualGroup, _(kPackagedRule))
                : filled(_("cannot open the CH341A at %s: %s"), chosen->described.place,
                         usb_error(error));
        return opened;
    }
    // Reached only with a handle that libusb_open gave; on the returns above, handle stays null
    // and failure holds the reason.
    opened.handle.reset(handle);
    return opened;
}

} // namespace q7352
