// SPDX-License-Identifier: GPL-2.0-or-later
// The parallel port by direct I/O: inb and outb on BASE, BASE+1 and BASE+2. Access comes
// from ioperm, asked for here, or granted beforehand by allowio, which then leaves the
// tool no privilege to ask for it itself.
//
// No driver stands between two programs that drive the port directly, so a run first
// takes an exclusive lock for its base, before its first access, and holds it to its end:
// a second run on that base (a window closed during a write, then a new window reading)
// finds the port busy instead of bit-banging the same lines at the same time.
//
// Setting: "0xBASE[,force]". A base that is not a parallel port's, as the kernel's list of
// I/O ranges tells (link/parallel_ports.h), is refused unless forced: the same outb on
// another device's ports (the CMOS clock's index at 0x70, the PCI reset at 0xcf9) acts on
// that device.
#include "link/io_port.h"

#include "base/message_text.h"
#include "link/delay_floor.h"
#include "link/parallel_ports.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/run_lock.h"
#include "link/setting_text.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define Q7352_HAS_PORT_IO 1
#endif

namespace q7352 {

namespace {

[[maybe_unused]] constexpr const char* kNoKernelPortIo =
    N_("this kernel has no direct port I/O; use Q7352_PORT=ppdev:/dev/parportN instead");
[[maybe_unused]] constexpr const char* kNoArchitecturePortIo =
    N_("direct port I/O does not exist on this architecture; use Q7352_PORT=ppdev:/dev/parportN "
       "instead");

// The port spans three addresses from its base.
constexpr unsigned long kHighestBase = 0xFFFF - 2;

// "0x378"
std::string hex_number(unsigned long number) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", number);
    return text;
}

std::string range_text(std::uint16_t base) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x-0x%x", base, base + 2u);
    return text;
}

// Why base is no parallel port's, or empty when it is one: it is one of the bases that
// allowio grants, from the kernel's own list.
std::string not_a_parallel_port(std::uint16_t base) {
    const std::vector<PortRange> listed = listed_parallel_ports();
    const std::vector<unsigned long> bases = grantable_bases(listed);
    if (std::find(bases.begin(), bases.end(), base) != bases.end()) {
        return {};
    }
    std::string named;
    for (const unsigned long grantable : bases) {
        append_listed(named, hex_number(grantable));
    }
    return filled(
        listed.empty()
            ? _("%s is not a parallel port's base: /proc/ioports lists no parallel port, "
                "and the standard bases are %s; add ,force only if the switch's cable is "
                "on a port at that base")
            : _("%s is not a parallel port's base: /proc/ioports lists the parallel ports "
                "at %s; add ,force only if the switch's cable is on a port at that base"),
        hex_number(base), named);
}

TakenLock lock_io_base(std::uint16_t base) {
    char name[16];
    std::snprintf(name, sizeof name, "io-0x%x", base);
    return lock_run(name);
}

} // namespace

#ifdef Q7352_HAS_PORT_IO

namespace {

sigjmp_buf probe_fault;

void on_probe_fault(int) {
    siglongjmp(probe_fault, 1);
}

class IoPort final : public FlooredPort {
public:
    IoPort(std::uint16_t base, FileDescriptor lock) : base_(base), lock_(std::move(lock)) {}

private:
    void write_register(std::uint16_t address, std::uint8_t value) override {
        // The status register takes no writes.
        if (address == kDataRegister || address == kControlRegister) {
            ::outb(value, mapped(address));
        }
    }

    std::uint8_t read_register(std::uint16_t address) override {
        std::uint8_t value = 0xFF;
        if (address >= kDataRegister && address <= kControlRegister) {
            value = ::inb(mapped(address));
        }
        return value;
    }

    // The link speaks of the first port's addresses; this port may sit elsewhere.
    std::uint16_t mapped(std::uint16_t address) const {
        return static_cast<std::uint16_t>(base_ + (address - kDataRegister));
    }

    std::uint16_t base_;
    FileDescriptor lock_; // held to the end of the run
};

} // namespace

