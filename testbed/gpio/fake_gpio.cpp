// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the kernel's GPIO character device, loaded with LD_PRELOAD into a tool under
// test. Paths /dev/gpiochipN answer open, stat, fstat, ioctl and close as the chips would,
// their devices' subsystem links in sysfs lead to the gpio bus, and opendir("/dev") lists
// the stand-ins; the lines of a request drive the stored chip that
// every stand-in shares, on real time from the request on. A write cycle under way when the
// request is released goes on: a request before its end finds the chip busy. Every line
// change is recorded with its CLOCK_MONOTONIC time. Every other call goes to the C library.
//
// Environment:
//   FAKE_GPIO_DEV    the folder that stands for /dev, and for /run/lock: its files gpiochipN
//                    stand for the chips (their owner and mode decide who may open them) and
//                    describe them, one statement a line:
//                      label TEXT              the chip's label
//                      lines N                 its number of lines
//                      name OFFSET NAME        a line's name
//                      used OFFSET CONSUMER    a line that someone else holds
//                      wire ROLE OFFSET        the cable: ROLE scl, sda (the PC's SDA out) or
//                                              sdain (SDA back to the PC); sda and sdain on one
//                                              offset is a line straight onto SDA
//                      unreadable              reading the lines' values fails with EIO, as
//                                              on an adapter pulled during the run
//                      fail-after N            every access to the lines after the first N
//                                              of a request fails with ENODEV, as on a USB
//                                              expander unplugged in mid-run
//   FAKE_GPIO_CELLS  the file of the EEPROM's 128 cells, as the simulated switch keeps them
//   FAKE_GPIO_CHIP   "absent" or "stuck-sda": the chip's condition (testbed/chip_condition.h)
//   FAKE_GPIO_LOG    the file that the record is appended to, one line an event:
//                    "<ns> <pid> <event> <offset> <value> <text>", the events being
//                    open (text: the chip), request (value: the line's flags, text: the
//                    consumer), initial (value: the level a requested output starts at),
//                    set (value: the new level, only when it changes), get (value: the
//                    level read), release, close
//
// As in the kernel, a request fails with EBUSY on a line in use, with EINVAL on an offset
// beyond the chip, a nonzero padding or a contradictory flag; setting an input fails with
// EPERM. A push-pull output reads back its own level; an open-drain one the line's.
#include "link/delay_floor.h"
#include "sim/stored_chip.h"
#include "testbed/chip_condition.h"
#include "testbed/preload/interposer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <linux/gpio.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

using q7352::monotonic_time;
using q7352::preload::next_symbol;
using q7352::sim::StoredChip;
using std::chrono::nanoseconds;

constexpr std::string_view kChipPrefix = "/dev/gpiochip";
constexpr std::string_view kChipName = "gpiochip";
constexpr std::string_view kLockFolder = "/run/lock/";
// The chips' major, as the kernel gives it to them on a first come, first served basis.
constexpr unsigned kChipMajor = 254;

// The record of this process, kept in memory while the lines run and written out whenever
// a chip or a request is closed.
class Record {
public:
    void add(const char* event, unsigned offset, unsigned long long value, std::string text = "-") {
        events_.push_back({monotonic_time(), event, offset, value, std::move(text)});
    }

    void flush() {
        const char* path = std::getenv("FAKE_GPIO_LOG");
        if (path == nullptr || events_.empty()) {
            return;
        }
        std::string text;
        char line[160];
        for (const Event& event : events_) {
            std::snprintf(line, sizeof line, "%lld %d %s %u %llu %s\n",
                          static_cast<long long>(event.time.count()), static_cast<int>(::getpid()),
                          event.name, event.offset, event.value,
                          event.text.empty() ? "-" : event.text.c_str());
            text += line;
        }
        events_.clear();
        q7352::preload::append_record(path, text, "fake gpio");
    }

private:
    struct Event {
        nanoseconds time;
        const char* name;
        unsigned offset;
        unsigned long long value;
        std::string text;
    };
    std::vector<Event> events_;
};

