// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the kernel's i2c-dev driver and for sysfs, loaded with LD_PRELOAD into a
// tool under test. Paths /dev/i2c-N answer open, stat, fstat, ioctl and close as adapters
// would, with the simulated switch's EEPROM (the stored chip of sim/) on their bus, clocked
// as an adapter's controller clocks it, on real time; paths under /sys answer open,
// readlink and opendir from a tree of files that stands for sysfs, and the lock files of
// /run/lock are the tree's own. Every ioctl is recorded with its CLOCK_MONOTONIC time.
// Every other call goes to the C library.
//
// Environment:
//   FAKE_I2C_ROOT  the folder that stands for "/": its dev/i2c-N stand for the adapters'
//                  nodes (their owner and mode decide who may open them) and describe the
//                  adapters, one statement a line:
//                    functions 0xBITS        what I2C_FUNCS answers
//                    max-read N              reads longer than N bytes are refused, as an
//                                            adapter's quirks refuse them (EOPNOTSUPP)
//                    chip 0xNN CELLS TWR_US  an EEPROM at the address, its cells kept in the
//                                            file CELLS as the simulated switch keeps them,
//                                            storing a byte in TWR_US microseconds
//                    silence ERRNO           the errno of an address that no chip
//                                            acknowledges, ENXIO unless given
//                    no-combined-read        an I2C_RDWR of more than one message is
//                                            refused (EOPNOTSUPP), as an adapter that takes
//                                            no repeated start refuses it
//                    fail-after N            every read after the first N reads of an open
//                                            fails with EIO, as a bridge that breaks down in
//                                            mid-read; writes go through
//                    short-block             an SMBus I²C block read brings one byte fewer
//                                            than asked, and says so in its count
//                    rdwr-short              I2C_RDWR carries every message but the last
//                                            and reports that many done, without an error
//                  and its sys/ stands for sysfs: an address for which
//                  sys/bus/i2c/devices/N-00NN exists is held by a kernel driver (EBUSY);
//                  its run/lock stands for /run/lock
//   FAKE_I2C_LOG   the file that the record is appended to, one line an ioctl:
//                  "<ns> <pid> <call> <address> <detail> <errno>", the calls being funcs,
//                  slave, slave-force, rdwr (detail: the messages, w1+r128), smbus (detail:
//                  read or write, the kind and the command, read-byte-data@0x05) and
//                  unknown (detail: the request in hex)
//
// A transfer to an address without a chip, or to a chip in its write cycle, ends after the
// address byte with ENXIO, as most adapter drivers end it, or with the adapter's own errno
// for it.
#include "link/delay_floor.h"
#include "sim/master.h"
#include "sim/stored_chip.h"
#include "testbed/preload/interposer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using q7352::monotonic_time;
using q7352::preload::next_symbol;
using q7352::sim::ChipSettings;
using q7352::sim::kDeviceAddress;
using q7352::sim::Master;
using q7352::sim::StoredChip;
using std::chrono::nanoseconds;

constexpr std::string_view kNodePrefix = "/dev/i2c-";
constexpr std::string_view kSysfsPrefix = "/sys/";
constexpr std::string_view kLockPrefix = "/run/lock/";
constexpr unsigned kI2cDevMajor = 89;
// The kernel's own limits on an I2C_RDWR call.
constexpr std::uint16_t kLongestMessage = 8192;

const char* root() {
    return std::getenv("FAKE_I2C_ROOT");
}

// The file in the fake tree that stands for path, or an empty string for a path of the
// system's own.
std::string mapped(const char* path) {
    const char* folder = root();
    if (path == nullptr || folder == nullptr) {
        return {};
    }
    const std::string_view name = path;
    if (!name.starts_with(kNodePrefix) && !name.starts_with(kSysfsPrefix) &&
        !name.starts_with(kLockPrefix)) {
        return {};
    }
    return std::string(folder) + std::string(name);
}

// One EEPROM on an adapter's bus, the stored chip that every stand-in shares, clocked by
// the adapter's controller byte by byte.
class Chip {
public:
    static std::unique_ptr<Chip> open(const std::string& cells, nanoseconds write_cycle) {
        ChipSettings settings;
        settings.write_cycle = write_cycle;
        settings.store_each_cycle = false;
        std::string error;
        auto chip = StoredChip::open(cells, settings, "fake i2c-dev", error);
        if (!chip) {
            std::fprintf(stderr, "fake i2c-dev: %s\n", error.c_str());
            return nullptr;
        }
        return std::unique_ptr<Chip>(new Chip(std::move(chip)));
    }

