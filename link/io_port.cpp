// The parallel port by direct I/O: inb and outb on BASE, BASE+1 and BASE+2. Access comes
// from ioperm, asked for here, or granted beforehand by allowio, which then leaves the
// tool no privilege to ask for it itself.
#include "link/io_port.h"

#include "link/delay_floor.h"
#include "link/port.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define Q7352_HAS_PORT_IO 1
#endif

namespace q7352 {

namespace {

[[maybe_unused]] constexpr char kNoKernelPortIo[] =
    "this kernel has no direct port I/O; use Q7352_PORT=ppdev:/dev/parportN instead";

std::string range_text(std::uint16_t base) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x-0x%x", base, base + 2u);
    return text;
}

} // namespace

#ifdef Q7352_HAS_PORT_IO

namespace {

sigjmp_buf probe_fault;

void on_probe_fault(int) {
    siglongjmp(probe_fault, 1);
}

class IoPort final : public Port {
public:
    explicit IoPort(std::uint16_t base) : base_(base) {}

    void portwrite(std::uint16_t address, std::uint8_t value) override {
        // The status register takes no writes.
        if (address == kDataRegister || address == kControlRegister) {
            ::outb(value, mapped(address));
        }
        floor_.port_accessed();
    }

    std::uint8_t portread(std::uint16_t address) override {
        std::uint8_t value = 0xFF;
        if (address >= kDataRegister && address <= kControlRegister) {
            value = ::inb(mapped(address));
        }
        floor_.port_accessed();
        return value;
    }

    void countstep() override { floor_.count(); }

    std::chrono::nanoseconds elapsed() const override { return floor_.elapsed(); }

private:
    // The link speaks of the first port's addresses; this port may sit elsewhere.
    std::uint16_t mapped(std::uint16_t address) const {
        return static_cast<std::uint16_t>(base_ + (address - kDataRegister));
    }

    std::uint16_t base_;
    DelayFloor floor_;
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

OpenedPort open_io_port(std::uint16_t base) {
    if (base > 0xFFFF - 2) {
        return {nullptr, "the port's three addresses do not fit below 0x10000"};
    }
    if (::ioperm(base, 3, 1) != 0) {
        const int error = errno;
        const std::string refused =
            "no access to I/O ports " + range_text(base) + " (" + std::strerror(error) + "): ";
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
    return {std::make_unique<IoPort>(base), {}};
}

#else

bool io_access_granted(std::uint16_t) {
    return false;
}

std::string direct_io_missing() {
    return "direct port I/O does not exist on this architecture; use "
           "Q7352_PORT=ppdev:/dev/parportN instead";
}

OpenedPort open_io_port(std::uint16_t base) {
    return {nullptr, "direct port I/O (" + range_text(base) +
                         ") does not exist on this architecture; use "
                         "Q7352_PORT=ppdev:/dev/parportN instead"};
}

#endif

} // namespace q7352