Record& record() {
    static auto* the_record = new Record;
    return *the_record;
}

enum class Wire { Scl, Sda, SdaIn };

struct ChipModel {
    std::string name; // gpiochipN
    std::string label;
    unsigned lines = 0;
    std::map<unsigned, std::string> names;
    std::map<unsigned, std::string> users;
    std::map<unsigned, std::vector<Wire>> wires;
    bool unreadable = false;
    std::optional<unsigned long> fail_after;
};

std::optional<ChipModel> read_model(int fd, const std::string& name) {
    std::string text(4096, '\0');
    const ssize_t length = ::pread(fd, text.data(), text.size(), 0);
    if (length < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    ChipModel chip;
    chip.name = name;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string statement, role, rest;
        unsigned offset = 0;
        words >> statement;
        if (statement == "label") {
            words >> chip.label;
        } else if (statement == "lines") {
            words >> chip.lines;
        } else if (statement == "name" && words >> offset >> rest) {
            chip.names[offset] = rest;
        } else if (statement == "used" && words >> offset >> std::ws && std::getline(words, rest)) {
            chip.users[offset] = rest;
        } else if (statement == "unreadable") {
            chip.unreadable = true;
        } else if (unsigned long count = 0; statement == "fail-after" && words >> count) {
            chip.fail_after = count;
        } else if (statement == "wire" && words >> role >> offset) {
            const std::map<std::string, Wire> roles = {
                {"scl", Wire::Scl}, {"sda", Wire::Sda}, {"sdain", Wire::SdaIn}};
            if (const auto wire = roles.find(role); wire != roles.end()) {
                chip.wires[offset].push_back(wire->second);
            }
        }
    }
    return chip;
}

bool is_zero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

void copy_name(char (&target)[GPIO_MAX_NAME_SIZE], const std::string& text) {
    std::snprintf(target, sizeof target, "%s", text.c_str());
}

// One line request: its lines, their levels and the switch on the other end of the cable.
class FakeLines {
public:
    FakeLines(const ChipModel& chip, const gpio_v2_line_request& request,
              std::vector<std::uint64_t> flags, std::unique_ptr<StoredChip> eeprom);
    ~FakeLines();

    int ioctl(unsigned long request, void* argument);

private:
    bool output(std::size_t index) const { return flags_[index] & GPIO_V2_LINE_FLAG_OUTPUT; }
    bool open_drain(std::size_t index) const {
        return flags_[index] & GPIO_V2_LINE_FLAG_OPEN_DRAIN;
    }
    bool wired(std::size_t index, Wire wire) const {
        return wired_[static_cast<std::size_t>(wire)] >> index & 1;
    }
    // The level that the PC puts on a cable wire: a push-pull or open-drain output's, or
    // none (released) when no requested output drives it.
    bool pc_level(Wire wire) const;
    bool sample(std::size_t index) const;
    void drive();

    std::vector<unsigned> offsets_;
    std::vector<std::uint64_t> flags_;
    std::uint64_t levels_ = 0;
    // For each wire of the cable, the lines of the request on it, one bit each.
    std::array<std::uint64_t, 3> wired_{};
    bool unreadable_;
    std::optional<unsigned long> accesses_left_;
    std::unique_ptr<StoredChip> eeprom_;
    nanoseconds requested_at_;
};

