// The parallel port by direct I/O: inb and outb on BASE, BASE+1 and BASE+2. Access comes
// from ioperm, asked for here, or granted beforehand by allowio, which then leaves the
// tool no privilege to ask for it itself.
//
// No driver stands between two programs that drive the port directly, so a run first
// takes an exclusive lock for its base, before its first access, and holds it to its end:
// a second run on that base (a window closed during a write, then a new window reading)
// finds the port busy instead of bit-banging the same lines at the same time.
#include "link/io_port.h"

#include "link/delay_floor.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/setting_text.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

#ifdef Q7352_HAS_PORT_IO

namespace {

sigjmp_buf probe_fault;

// The system's folder for lock files, which every user may write into, each only removing
// their own files (sticky); the lock file is named for the base.
constexpr char kLockFolder[] = "/run/lock";
// Opened for reading alone, which is all flock needs: a lock file that another user's run
// made serves every later run. A link is never followed, and a FIFO or a terminal in its
// place neither holds the open up nor becomes the controlling terminal.
constexpr int kLockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kLockMode = 0644;

struct BaseLock {
    int fd = -1;
    std::string error;
    bool busy = false;
};

// The lock file stays when the run ends: the kernel lets go of the lock with the run,
// however it ends, and a file removed under a waiting run would let two runs hold locks.
BaseLock lock_base(std::uint16_t base) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/q7352-io-0x%x.lock", kLockFolder, base);
    int fd = ::open(path, kLockFlags | O_CREAT | O_EXCL, kLockMode);
    if (fd >= 0) {
        ::fchmod(fd, kLockMode); // readable by all, whatever the umask took away
    } else if (errno == EEXIST) {
        fd = ::open(path, kLockFlags);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            return {-1, std::string(path) + " is a symbolic link, not a lock file; its owner or "
                                            "root may remove it"};
        }
        return {-1, "cannot open the lock " + std::string(path) + ": " + std::strerror(error) +
                        (error == EACCES ? "; its owner or root may remove it" : "")};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {-1,
                std::string(path) + " is not an ordinary file; its owner or root may remove it"};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return {-1, "in use by another run of a tool, which holds " + std::string(path), true};
        }
        return {-1, "cannot lock " + std::string(path) + ": " + std::strerror(error)};
    }
    return {fd, {}, false};
}

void on_probe_fault(int) {
    siglongjmp(probe_fault, 1);
}

class IoPort final : public Port {
public:
    IoPort(std::uint16_t base, int lock_fd) : base_(base), lock_fd_(lock_fd) {}
    ~IoPort() override { ::close(lock_fd_); }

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
    int lock_fd_;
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

namespace {

OpenedPort open_io_base(std::uint16_t base) {
    const BaseLock lock = lock_base(base);
    if (lock.fd < 0) {
        return {nullptr, lock.error, lock.busy};
    }
    if (::ioperm(base, 3, 1) != 0) {
        const int error = errno;
        const std::string refused =
            "no access to I/O ports " + range_text(base) + " (" + std::strerror(error) + "): ";
        if (error == ENOSYS) {
            ::close(lock.fd);
            return {nullptr, refused + kNoKernelPortIo};
        }
        if (!io_access_granted(base)) {
            ::close(lock.fd);
            char example[64];
            std::snprintf(example, sizeof example, "allowio romdump 0x%x", base);
            return {nullptr, refused + "start the tool through allowio (" + example +
                                 ") or as root, or use Q7352_PORT=ppdev:/dev/parportN"};
        }
    }
    return {std::make_unique<IoPort>(base, lock.fd), {}};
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

const PortKind kDirectIoKind = {
    .prefix = "io:",
    .usage = "io:0xBASE",
    .open_port = open_io_port,
    .through_allowio = true,
};

} // namespace q7352