    // The messages as one transfer of the adapter's controller: a start, each message's
    // address and bytes with a repeated start between them, a stop. Returns 0, silence when
    // the chip did not acknowledge its address, or EREMOTEIO when it left a byte unanswered.
    int transfer(std::span<const i2c_msg> messages, int silence) {
        int error = 0;
        for (const i2c_msg& message : messages) {
            const bool reading = message.flags & I2C_M_RD;
            // The chip's select pins are wired to the address it sits at.
            if (!master_.start(kDeviceAddress | (reading ? 1 : 0), now())) {
                error = silence;
                break;
            }
            for (std::uint16_t at = 0; at < message.len && error == 0; ++at) {
                if (reading) {
                    message.buf[at] = master_.receive(at + 1 < message.len, now());
                } else if (!master_.send(message.buf[at], now())) {
                    error = EREMOTEIO;
                }
            }
            if (error != 0) {
                break;
            }
        }
        master_.stop(now());
        return error;
    }

private:
    explicit Chip(std::unique_ptr<StoredChip> chip)
        : chip_(std::move(chip)), master_(*chip_), opened_at_(monotonic_time()) {}

    nanoseconds now() const { return monotonic_time() - opened_at_; }

    std::unique_ptr<StoredChip> chip_;
    Master master_;
    nanoseconds opened_at_;
};

struct Event {
    nanoseconds time;
    std::string call;
    unsigned address;
    std::string detail;
    int error;
};

// One open of /dev/i2c-N: the adapter as its description says, the address that I2C_SLAVE
// set for the SMBus calls, and the record of the calls.
class Adapter {
public:
    Adapter(unsigned number, const std::string& description) : number_(number) {
        std::istringstream in(description);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string statement, cells;
            unsigned long value = 0;
            unsigned address = 0, write_cycle_us = 0;
            words >> statement;
            if (statement == "functions" && words >> std::hex >> value) {
                functions_ = value;
            } else if (statement == "max-read" && words >> value) {
                max_read_ = static_cast<std::uint16_t>(value);
            } else if (statement == "silence" && words >> value) {
                silence_ = static_cast<int>(value);
            } else if (statement == "no-combined-read") {
                combined_reads_ = false;
            } else if (statement == "fail-after" && words >> value) {
                fail_after_ = value;
            } else if (statement == "short-block") {
                short_block_ = true;
            } else if (statement == "rdwr-short") {
                rdwr_short_ = true;
            } else if (statement == "chip" &&
                       words >> std::hex >> address >> cells >> std::dec >> write_cycle_us) {
                if (auto chip = Chip::open(cells, std::chrono::microseconds(write_cycle_us))) {
                    chips_.emplace(address, std::move(chip));
                }
            }
        }
    }

    ~Adapter() { flush(); }

    unsigned number() const { return number_; }

    int ioctl(unsigned long request, void* argument) {
        switch (request) {
        case I2C_FUNCS:
            *static_cast<unsigned long*>(argument) = functions_;
            return answer("funcs", "-", 0);
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            return address(request == I2C_SLAVE, reinterpret_cast<unsigned long>(argument));
        case I2C_RDWR:
            return rdwr(*static_cast<i2c_rdwr_ioctl_data*>(argument));
        case I2C_SMBUS:
            return smbus(*static_cast<i2c_smbus_ioctl_data*>(argument));
        default: {
            char text[24];
            std::snprintf(text, sizeof text, "0x%lx", request);
            return answer("unknown", text, ENOTTY);
        }
        }
    }

    // The record goes out whenever the adapter is closed.
    void flush();