FakeLines::FakeLines(const ChipModel& chip, const gpio_v2_line_request& request,
                     std::vector<std::uint64_t> flags, std::unique_ptr<StoredChip> eeprom)
    : offsets_(request.offsets, request.offsets + request.num_lines), flags_(std::move(flags)),
      unreadable_(chip.unreadable), accesses_left_(chip.fail_after), eeprom_(std::move(eeprom)),
      requested_at_(monotonic_time()) {
    for (std::size_t k = 0; k < request.config.num_attrs; ++k) {
        const auto& attribute = request.config.attrs[k];
        if (attribute.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES) {
            levels_ = (levels_ & ~attribute.mask) | (attribute.attr.values & attribute.mask);
        }
    }
    for (std::size_t index = 0; index < offsets_.size(); ++index) {
        if (const auto wires = chip.wires.find(offsets_[index]); wires != chip.wires.end()) {
            for (const Wire wire : wires->second) {
                wired_[static_cast<std::size_t>(wire)] |= std::uint64_t{1} << index;
            }
        }
        record().add("request", offsets_[index], flags_[index], request.consumer);
        if (output(index)) {
            record().add("initial", offsets_[index], (levels_ >> index) & 1);
        }
    }
    drive();
}

FakeLines::~FakeLines() {
    record().add("release", 0, 0);
    eeprom_->wait(monotonic_time() - requested_at_);
    eeprom_.reset();
    record().flush();
}

bool FakeLines::pc_level(Wire wire) const {
    for (std::size_t index = 0; index < offsets_.size(); ++index) {
        if (output(index) && wired(index, wire)) {
            return (levels_ >> index) & 1;
        }
    }
    return true;
}

bool FakeLines::sample(std::size_t index) const {
    const bool own = (levels_ >> index) & 1;
    if (output(index) && !open_drain(index)) {
        return own;
    }
    const bool line = wired(index, Wire::SdaIn) || wired(index, Wire::Sda) ? eeprom_->sda() : true;
    return output(index) ? own && line : line;
}

// Lets the chip see both lines at the present time.
void FakeLines::drive() {
    eeprom_->drive(pc_level(Wire::Scl), pc_level(Wire::Sda), monotonic_time() - requested_at_);
}

int FakeLines::ioctl(unsigned long request, void* argument) {
    auto* values = static_cast<gpio_v2_line_values*>(argument);
    const std::uint64_t all = (std::uint64_t{1} << offsets_.size()) - 1;
    if (request != GPIO_V2_LINE_SET_VALUES_IOCTL && request != GPIO_V2_LINE_GET_VALUES_IOCTL) {
        errno = EINVAL;
        return -1;
    }
    if (values->mask == 0 || (values->mask & ~all) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (accesses_left_ && (*accesses_left_)-- == 0) {
        accesses_left_ = 0;
        errno = ENODEV;
        return -1;
    }
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
        for (std::size_t index = 0; index < offsets_.size(); ++index) {
            if ((values->mask >> index & 1) && !output(index)) {
                errno = EPERM;
                return -1;
            }
        }
        const std::uint64_t changed = (levels_ ^ values->bits) & values->mask;
        levels_ ^= changed;
        for (std::size_t index = 0; index < offsets_.size(); ++index) {
            if (changed >> index & 1) {
                record().add("set", offsets_[index], levels_ >> index & 1);
            }
        }
        drive();
        return 0;
    }
    drive();
    if (unreadable_) {
        errno = EIO;
        return -1;
    }
    values->bits = 0;
    for (std::size_t index = 0; index < offsets_.size(); ++index) {
        if (values->mask >> index & 1) {
            const bool level = sample(index);
            values->bits |= std::uint64_t{level} << index;
            record().add("get", offsets_[index], level);
        }
    }
    return 0;
}

// One open of a chip.
class FakeChip {
public:
    explicit FakeChip(ChipModel model) : model_(std::move(model)) {
        record().add("open", 0, 0, model_.name);
    }
    ~FakeChip() {
        record().add("close", 0, 0, model_.name);
        record().flush();
    }

    int ioctl(unsigned long request, void* argument);

private:
    int line_info(gpio_v2_line_info& info) const;
    int request_lines(gpio_v2_line_request& request) const;

    ChipModel model_;
};

std::map<int, std::unique_ptr<FakeChip>>& chips() {
    static auto* table = new std::map<int, std::unique_ptr<FakeChip>>;
    return *table;
}

std::map<int, std::unique_ptr<FakeLines>>& requests() {
    static auto* table = new std::map<int, std::unique_ptr<FakeLines>>;
    return *table;
}

