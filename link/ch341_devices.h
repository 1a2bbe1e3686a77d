// The CH341A bridges plugged into this machine in their I²C/SPI mode (USB 1a86:5512), as
// a ch341: setting names them.
#pragma once

#include <string>
#include <vector>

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
std::string offered_ch341_devices();

} // namespace q7352
