// SPDX-License-Identifier: GPL-2.0-or-later
// The parallel port through the kernel's user-space parallel port driver, ppdev: no root
// needed, only membership of the device's group. The port is taken exclusively for the
// whole run, so no printer driver or second tool can come between two level changes; and
// the run holds the lock of the device itself (link/run_lock.h), which a command of several
// runs holds across them all and hands down.
#include "base/file_descriptor.h"
#include "base/message_text.h"
#include "base/open_known.h"
#include "link/delay_floor.h"
#include "link/device_access.h"
#include "link/failure_report.h"
#include "link/numbered_entries.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/run_lock.h"
#include "link/setting_text.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>

namespace q7352 {

namespace {

// The character devices of ppdev: minor N is /dev/parportN.
constexpr unsigned kPpdevMajor = 99;

bool ppdev_node(const struct stat& info) {
    return S_ISCHR(info.st_mode) && ::major(info.st_rdev) == kPpdevMajor;
}

std::string open_failure(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return filled(_("no such parallel port device (%s): load the parport_pc and ppdev modules "
                        "(modprobe -a parport_pc ppdev), then see ls /dev/parport*"),
                      errno_text(error));
    case EACCES:
    case EPERM:
        return permission_advice(device, "lp");
    default:
        return filled(_("cannot open it: %s"), errno_text(error));
    }
}

class PpdevPort final : public FlooredPort {
public:
    PpdevPort(const std::string& device, FileDescriptor fd, FileDescriptor lock)
        : failure_("ppdev:" + device), lock_(std::move(lock)), fd_(std::move(fd)) {}

    ~PpdevPort() override { ::ioctl(fd_.get(), PPRELEASE); }

private:
    void write_register(std::uint16_t address, std::uint8_t value) override {
        unsigned long request = 0;
        if (address == kDataRegister) {
            request = PPWDATA;
        } else if (address == kControlRegister) {
            request = PPWCONTROL;
        }
        // The status register takes no writes, on the port as here.
        if (request != 0 && ::ioctl(fd_.get(), request, &value) != 0) {
            failure_.report(Access::Write);
        }
    }

    std::uint8_t read_register(std::uint16_t address) override {
        unsigned long request = PPRSTATUS;
        if (address == kDataRegister) {
            request = PPRDATA;
        } else if (address == kControlRegister) {
            request = PPRCONTROL;
        }
        // A port that cannot be read reads as a released line: no acknowledge, 1 bits.
        std::uint8_t value = 0xFF;
        if (::ioctl(fd_.get(), request, &value) != 0) {
            failure_.report(Access::Read);
            value = 0xFF;
        }
        return value;
    }

    bool broken() const override { return failure_.reported(); }

    FirstFailureReport failure_;
    FileDescriptor lock_; // held to the end of the run, after the device is closed
    FileDescriptor fd_;
};

// Who holds parallel port name: the kernel's name of the driver or program using it.
std::string parport_holder(const std::string& name) {
    std::ifstream in("/proc/sys/dev/parport/" + name + "/devices/active");
    std::string holder;
    if (!std::getline(in, holder)) {
        return {};
    }
    // TRANSLATORS: said of a parallel port in the ports' list.
    return holder == "none" ? _("free") : filled(_("held by %s"), holder);
}

OfferedPorts offered_parports() {
    OfferedPorts offered{_("parallel ports"), {}, _("load the parport_pc and ppdev modules")};
    for (const auto& [number, name] : numbered_entries("/dev", "parport")) {
        offered.ports.push_back({"ppdev:/dev/" + name, parport_holder(name)});
    }
    return offered;
}

} // namespace

OpenedPort open_ppdev_port(std::string_view arguments) {
    const SettingFields fields = split_setting(arguments);
    if (fields.argument.empty()) {
        return {nullptr, _("no device named after ppdev:")};
    }
    if (!fields.options.empty()) {
        return {nullptr, filled(_("unknown option %s; use %s"), quoted(fields.options.front().text),
                                kPpdevKind.usage)};
    }
    const std::string device(fields.argument);
    // Only a ppdev node is opened: another device acts on its opening (a watchdog starts
    // counting down), and may take ppdev's request numbers for something else.
    KnownFile opened = open_known(device.c_str(), O_RDWR, ppdev_node);
    if (opened.wrong_kind()) {
        return {nullptr,
                // TRANSLATORS: the second place is what the path names: "a FIFO".
                filled(_("not a ppdev parallel port (%s is %s)"), device, file_kind(opened.info))};
    }
    if (!opened.fd.valid()) {
        return {nullptr, open_failure(device, opened.error)};
    }
    FileDescriptor fd = std::move(opened.fd);
    TakenLock lock = lock_device(opened.info.st_rdev);
    if (!lock.fd.valid()) {
        return {nullptr, lock.error, lock.busy};
    }
    const auto fail = [](std::string reason, bool busy = false) {
        return OpenedPort{nullptr, std::move(reason), busy};
    };
    if (::ioctl(fd.get(), PPEXCL) != 0) {
        return fail(filled(_("not a ppdev parallel port (%s)"), errno_text(errno)));
    }
    if (::ioctl(fd.get(), PPCLAIM) != 0) {
        const int error = errno;
        if (error == ENXIO || error == EBUSY) {
            return fail(_("busy: another program or driver holds the port (another tool, or "
                          "the printer driver: modprobe -r lp)"),
                        true);
        }
        return fail(filled(_("cannot claim the port: %s"), errno_text(error)));
    }
    // Writing control 0x00 must leave the data lines driven, as it does on the register
    // itself; ppdev keeps the direction apart from the control value.
    int forward = 0;
    if (::ioctl(fd.get(), PPDATADIR, &forward) != 0) {
        const int error = errno;
        ::ioctl(fd.get(), PPRELEASE);
        return fail(filled(_("cannot drive the data lines: %s"), errno_text(error)));
    }
    return {std::make_unique<PpdevPort>(device, std::move(fd), std::move(lock.fd)), {}};
}

namespace {

// The lock of the node that the setting names, looked at but not opened.
TakenLock hold_parport(std::string_view arguments) {
    const std::string device(split_setting(arguments).argument);
    const KnownFile looked = open_known(device.c_str(), O_PATH | O_CLOEXEC, ppdev_node);
    if (!looked.fd.valid()) {
        return {.fd = {}, .error = filled(_("not a ppdev parallel port: %s"), device)};
    }
    return lock_device(looked.info.st_rdev);
}

} // namespace

const PortKind kPpdevKind = {
    kPpdevForm,
    {
        .open_port = open_ppdev_port,
        .offered = offered_parports,
        .hold = hold_parport,
    },
};

} // namespace q7352