int failure(int error) {
    errno = error;
    return -1;
}

int FakeChip::ioctl(unsigned long request, void* argument) {
    switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
        auto* info = static_cast<gpiochip_info*>(argument);
        *info = {};
        copy_name(info->name, model_.name);
        copy_name(info->label, model_.label);
        info->lines = model_.lines;
        return 0;
    }
    case GPIO_V2_GET_LINEINFO_IOCTL:
        return line_info(*static_cast<gpio_v2_line_info*>(argument));
    case GPIO_V2_GET_LINE_IOCTL:
        return request_lines(*static_cast<gpio_v2_line_request*>(argument));
    default:
        return failure(EINVAL);
    }
}

int FakeChip::line_info(gpio_v2_line_info& info) const {
    if (info.offset >= model_.lines || !is_zero(info.padding, sizeof info.padding)) {
        return failure(EINVAL);
    }
    const unsigned offset = info.offset;
    info = {};
    info.offset = offset;
    if (const auto name = model_.names.find(offset); name != model_.names.end()) {
        copy_name(info.name, name->second);
    }
    info.flags = GPIO_V2_LINE_FLAG_INPUT;
    if (const auto user = model_.users.find(offset); user != model_.users.end()) {
        copy_name(info.consumer, user->second);
        info.flags |= GPIO_V2_LINE_FLAG_USED;
    }
    return 0;
}

int FakeChip::request_lines(gpio_v2_line_request& request) const {
    if (request.num_lines == 0 || request.num_lines > GPIO_V2_LINES_MAX ||
        request.config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX ||
        !is_zero(request.padding, sizeof request.padding) ||
        !is_zero(request.config.padding, sizeof request.config.padding)) {
        return failure(EINVAL);
    }
    std::vector<std::uint64_t> flags(request.num_lines, request.config.flags);
    for (std::size_t k = 0; k < request.config.num_attrs; ++k) {
        const auto& attribute = request.config.attrs[k];
        for (std::size_t index = 0;
             attribute.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && index < request.num_lines;
             ++index) {
            if (attribute.mask >> index & 1) {
                flags[index] = attribute.attr.flags;
            }
        }
    }
    for (std::size_t index = 0; index < request.num_lines; ++index) {
        const unsigned offset = request.offsets[index];
        const bool input = flags[index] & GPIO_V2_LINE_FLAG_INPUT;
        const bool output = flags[index] & GPIO_V2_LINE_FLAG_OUTPUT;
        const bool open_drain = flags[index] & GPIO_V2_LINE_FLAG_OPEN_DRAIN;
        if (offset >= model_.lines || (input && output) || (open_drain && !output)) {
            return failure(EINVAL);
        }
        if (model_.users.contains(offset) ||
            std::count(request.offsets, request.offsets + request.num_lines, offset) > 1) {
            return failure(EBUSY);
        }
    }
    std::string error;
    const char* cells = std::getenv("FAKE_GPIO_CELLS");
    auto eeprom = StoredChip::open(
        cells != nullptr ? cells : "",
        q7352::testing::with_chip_condition("FAKE_GPIO_CHIP", {.store_each_cycle = false}),
        "fake gpio", error);
    if (!eeprom) {
        std::fprintf(stderr, "fake gpio: %s\n", error.c_str());
        return failure(EIO);
    }
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) {
        eeprom->abandon();
        return -1;
    }
    requests().emplace(
        fd, std::make_unique<FakeLines>(model_, request, std::move(flags), std::move(eeprom)));
    request.fd = fd;
    return 0;
}

} // namespace