private:
    int answer(const char* call, std::string detail, int error, unsigned address = 0) {
        events_.push_back(
            {monotonic_time(), call, address ? address : address_, std::move(detail), error});
        if (error != 0) {
            errno = error;
            return -1;
        }
        return 0;
    }

    bool held(unsigned address) const {
        char client[48];
        std::snprintf(client, sizeof client, "/sys/bus/i2c/devices/%u-%04x", number_, address);
        struct stat info;
        return ::lstat(mapped(client).c_str(), &info) == 0;
    }

    int address(bool checked, unsigned long address) {
        const char* call = checked ? "slave" : "slave-force";
        if (address > 0x7F) {
            return answer(call, "-", EINVAL, static_cast<unsigned>(address));
        }
        if (checked && held(static_cast<unsigned>(address))) {
            return answer(call, "-", EBUSY, static_cast<unsigned>(address));
        }
        address_ = static_cast<unsigned>(address);
        return answer(call, "-", 0);
    }

    // The messages to a chip, or the adapter's errno of silence where none answers; EIO for
    // a read once the adapter has broken down.
    int play(std::span<const i2c_msg> messages) {
        const bool reading =
            std::any_of(messages.begin(), messages.end(),
                        [](const i2c_msg& message) { return message.flags & I2C_M_RD; });
        if (reading && fail_after_ && reads_ >= *fail_after_) {
            return EIO;
        }
        reads_ += reading ? 1 : 0;
        const auto chip = chips_.find(messages.front().addr);
        return chip == chips_.end() ? silence_ : chip->second->transfer(messages, silence_);
    }

    int rdwr(const i2c_rdwr_ioctl_data& call) {
        std::string shape;
        int error = (functions_ & I2C_FUNC_I2C) ? 0 : EOPNOTSUPP;
        if (call.nmsgs == 0 || call.nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) {
            error = EINVAL;
        } else if (call.nmsgs > 1 && !combined_reads_ && error == 0) {
            error = EOPNOTSUPP;
        }
        const std::span<const i2c_msg> messages(call.msgs, error == EINVAL ? 0 : call.nmsgs);
        for (const i2c_msg& message : messages) {
            const bool reading = message.flags & I2C_M_RD;
            shape += (shape.empty() ? "" : "+") + std::string(reading ? "r" : "w") +
                     std::to_string(message.len);
            if (message.len > kLongestMessage || message.addr != messages.front().addr) {
                error = EINVAL;
            } else if (reading && max_read_ && message.len > *max_read_ && error == 0) {
                error = EOPNOTSUPP;
            }
        }
        const std::span<const i2c_msg> carried =
            rdwr_short_ ? messages.first(messages.size() - 1) : messages;
        if (error == 0 && !carried.empty()) {
            error = play(carried);
        }
        const int result = answer("rdwr", shape.empty() ? "-" : shape, error,
                                  messages.empty() ? 0 : messages.front().addr);
        return result == 0 ? static_cast<int>(carried.size()) : result;
    }

    // The SMBus transfers that a 24C01 answers, as the kernel emulates them in I²C messages.
    int smbus(const i2c_smbus_ioctl_data& call) {
        struct Kind {
            std::uint32_t size;
            std::uint8_t read_write;
            unsigned long needs;
            const char* name;
        };
        static constexpr Kind kKinds[] = {
            {I2C_SMBUS_BYTE_DATA, I2C_SMBUS_READ, I2C_FUNC_SMBUS_READ_BYTE_DATA, "read-byte-data"},
            {I2C_SMBUS_BYTE_DATA, I2C_SMBUS_WRITE, I2C_FUNC_SMBUS_WRITE_BYTE_DATA,
             "write-byte-data"},
            {I2C_SMBUS_I2C_BLOCK_DATA, I2C_SMBUS_READ, I2C_FUNC_SMBUS_READ_I2C_BLOCK,
             "read-i2c-block"},
        };
        const Kind* kind = nullptr;
        for (const Kind& candidate : kKinds) {
            if (candidate.size == call.size && candidate.read_write == call.read_write) {
                kind = &candidate;
            }
        }
        char detail[48];
        std::snprintf(detail, sizeof detail, "%s@0x%02x", kind ? kind->name : "other",
                      call.command);
        if (kind == nullptr || !(functions_ & kind->needs)) {
            return answer("smbus", detail, EOPNOTSUPP);
        }
        std::uint8_t command = call.command;
        i2c_smbus_data& data = *call.data;
        const auto addr = static_cast<std::uint16_t>(address_);
        int error = 0;
        if (kind->size == I2C_SMBUS_I2C_BLOCK_DATA) {
            const std::uint8_t length = data.block[0];
            if (length == 0 || length > I2C_SMBUS_BLOCK_MAX) {
                return answer("smbus", detail, EINVAL);
            }
            const auto brought = static_cast<std::uint8_t>(short_block_ ? length - 1 : length);
            const i2c_msg messages[] = {{addr, 0, 1, &command},
                                        {addr, I2C_M_RD, brought, data.block + 1}};
            error = play(messages);
            data.block[0] = brought;
        } else if (kind->read_write == I2C_SMBUS_READ) {
            const i2c_msg messages[] = {{addr, 0, 1, &command}, {addr, I2C_M_RD, 1, &data.byte}};
            error = play(messages);
        } else {
            std::uint8_t bytes[] = {command, data.byte};
            const i2c_msg messages[] = {{addr, 0, 2, bytes}};
            error = play(messages);
        }
        return answer("smbus", detail, error);
    }

    unsigned number_;
    unsigned long functions_ = 0;
    std::optional<std::uint16_t> max_read_;
    int silence_ = ENXIO;
    bool combined_reads_ = true;
    std::optional<unsigned long> fail_after_;
    unsigned long reads_ = 0;
    bool short_block_ = false;
    bool rdwr_short_ = false;
    std::map<unsigned, std::unique_ptr<Chip>> chips_;
    unsigned address_ = 0; // as i2c-dev starts a client: no address set
    std::vector<Event> events_;
};

