// SPDX-License-Identifier: GPL-2.0-or-later
// A record of the bulk transfers that a program sends through usbfs, preloaded into a tool
// under test or a benchmark: libusb submits each bulk transfer as one USBDEVFS_SUBMITURB (it
// splits only transfers far longer than a CH341A's). At exit it appends the record, as
// testbed/usb/usbfs_record.h reads it, to the file that USBFS_RECORD names. It opens nothing
// in place of any file.
#include "link/delay_floor.h"
#include "testbed/preload/interposer.h"

#include <cstdlib>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <string>
#include <sys/ioctl.h>

namespace {

std::string& record() {
    static auto* text = new std::string;
    return *text;
}

__attribute__((destructor)) void store_record() {
    if (const char* path = std::getenv("USBFS_RECORD"); path != nullptr && !record().empty()) {
        q7352::preload::append_record(path, record(), "usbfs_record");
    }
}

} // namespace

namespace q7352::preload {

std::string stand_in(const char*) {
    return {};
}

int take_over(int fd, const std::string&) {
    return fd;
}

std::optional<int> fake_ioctl(int, unsigned long request, void* argument) {
    if (request == USBDEVFS_SUBMITURB) {
        const auto* urb = static_cast<const usbdevfs_urb*>(argument);
        if (urb->type == USBDEVFS_URB_TYPE_BULK) {
            record() += std::to_string(q7352::monotonic_time().count()) +
                        ((urb->endpoint & USB_DIR_IN) ? " in " : " out ") +
                        std::to_string(urb->buffer_length) + "\n";
        }
    }
    return std::nullopt;
}

void closing(int) {}

} // namespace q7352::preload
