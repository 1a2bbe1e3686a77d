// SPDX-License-Identifier: GPL-2.0-or-later
// The cable on three GPIO lines instead of a parallel port: SCL out, SDA out and SDA in, in
// the roles of control bit 2, data bit 7 and status bit 6. The lines are taken through the
// kernel's GPIO character device with the v2 uAPI of <linux/gpio.h>, used directly: it
// needs no library beyond the kernel headers, and one v2 request claims all three lines at
// once, each with a configuration of its own (open-drain where SDA is a single line), under
// the consumer name "q7352" that gpioinfo shows. Closing the request gives the lines back.
//
// Setting: "CHIP,scl=LINE,sda=LINE,sdain=LINE". CHIP is a path, or a chip's name
// (gpiochipN) or label as gpiodetect lists them; each LINE a decimal offset or a line's
// name as gpioinfo lists them. sdain may be the line of sda: then that one line is
// open-drain, released for a 1 and read back.
//
// A run holds the lock of the chip's device itself (link/run_lock.h) from the opening to
// its end, which a command of several runs holds across them all and hands down: the
// request keeps other programs off the lines only while one run lasts.
#include "base/file_descriptor.h"
#include "base/message_text.h"
#include "link/delay_floor.h"
#include "link/failure_report.h"
#include "link/gpio_chips.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/run_lock.h"
#include "link/setting_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <linux/gpio.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace q7352 {