bool io_access_granted(std::uint16_t base) {
    struct sigaction guard {};
    struct sigaction previous {};
    guard.sa_handler = on_probe_fault;
    sigemptyset(&guard.sa_mask);
    if (::sigaction(SIGSEGV, &guard, &previous) != 0) {
        return false;
    }
    volatile bool granted = false;
    if (sigsetjmp(probe_fault, 1) == 0) {
        static_cast<void>(::inb(static_cast<std::uint16_t>(base + 1)));
        granted = true;
    }
    ::sigaction(SIGSEGV, &previous, nullptr);
    return granted;
}

std::string direct_io_missing() {
    if (::ioperm(kDataRegister, 3, 0) != 0 && errno == ENOSYS) {
        return _(kNoKernelPortIo);
    }
    return {};
}

namespace {

OpenedPort open_io_base(std::uint16_t base) {
    TakenLock lock = lock_io_base(base);
    if (!lock.fd.valid()) {
        return {nullptr, lock.error, lock.busy};
    }
    if (::ioperm(base, 3, 1) != 0) {
        const int error = errno;
        // TRANSLATORS: the I/O ports, the system's reason, then what to do.
        const char* refused = _("no access to I/O ports %s (%s): %s");
        if (error == ENOSYS) {
            return {nullptr,
                    filled(refused, range_text(base), errno_text(error), _(kNoKernelPortIo))};
        }
        if (!io_access_granted(base)) {
            return {nullptr,
                    filled(refused, range_text(base), errno_text(error),
                           filled(_("start the tool through allowio (%s) or as root, or use "
                                    "Q7352_PORT=ppdev:/dev/parportN"),
                                  "allowio romdump " + hex_number(base)))};
        }
    }
    return {std::make_unique<IoPort>(base, std::move(lock.fd)), {}};
}

} // namespace

#else

bool io_access_granted(std::uint16_t) {
    return false;
}

std::string direct_io_missing() {
    return _(kNoArchitecturePortIo);
}

namespace {

OpenedPort open_io_base(std::uint16_t base) {
    return {nullptr, filled(_("direct port I/O (%s) does not exist on this architecture; use "
                              "Q7352_PORT=ppdev:/dev/parportN instead"),
                            range_text(base))};
}

} // namespace

#endif

bool parse_io_base(std::string_view argument, std::uint16_t& base) {
    unsigned long value = 0;
    if (!parse_hex(argument, value) || value > kHighestBase) {
        return false;
    }
    base = static_cast<std::uint16_t>(value);
    return true;
}

namespace {

struct IoSetting {
    std::uint16_t base = 0;
    bool force = false;
};

// The setting's base and whether it is forced, or why the setting is none.
std::string parse_io_setting(std::string_view arguments, IoSetting& setting) {
    const SettingFields fields = split_setting(arguments);
    for (const SettingOption& option : fields.options) {
        if (option.text != "force" || setting.force) {
            return filled(_("unknown option \"%s\"; the one option of io: is force"), option.text);
        }
        setting.force = true;
    }
    if (!parse_io_base(fields.argument, setting.base)) {
        return filled(_("the base address must be hexadecimal, 0x0 to 0xfffd, not \"%s\""),
                      fields.argument);
    }
    return {};
}

TakenLock hold_io_base(std::string_view arguments) {
    IoSetting setting;
    if (std::string error = parse_io_setting(arguments, setting); !error.empty()) {
        return {.fd = {}, .error = std::move(error)};
    }
    return lock_io_base(setting.base);
}

} // namespace

OpenedPort open_io_port(std::string_view arguments) {
    IoSetting setting;
    if (std::string error = parse_io_setting(arguments, setting); !error.empty()) {
        return {nullptr, std::move(error)};
    }
    if (!setting.force) {
        if (std::string refusal = not_a_parallel_port(setting.base); !refusal.empty()) {
            return {nullptr, std::move(refusal)};
        }
    }
    return open_io_base(setting.base);
}

const PortKind kDirectIoKind = {
    kDirectIoForm,
    {
        .open_port = open_io_port,
        .hold = hold_io_base,
    },
};

} // namespace q7352