namespace q7352::preload {

// The stand-in for a /dev/gpiochipN path, or an empty string for any other path.
std::string stand_in(const char* path) {
    const char* folder = std::getenv("FAKE_GPIO_DEV");
    if (path == nullptr || folder == nullptr) {
        return {};
    }
    // The lock files of /run/lock are the board's, beside its chips.
    if (std::string_view(path).starts_with(kLockFolder)) {
        return std::string(folder) + "/" + (path + kLockFolder.size());
    }
    if (!std::string_view(path).starts_with(kChipPrefix)) {
        return {};
    }
    return std::string(folder) + (path + std::string_view("/dev").size());
}

int take_over(int fd, const std::string& stand_in) {
    const std::string name = stand_in.substr(stand_in.rfind('/') + 1);
    if (!name.starts_with(kChipName)) {
        return fd;
    }
    if (auto model = read_model(fd, name)) {
        chips().emplace(fd, std::make_unique<FakeChip>(std::move(*model)));
    }
    return fd;
}

std::optional<int> fake_ioctl(int fd, unsigned long request, void* argument) {
    if (const auto chip = chips().find(fd); chip != chips().end()) {
        return chip->second->ioctl(request, argument);
    }
    if (const auto lines = requests().find(fd); lines != requests().end()) {
        return lines->second->ioctl(request, argument);
    }
    return std::nullopt;
}

void closing(int fd) {
    // Taken out of the tables before they end, as their ends close files of their own.
    const auto take = [fd](auto& table) {
        typename std::remove_reference_t<decltype(table)>::mapped_type taken;
        if (const auto entry = table.find(fd); entry != table.end()) {
            taken = std::move(entry->second);
            table.erase(entry);
        }
        return taken;
    };
    take(chips());
    take(requests());
}

// A chip gpiochipN is the character device N of the major that the kernel gave the chips.
std::optional<dev_t> device_number(const std::string& stand_in) {
    const std::string name = stand_in.substr(stand_in.rfind('/') + 1);
    unsigned number = 0;
    const auto [end, error] =
        std::from_chars(name.data() + kChipName.size(), name.data() + name.size(), number);
    if (!name.starts_with(kChipName) || error != std::errc() || end != name.data() + name.size()) {
        return std::nullopt;
    }
    return makedev(kChipMajor, number);
}

} // namespace q7352::preload

extern "C" {

__attribute__((visibility("default"))) int stat(const char* path, struct stat* info) {
    using StatFunction = int (*)(const char*, struct stat*);
    static const auto real = next_symbol<StatFunction>("stat");
    const std::string fake = q7352::preload::stand_in(path);
    return real(fake.empty() ? path : fake.c_str(), info);
}

// The subsystem link of a chip's device in sysfs, /sys/dev/char/MAJOR:N/subsystem, leads to
// the gpio bus; every other link is the system's.
__attribute__((visibility("default"))) ssize_t readlink(const char* path, char* target,
                                                        size_t size) {
    using ReadlinkFunction = ssize_t (*)(const char*, char*, size_t);
    static const auto real = next_symbol<ReadlinkFunction>("readlink");
    const char* folder = std::getenv("FAKE_GPIO_DEV");
    unsigned major = 0;
    unsigned number = 0;
    char rest[16] = {};
    struct stat chip {};
    if (folder != nullptr &&
        std::sscanf(path, "/sys/dev/char/%u:%u/%15s", &major, &number, rest) == 3 &&
        major == kChipMajor && std::string_view(rest) == "subsystem" &&
        ::lstat(
            (std::string(folder) + "/" + std::string(kChipName) + std::to_string(number)).c_str(),
            &chip) == 0) {
        constexpr std::string_view kBus = "../../../bus/gpio";
        const std::size_t length = std::min(size, kBus.size());
        std::copy_n(kBus.data(), length, target);
        return static_cast<ssize_t>(length);
    }
    return real(path, target, size);
}

__attribute__((visibility("default"))) DIR* opendir(const char* path) {
    using OpendirFunction = DIR* (*)(const char*);
    static const auto real = next_symbol<OpendirFunction>("opendir");
    const char* folder = std::getenv("FAKE_GPIO_DEV");
    const bool dev = folder != nullptr && std::string_view(path) == "/dev";
    return real(dev ? folder : path);
}

} // extern "C"