namespace {

constexpr char kConsumer[] = "q7352";

// What the parallel port's status register reads besides bit 6 when nothing drives its
// inputs: every pin pulled high, so bits 0-5 read 1 and BUSY (bit 7, inverted by the
// port) reads 0.
constexpr std::uint8_t kIdleStatus = 0x3F;

// The three roles, in the order of the lines in the request.
enum Role : std::size_t { kScl, kSdaOut, kSdaIn, kRoleCount };
constexpr std::array<std::string_view, kRoleCount> kKeys = {"scl", "sda", "sdain"};

// A line as the setting gives it: an offset, or a name to look up on the chip.
struct LineChoice {
    std::string text;
    std::optional<std::uint32_t> offset;
};

struct Setting {
    std::string chip;
    std::array<std::optional<LineChoice>, kRoleCount> lines;
};

std::optional<std::string> parse_line(std::string_view key, std::string_view text,
                                      LineChoice& line) {
    if (text.empty()) {
        return filled(_("no line after %s="), key);
    }
    line.text = text;
    // A line given as a number is an offset; names start with something else.
    if (std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-' ||
        text.front() == '+') {
        unsigned offset = 0;
        if (!parse_count(text, offset)) {
            return filled(
                _("bad line number %s after %s=: a line is a decimal offset or a line's name"),
                quoted(text), key);
        }
        line.offset = offset;
    }
    return std::nullopt;
}

std::optional<std::string> parse_setting(std::string_view text, Setting& setting) {
    const SettingFields fields = split_setting(text);
    setting.chip = fields.argument;
    if (setting.chip.empty() || setting.chip.find('=') != std::string::npos) {
        return _("no chip named before the lines");
    }
    if (auto repeated = repeated_option(fields)) {
        return repeated;
    }
    for (const SettingOption& option : fields.options) {
        const auto role = std::find(kKeys.begin(), kKeys.end(), option.key);
        if (!option.value || role == kKeys.end()) {
            return filled(_("unknown key %s"), quoted(option.key));
        }
        auto& line = setting.lines[static_cast<std::size_t>(role - kKeys.begin())];
        line.emplace();
        if (auto error = parse_line(option.key, *option.value, *line)) {
            return error;
        }
    }
    for (std::size_t role = 0; role < kRoleCount; ++role) {
        if (!setting.lines[role]) {
            return filled(_("no %s= line given"), kKeys[role]);
        }
    }
    return std::nullopt;
}

std::optional<gpio_v2_line_info> line_info(int chip_fd, std::uint32_t offset) {
    gpio_v2_line_info info{};
    info.offset = offset;
    if (::ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// The line that a choice names on the chip, with what the kernel says of it now.
std::optional<gpio_v2_line_info> resolve_line(int chip_fd, const gpiochip_info& chip,
                                              const LineChoice& line, std::string& failure) {
    if (line.offset) {
        if (*line.offset >= chip.lines) {
            // TRANSLATORS: the offset, the chip, its number of lines, the highest offset.
            failure = filled(_n("line offset %s is beyond %s's %s line (0 to %s)",
                                "line offset %s is beyond %s's %s lines (0 to %s)", chip.lines),
                             line.text, chip.name, chip.lines, chip.lines - 1);
            return std::nullopt;
        }
        auto info = line_info(chip_fd, *line.offset);
        if (!info) {
            failure = filled(_("cannot ask for line %s: %s"), line.text, errno_text(errno));
        }
        return info;
    }
    for (std::uint32_t offset = 0; offset < chip.lines; ++offset) {
        const auto info = line_info(chip_fd, offset);
        if (info && line.text == info->name) {
            return info;
        }
    }
    // TRANSLATORS: the chip, its label, the line's name, the chip again.
    failure = filled(_("%s [%s] has no line named %s (gpioinfo %s lists its lines)"), chip.name,
                     chip.label, quoted(std::string_view(line.text)), chip.name);
    return std::nullopt;
}

std::string line_title(const gpio_v2_line_info& info) {
    if (info.name[0] != '\0') {
        // TRANSLATORS: a GPIO line's offset and its name.
        return filled(_("line %s (%s)"), info.offset, info.name);
    }
    return filled(_("line %s"), info.offset);
}

std::string in_use(const gpio_v2_line_info& info) {
    if (info.consumer[0] == '\0') {
        return filled(_("%s is in use, by a holder the kernel does not name"), line_title(info));
    }
    return filled(_("%s is in use by %s"), line_title(info), quoted(info.consumer));
}

class GpioPort final : public FlooredPort {
public:
    // Lines in the request: SCL, SDA out, then SDA in unless that is SDA out's line.
    GpioPort(const std::string& setting, FileDescriptor lines, std::size_t sda_in_index,
             FileDescriptor lock)
        : failure_("gpio:" + setting), lock_(std::move(lock)), lines_(std::move(lines)),
          sda_in_index_(sda_in_index) {}

private:
    void write_register(std::uint16_t address, std::uint8_t value) override {
        if (address == kDataRegister) {
            data_ = value;
            set_line(kSdaOut, value & kSdaOutBit);
        } else if (address == kControlRegister) {
            control_ = value;
            set_line(kScl, value & kSclBit);
        }
    }

    std::uint8_t read_register(std::uint16_t address) override {
        std::uint8_t value = address == kDataRegister      ? data_
                             : address == kControlRegister ? control_
                                                           : status();
        return value;
    }

    bool broken() const override { return failure_.reported(); }

    // A line that is already at the level keeps it without a call to the kernel.
    void set_line(std::size_t index, bool high) {
        const std::uint64_t bit = std::uint64_t{1} << index;
        if (((levels_ & bit) != 0) == high) {
            return;
        }
        gpio_v2_line_values values{high ? bit : 0, bit};
        if (::ioctl(lines_.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) {
            failure_.report(Access::Write);
            return;
        }
        levels_ ^= bit;
    }

    // A line that cannot be read reads as released, as on the other ports.
    std::uint8_t status() {
        gpio_v2_line_values values{0, std::uint64_t{1} << sda_in_index_};
        if (::ioctl(lines_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) {
            failure_.report(Access::Read);
            values.bits = values.mask;
        }
        return kIdleStatus | ((values.bits & values.mask) != 0 ? kSdaInBit : 0);
    }

    FirstFailureReport failure_;
    FileDescriptor lock_;  // held to the end of the run, after the lines are given back
    FileDescriptor lines_; // the request: closing it gives the lines back
    std::size_t sda_in_index_;
    // Both outputs are requested high: the lines as the last run's busidle left them.
    std::uint64_t levels_ = std::uint64_t{1} << kScl | std::uint64_t{1} << kSdaOut;
    std::uint8_t data_ = kSdaOutBit;
    std::uint8_t control_ = kSclHigh;
};

// Claims the lines in one request; the outputs start high.
OpenedPort request_lines(int chip_fd, const std::string& setting,
                         const std::array<gpio_v2_line_info, kRoleCount>& lines,
                         FileDescriptor lock) {
    const bool one_sda_line = lines[kSdaOut].offset == lines[kSdaIn].offset;
    gpio_v2_line_request request{};
    request.num_lines = one_sda_line ? 2 : 3;
    for (std::size_t index = 0; index < request.num_lines; ++index) {
        request.offsets[index] = lines[index].offset;
    }
    std::memcpy(request.consumer, kConsumer, sizeof kConsumer);
    constexpr std::uint64_t outputs = std::uint64_t{1} << kScl | std::uint64_t{1} << kSdaOut;
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    auto& initial = request.config.attrs[0];
    initial.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    initial.attr.values = outputs;
    initial.mask = outputs;
    auto& sda = request.config.attrs[1];
    sda.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    if (one_sda_line) {
        sda.attr.flags = GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_OPEN_DRAIN;
        sda.mask = std::uint64_t{1} << kSdaOut;
    } else {
        sda.attr.flags = GPIO_V2_LINE_FLAG_INPUT;
        sda.mask = std::uint64_t{1} << kSdaIn;
    }
    request.config.num_attrs = 2;
    if (::ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        const int error = errno;
        // Taken since it was looked at: the kernel names the holder now.
        for (std::size_t index = 0; error == EBUSY && index < request.num_lines; ++index) {
            const auto now = line_info(chip_fd, request.offsets[index]);
            if (now && (now->flags & GPIO_V2_LINE_FLAG_USED)) {
                return {nullptr, in_use(*now), true};
            }
        }
        return {nullptr, filled(_("cannot request the lines: %s"), errno_text(error)),
                error == EBUSY};
    }
    return {std::make_unique<GpioPort>(setting, FileDescriptor(request.fd),
                                       one_sda_line ? kSdaOut : kSdaIn, std::move(lock)),
            {}};
}

// The lock of the chip's device, whatever name the setting gives it.
TakenLock lock_chip(const GpioChipEntry& chip) {
    struct stat info {};
    if (::fstat(chip.fd.get(), &info) != 0) {
        return {.fd = {},
                .error = filled(_("cannot look at %s: %s"), chip.path, errno_text(errno))};
    }
    return lock_device(info.st_rdev);
}

TakenLock hold_chip(std::string_view arguments) {
    Setting setting;
    if (auto error = parse_setting(arguments, setting)) {
        return {.fd = {}, .error = *error};
    }
    std::string failure;
    const GpioChipEntry chip = find_gpio_chip(setting.chip, failure);
    if (!chip.fd.valid()) {
        return {.fd = {}, .error = failure};
    }
    return lock_chip(chip);
}

} // namespace

OpenedPort open_gpio_port(std::string_view arguments) {
    Setting setting;
    if (auto error = parse_setting(arguments, setting)) {
        return {nullptr, malformed_setting(*error, kGpioKind)};
    }
    std::string failure;
    const GpioChipEntry chip = find_gpio_chip(setting.chip, failure);
    if (!chip.fd.valid()) {
        return {nullptr, failure};
    }
    std::array<gpio_v2_line_info, kRoleCount> lines{};
    for (std::size_t role = 0; role < kRoleCount; ++role) {
        const auto info = resolve_line(chip.fd.get(), chip.info, *setting.lines[role], failure);
        if (!info) {
            return {nullptr, failure};
        }
        lines[role] = *info;
    }
    // Only SDA's two roles may share a line.
    for (const auto& [first, second] : {std::pair{kScl, kSdaOut}, std::pair{kScl, kSdaIn}}) {
        if (lines[first].offset == lines[second].offset) {
            // TRANSLATORS: two keys of the setting ("scl", "sda"), then a line.
            return {nullptr, filled(_("%s= and %s= name the same %s"), kKeys[first], kKeys[second],
                                    line_title(lines[first]))};
        }
    }
    for (const auto& line : lines) {
        if (line.flags & GPIO_V2_LINE_FLAG_USED) {
            return {nullptr, in_use(line), true};
        }
    }
    TakenLock lock = lock_chip(chip);
    if (!lock.fd.valid()) {
        return {nullptr, lock.error, lock.busy};
    }
    return request_lines(chip.fd.get(), std::string(arguments), lines, std::move(lock.fd));
}

const PortKind kGpioKind = {
    kGpioForm,
    {
        .open_port = open_gpio_port,
        .offered = offered_gpio_chips,
        .hold = hold_chip,
    },
};

} // namespace q7352
