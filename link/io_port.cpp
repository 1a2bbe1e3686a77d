// The parallel port by direct I/O: inb and outb on BASE, BASE+1 and BASE+2. Access comes
// from ioperm, asked for here, or granted beforehand by allowio, which then leaves the
// tool no privilege to ask for it itself.
//
// No driver stands between two programs that drive the port directly, so a run first
// takes an exclusive lock for its base, before its first access, and holds it to its end:
// a second run on that base (a window closed during a write, then a new window reading)
// finds the port busy instead of bit-banging the same lines at the same time.
#include "link/io_port.h"

#include "base/message_text.h"
#include "link/delay_floor.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/run_lock.h"
#include "link/setting_text.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define Q7352_HAS_PORT_IO 1
#endif

namespace q7352 {

namespace {

[[maybe_unused]] constexpr char kNoKernelPortIo[] =
    "this kernel has no direct port I/O; use Q7352_PORT=ppdev:/dev/parportN instead";

// The port spans three addresses from its base.
constexpr unsigned long kHighestBase = 0xFFFF - 2;

std::string range_text(std::uint16_t base) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x-0x%x", base, base + 2u);
    return text;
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
        return kNoKernelPortIo;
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
        const std::string refused =
            "no access to I/O ports " + range_text(base) + " (" + errno_text(error) + "): ";
        if (error == ENOSYS) {
            return {nullptr, refused + kNoKernelPortIo};
        }
        if (!io_access_granted(base)) {
            char example[64];
            std::snprintf(example, sizeof example, "allowio romdump 0x%x", base);
            return {nullptr, refused + "start the tool through allowio (" + example +
                                 ") or as root, or use Q7352_PORT=ppdev:/dev/parportN"};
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
    return "direct port I/O does not exist on this architecture; use "
           "Q7352_PORT=ppdev:/dev/parportN instead";
}

namespace {

OpenedPort open_io_base(std::uint16_t base) {
    return {nullptr, "direct port I/O (" + range_text(base) +
                         ") does not exist on this architecture; use "
                         "Q7352_PORT=ppdev:/dev/parportN instead"};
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

OpenedPort open_io_port(std::string_view arguments) {
    const SettingFields fields = split_setting(arguments);
    std::uint16_t base = 0;
    if (!fields.options.empty() || !parse_io_base(fields.argument, base)) {
        return {nullptr, "the base address must be hexadecimal, 0x0 to 0xfffd, not \"" +
                             std::string(arguments) + "\""};
    }
    return open_io_base(base);
}

namespace {

TakenLock hold_io_base(std::string_view arguments) {
    std::uint16_t base = 0;
    if (!parse_io_base(arguments, base)) {
        return {.fd = {}, .error = "the base address must be hexadecimal"};
    }
    return lock_io_base(base);
}

} // namespace

const PortKind kDirectIoKind = {
    kDirectIoForm,
    {
        .open_port = open_io_port,
        .hold = hold_io_base,
    },
};

} // namespace q7352
