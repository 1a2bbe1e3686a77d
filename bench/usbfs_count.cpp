// Counts the bulk transfers that a program sends through usbfs, preloaded into a tool by the
// CH341A's benchmark: libusb submits each bulk transfer as one USBDEVFS_SUBMITURB (it splits
// only transfers far longer than a CH341A's). At exit it appends "out N in M" to the file
// that USBFS_COUNT_FILE names. It opens nothing in place of any file.
#include "testbed/preload/interposer.h"

#include <cstdlib>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <string>
#include <sys/ioctl.h>

namespace {

unsigned transfers_out = 0;
unsigned transfers_in = 0;

__attribute__((destructor)) void report() {
    if (const char* path = std::getenv("USBFS_COUNT_FILE")) {
        q7352::preload::append_record(path,
                                      "out " + std::to_string(transfers_out) + " in " +
                                          std::to_string(transfers_in) + "\n",
                                      "usbfs_count");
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
            ++((urb->endpoint & USB_DIR_IN) ? transfers_in : transfers_out);
        }
    }
    return std::nullopt;
}

void closing(int) {}

} // namespace q7352::preload
