// SPDX-License-Identifier: GPL-2.0-or-later
// The CH341A bridges plugged into this machine in their I²C/SPI mode (USB 1a86:5512), as
// a ch341: setting names them, and the one that a setting names, opened through libusb.
#pragma once

#include "link/port_kinds.h"

#include <memory>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device_handle;

namespace q7352 {

struct Ch341Device {
    // Where it is plugged in, BUS-PORT[.PORT...] as /sys/bus/usb/devices names it: the same
    // socket gives the same place after replugging.
    std::string place;
    unsigned bus = 0;     // the numbers that lsusb prints, "Bus 003 Device 002"
    unsigned address = 0; // a new one on every plugging in
};

struct Ch341Survey {
    std::vector<Ch341Device> devices; // by bus, then place
    std::string error;                // why libusb could not look, when it could not
};

// Every CH341A in its I²C/SPI mode that this machine sees.
Ch341Survey ch341_devices();

// The section of `port --list`: every CH341A as a setting by its place.
OfferedPorts offered_ch341_devices();

// libusb's context, and a device opened in it, let go when their owners end.
struct UsbContextEnd {
    void operator()(libusb_context* context) const;
};
using UsbContext = std::unique_ptr<libusb_context, UsbContextEnd>;
struct UsbHandleEnd {
    void operator()(libusb_device_handle* handle) const;
};
using UsbHandle = std::unique_ptr<libusb_device_handle, UsbHandleEnd>;

// A CH341A opened: the handle lives in the context, and so goes first.
struct OpenedCh341 {
    UsbContext context;
    UsbHandle handle; // null when none was opened, failure saying why
    Ch341Device described;
    std::string failure;
};

// The CH341A that a setting's DEVICE names, opened: the only one plugged in when DEVICE is
// empty, else the one at its place (BUS-PORT[.PORT...]) or with its numbers (BUS:DEVICE).
OpenedCh341 open_ch341(const std::string& device);

// libusb's words for one of its error codes.
std::string usb_error(int error);

} // namespace q7352