void Adapter::flush() {
    const char* path = std::getenv("FAKE_I2C_LOG");
    if (path == nullptr || events_.empty()) {
        return;
    }
    std::string text;
    char line[160];
    for (const Event& event : events_) {
        std::snprintf(line, sizeof line, "%lld %d %s 0x%02x %s %d\n",
                      static_cast<long long>(event.time.count()), static_cast<int>(::getpid()),
                      event.call.c_str(), event.address, event.detail.c_str(), event.error);
        text += line;
    }
    events_.clear();
    q7352::preload::append_record(path, text, "fake i2c-dev");
}

// The open adapters of this process, by descriptor.
std::map<int, std::unique_ptr<Adapter>>& adapters() {
    static auto* table = new std::map<int, std::unique_ptr<Adapter>>;
    return *table;
}

Adapter* adapter_of(int fd) {
    const auto entry = adapters().find(fd);
    return entry == adapters().end() ? nullptr : entry->second.get();
}

// The adapter's number when stand_in is one of the fake's nodes, or a link to one, as a udev
// rule's SYMLINK makes.
std::optional<unsigned> node_number(const std::string& stand_in) {
    char node[PATH_MAX];
    char folder[PATH_MAX];
    if (::realpath(stand_in.c_str(), node) == nullptr || ::realpath(root(), folder) == nullptr) {
        return std::nullopt;
    }
    const std::string nodes = std::string(folder) + std::string(kNodePrefix);
    if (!std::string_view(node).starts_with(nodes)) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(node + nodes.size(), &end, 10);
    return *end == '\0' ? std::optional<unsigned>(static_cast<unsigned>(number)) : std::nullopt;
}

} // namespace

namespace q7352::preload {

std::string stand_in(const char* path) {
    return mapped(path);
}

int take_over(int fd, const std::string& stand_in) {
    if (const auto number = node_number(stand_in)) {
        std::string description(4096, '\0');
        const ssize_t length = ::pread(fd, description.data(), description.size(), 0);
        description.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        adapters()[fd] = std::make_unique<Adapter>(*number, description);
    }
    return fd;
}

std::optional<int> fake_ioctl(int fd, unsigned long request, void* argument) {
    if (Adapter* adapter = adapter_of(fd)) {
        return adapter->ioctl(request, argument);
    }
    return std::nullopt;
}

void closing(int fd) {
    // Taken out of the table before it ends, as its end closes files of its own.
    std::unique_ptr<Adapter> adapter;
    if (const auto entry = adapters().find(fd); entry != adapters().end()) {
        adapter = std::move(entry->second);
        adapters().erase(entry);
    }
}

// A node of the fake is a character device of i2c-dev's major, its minor the adapter.
std::optional<dev_t> device_number(const std::string& stand_in) {
    if (const auto number = node_number(stand_in)) {
        return makedev(kI2cDevMajor, *number);
    }
    return std::nullopt;
}

} // namespace q7352::preload

extern "C" {

__attribute__((visibility("default"))) int stat(const char* path, struct stat* info) {
    using StatFunction = int (*)(const char*, struct stat*);
    static const auto real = next_symbol<StatFunction>("stat");
    const std::string fake = mapped(path);
    const int result = real(fake.empty() ? path : fake.c_str(), info);
    if (const auto device = fake.empty() ? std::nullopt : q7352::preload::device_number(fake);
        result == 0 && device) {
        info->st_mode = S_IFCHR | (info->st_mode & 07777);
        info->st_rdev = *device;
    }
    return result;
}

__attribute__((visibility("default"))) ssize_t readlink(const char* path, char* target,
                                                        size_t size) {
    using ReadlinkFunction = ssize_t (*)(const char*, char*, size_t);
    static const auto real = next_symbol<ReadlinkFunction>("readlink");
    const std::string fake = mapped(path);
    return real(fake.empty() ? path : fake.c_str(), target, size);
}

__attribute__((visibility("default"))) DIR* opendir(const char* path) {
    using OpendirFunction = DIR* (*)(const char*);
    static const auto real = next_symbol<OpendirFunction>("opendir");
    const std::string fake = mapped(path);
    return real(fake.empty() ? path : fake.c_str());
}

} // extern "C"
