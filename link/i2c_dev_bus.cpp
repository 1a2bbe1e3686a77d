// SPDX-License-Identifier: GPL-2.0-or-later
// The EEPROM on an I²C adapter whose kernel driver clocks the bus (a USB-to-I²C bridge, a
// board's I²C controller), through the kernel's i2c-dev interface of <linux/i2c-dev.h>:
// the tools speak whole transactions, and the adapter says which forms it offers.
//
// Setting: "ADAPTER[,addr=0xNN][,force]". ADAPTER is a path (/dev/i2c-3), an adapter's
// number, or its name as i2cdetect -l lists it; addr the chip's 7-bit address, 0x50 (the
// 0xA0 of the wire) unless given, 0x50 to 0x57; force lets the tools onto one of the PC's
// own buses, which they refuse otherwise.
//
// A run holds the lock of its adapter's address (link/run_lock.h) from the opening to its
// end: i2c-dev lets any number of programs address one chip, and a second run's transfers
// would come between the first's.
#include "base/file_descriptor.h"
#include "base/message_text.h"
#include "base/open_known.h"
#include "link/chip_address.h"
#include "link/device_access.h"
#include "link/eeprom_bus.h"
#include "link/failure_report.h"
#include "link/i2c_adapters.h"
#include "link/port_kinds.h"
#include "link/run_lock.h"
#include "link/setting_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <optional>
#include <span>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <utility>
#include <vector>

namespace q7352 {

namespace {

using Clock = std::chrono::steady_clock;

// The character devices of i2c-dev: minor N is adapter i2c-N.
constexpr unsigned kI2cDevMajor = 89;
// The group that Debian's udev rule (and Raspberry Pi OS) gives /dev/i2c-N.
constexpr std::string_view kUsualGroup = "i2c";
// Between two attempts of the acknowledge polling, as the kernel's own EEPROM driver pauses:
// a chip storing its byte takes milliseconds, and each attempt is a transfer on the bus.
constexpr std::chrono::microseconds kPollPause{500};

struct Setting {
    std::string adapter;
    unsigned address = kDefaultChipAddress;
    bool force = false;
};

std::optional<std::string> parse_setting(std::string_view text, Setting& setting) {
    const SettingFields fields = split_setting(text);
    setting.adapter = fields.argument;
    if (setting.adapter.empty() || setting.adapter.find('=') != std::string::npos) {
        return _("no adapter named before the options");
    }
    if (auto repeated = repeated_option(fields)) {
        return repeated;
    }
    for (const SettingOption& option : fields.options) {
        if (option.text == "force") {
            setting.force = true;
        } else if (option.key == kAddressOption && option.value) {
            if (auto error = parse_chip_address(*option.value, setting.address)) {
                return error;
            }
        } else {
            return filled(_("unknown option %s"), quoted(option.text));
        }
    }
    return std::nullopt;
}

std::string open_failure(const std::string& node, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // TRANSLATORS: the adapter's node, the system's reason, then the adapters there are.
        return filled(_("no such I²C adapter %s (%s); %s"), node, errno_text(error),
                      detected_i2c_adapters());
    case EACCES:
    case EPERM:
        return permission_advice(node, kUsualGroup);
    default:
        return filled(_("cannot open %s: %s"), node, errno_text(error));
    }
}

// The outcome of one transfer. A chip that does not acknowledge its address (each adapter
// driver says so with a code of its own) is told apart from a transfer that the adapter
// refuses or that fails on the way.
enum class Outcome { Done, Unanswered, Refused, Failed };

Outcome outcome_of(int result) {
    if (result >= 0) {
        return Outcome::Done;
    }
    switch (errno) {
    case ENXIO:     // the address phase got no acknowledge: most adapter drivers
    case EREMOTEIO: // a byte got none
    case ENODEV:    // no chip at the address: the kernel's SMBus stub
    case ETIMEDOUT: // the CP2112's status of a missing acknowledge (hid-cp2112)
    case EIO:       // the FT260's (hid-ft260)
        return Outcome::Unanswered;
    case EOPNOTSUPP: // the adapter's limits refuse the transfer
    case EINVAL:
        return Outcome::Refused;
    default:
        return Outcome::Failed;
    }
}

// One read of length cells from cell on, or one byte write, in an adapter's form.
using ReadPart = Outcome (*)(int fd, std::uint16_t address, std::uint8_t cell,
                             std::span<std::uint8_t> cells);
using WriteCell = Outcome (*)(int fd, std::uint16_t address, std::uint8_t cell, std::uint8_t value);

// An I2C_RDWR call answers how many of its messages went through: fewer than were sent is a
// transfer that failed, whatever became of the buffers.
Outcome rdwr(int fd, std::span<i2c_msg> messages) {
    i2c_rdwr_ioctl_data call{messages.data(), static_cast<std::uint32_t>(messages.size())};
    const int done = ::ioctl(fd, I2C_RDWR, &call);
    if (done >= 0 && static_cast<std::size_t>(done) != messages.size()) {
        errno = EIO;
        return Outcome::Failed;
    }
    return outcome_of(done);
}

int smbus(int fd, std::uint8_t read_write, std::uint8_t command, std::uint32_t size,
          i2c_smbus_data& data) {
    i2c_smbus_ioctl_data call{read_write, command, size, &data};
    return ::ioctl(fd, I2C_SMBUS, &call);
}

// Plain I²C: the word address, a repeated start and the cells, in one combined transfer.
Outcome combined_read(int fd, std::uint16_t address, std::uint8_t cell,
                      std::span<std::uint8_t> cells) {
    std::uint8_t word_address = cell;
    std::array<i2c_msg, 2> messages{{
        {address, 0, 1, &word_address},
        {address, I2C_M_RD, static_cast<std::uint16_t>(cells.size()), cells.data()},
    }};
    return rdwr(fd, messages);
}

Outcome i2c_block_read(int fd, std::uint16_t, std::uint8_t cell, std::span<std::uint8_t> cells) {
    i2c_smbus_data data{};
    data.block[0] = static_cast<std::uint8_t>(cells.size());
    const Outcome outcome =
        outcome_of(smbus(fd, I2C_SMBUS_READ, cell, I2C_SMBUS_I2C_BLOCK_DATA, data));
    if (outcome == Outcome::Done && data.block[0] != cells.size()) {
        errno = EIO; // a block shorter than asked for: the adapter's driver is at fault
        return Outcome::Failed;
    }
    std::copy_n(data.block + 1, cells.size(), cells.begin());
    return outcome;
}

Outcome byte_data_read(int fd, std::uint16_t, std::uint8_t cell, std::span<std::uint8_t> cells) {
    i2c_smbus_data data{};
    const Outcome outcome = outcome_of(smbus(fd, I2C_SMBUS_READ, cell, I2C_SMBUS_BYTE_DATA, data));
    cells[0] = data.byte;
    return outcome;
}

// Plain I²C: one message of the word address and the byte.
Outcome message_write(int fd, std::uint16_t address, std::uint8_t cell, std::uint8_t value) {
    std::array<std::uint8_t, 2> bytes{cell, value};
    i2c_msg message{address, 0, bytes.size(), bytes.data()};
    return rdwr(fd, std::span(&message, 1));
}

Outcome byte_data_write(int fd, std::uint16_t, std::uint8_t cell, std::uint8_t value) {
    i2c_smbus_data data{};
    data.byte = value;
    return outcome_of(smbus(fd, I2C_SMBUS_WRITE, cell, I2C_SMBUS_BYTE_DATA, data));
}

// The forms of transfer, the fastest first; an adapter gets the first whose functionality it
// offers in full. Every adapter of plain I²C also offers the SMBus forms, emulated on it.
struct TransferForm {
    unsigned long needs; // I2C_FUNC_* bits
    std::size_t part;    // cells a read asks for at once
    ReadPart read;
    WriteCell write;
};

constexpr std::array<TransferForm, 3> kForms{{
    // Plain I²C: one combined transfer for the read, one message a cell.
    {I2C_FUNC_I2C, kImageSize, combined_read, message_write},
    // SMBus I²C blocks, as long as SMBus allows.
    {I2C_FUNC_SMBUS_READ_I2C_BLOCK | I2C_FUNC_SMBUS_WRITE_BYTE_DATA, I2C_SMBUS_BLOCK_MAX,
     i2c_block_read, byte_data_write},
    // SMBus byte data: a cell at a time both ways.
    {I2C_FUNC_SMBUS_READ_BYTE_DATA | I2C_FUNC_SMBUS_WRITE_BYTE_DATA, 1, byte_data_read,
     byte_data_write},
}};

// The first form after the given one (from the first when none is given) whose
// functionality the adapter offers in full; none when no form is left.
const TransferForm* form_after(const TransferForm* given, unsigned long functionality) {
    for (auto form = given ? given + 1 : kForms.begin(); form != kForms.end(); ++form) {
        if ((functionality & form->needs) == form->needs) {
            return form;
        }
    }
    return nullptr;
}

class I2cDevBus final : public EepromBus {
public:
    I2cDevBus(const std::string& setting, FileDescriptor fd, FileDescriptor lock,
              std::uint16_t address, unsigned long functionality, const TransferForm& form)
        : failure_("i2c:" + setting), fd_(std::move(fd)), lock_(std::move(lock)), address_(address),
          functionality_(functionality), read_form_(&form), write_form_(&form) {}

    // A chip that does not answer the first transfer reads as ff, as the released line reads
    // on the wire. Any other transfer that fails breaks the read off there, the chip's silence
    // after it had answered too: the cells from there on stay ff and are not asked again.
    CellsRead read_from_start() override {
        EepromImage image;
        image.fill(0xFF);
        std::size_t part = read_form_->part;
        for (std::size_t cell = 0; cell < image.size();) {
            const std::size_t length = std::min(part, image.size() - cell);
            std::array<std::uint8_t, kImageSize> cells;
            const Outcome outcome =
                read_form_->read(fd_.get(), address_, static_cast<std::uint8_t>(cell),
                                 std::span(cells.data(), length));
            if (outcome == Outcome::Done) {
                std::copy_n(cells.begin(), length, image.begin() + cell);
                cell += length;
                continue;
            }
            if (outcome == Outcome::Refused) {
                // An adapter whose limits refuse the length reads in shorter parts; one that
                // refuses the form even for a single cell (a CP2112 that takes no repeated
                // start refuses every combined transfer) is read in the next form.
                if (length > 1) {
                    part = length / 2;
                    continue;
                }
                if (const TransferForm* next = form_after(read_form_, functionality_)) {
                    read_form_ = next;
                    part = next->part;
                    continue;
                }
            }
            if (outcome == Outcome::Unanswered && cell == 0) {
                break;
            }
            failure_.report(Access::Read);
            return {image, cell};
        }
        return {image, std::nullopt};
    }

    // Every attempt that fails, whatever the reason, counts as not yet: a bridge may answer
    // the chip's write cycle with an error of its own, and a later attempt makes it good. A
    // failure other than the chip's silence is told only when the bound ends the write.
    bool write_byte(std::uint8_t cell, std::uint8_t value) override {
        // Only an attempt begun after the bound counts against it: a tool held up by the
        // system between two attempts must not take the chip for silent.
        const auto polling_since = Clock::now();
        std::optional<int> failure;
        for (;;) {
            const auto attempt_began = Clock::now();
            const Outcome outcome = write_form_->write(fd_.get(), address_, cell, value);
            if (outcome == Outcome::Done) {
                return true;
            }
            if (outcome == Outcome::Refused) {
                if (const TransferForm* next = form_after(write_form_, functionality_)) {
                    write_form_ = next;
                    continue;
                }
            }
            if (outcome != Outcome::Unanswered) {
                failure = errno;
            }
            if (attempt_began - polling_since >= kAckPollBound) {
                if (failure) {
                    failure_.report(Access::Write, *failure);
                }
                return false;
            }
            std::this_thread::sleep_for(kPollPause);
        }
    }

    // The transfer itself says whether the address was acknowledged: a read of cell 0 in the
    // read form, which sets the chip's address counter and writes no cell, polled as
    // write_byte polls. Another address is set for it and the run's own set back after.
    bool answers(unsigned address) override {
        if (address != address_ && ::ioctl(fd_.get(), I2C_SLAVE, address) != 0) {
            return false; // a kernel driver holds it (EBUSY), or it is none the adapter takes
        }
        const auto polling_since = Clock::now();
        bool acknowledged = false;
        for (;;) {
            const auto attempt_began = Clock::now();
            std::uint8_t cell = 0;
            const Outcome outcome = read_form_->read(fd_.get(), static_cast<std::uint16_t>(address),
                                                     0, std::span(&cell, 1));
            if (outcome == Outcome::Refused) {
                if (const TransferForm* next = form_after(read_form_, functionality_)) {
                    read_form_ = next;
                    continue;
                }
            }
            acknowledged = outcome == Outcome::Done;
            if (acknowledged || outcome != Outcome::Unanswered ||
                attempt_began - polling_since >= kAckPollBound) {
                if (outcome != Outcome::Unanswered && !acknowledged) {
                    failure_.report(Access::Probe);
                }
                break;
            }
            std::this_thread::sleep_for(kPollPause);
        }
        if (address != address_) {
            ::ioctl(fd_.get(), I2C_SLAVE, static_cast<unsigned long>(address_));
        }
        return acknowledged;
    }

    unsigned address() const override { return address_; }

    // The adapter's driver ends every transfer with a stop: the bus is idle already.
    void release() override {}

private:
    // A transfer that fails other than by the chip's silence is told once; a read breaks off
    // there, and a write counts the chip as silent, as a port that fails reads as a released
    // line.
    FirstFailureReport failure_;
    FileDescriptor fd_;
    FileDescriptor lock_; // held to the end of the run
    std::uint16_t address_;
    unsigned long functionality_;
    // Each direction keeps to the fastest form that the adapter has not refused.
    const TransferForm* read_form_;
    const TransferForm* write_form_;
};

OpenedBus failed(std::string reason, bool busy = false) {
    return {nullptr, std::move(reason), busy};
}

bool i2c_dev_node(const struct stat& info) {
    return S_ISCHR(info.st_mode) && ::major(info.st_rdev) == kI2cDevMajor;
}

std::string not_a_node(const std::string& node) {
    return filled(_("%s is not an i2c-dev node (i2cdetect -l lists the adapters)"), node);
}

// The setting and the node of the adapter that it names; none, with failure set, when the
// setting cannot be read or names no adapter.
std::optional<std::string> named_node(std::string_view arguments, Setting& setting,
                                      std::string& failure) {
    if (auto error = parse_setting(arguments, setting)) {
        failure = malformed_setting(*error, kI2cKind);
        return std::nullopt;
    }
    return i2c_adapter_node(setting.adapter, failure);
}

// The lock of a chip's address on an adapter, which every run there holds: the kernel keeps
// only its own drivers off an address, and two runs' transfers would interleave.
TakenLock lock_address(unsigned number, unsigned address) {
    return lock_run("i2c-" + std::to_string(number) + "-" + hex_address(address));
}

// The lock of the address that the setting names, its node looked at but not opened.
TakenLock hold_i2c_address(std::string_view arguments) {
    Setting setting;
    std::string failure;
    const auto node = named_node(arguments, setting, failure);
    if (!node) {
        return {.fd = {}, .error = failure};
    }
    struct stat info {};
    if (::stat(node->c_str(), &info) != 0 || !i2c_dev_node(info)) {
        return {.fd = {}, .error = not_a_node(*node)};
    }
    return lock_address(::minor(info.st_rdev), setting.address);
}

} // namespace

OpenedBus open_i2c_bus(std::string_view arguments) {
    Setting setting;
    std::string failure;
    const auto node = named_node(arguments, setting, failure);
    if (!node) {
        return failed(failure);
    }
    // Only an i2c-dev node is opened, and asked anything: another device acts on its opening
    // (a watchdog starts counting down), or takes the same request numbers for something else.
    KnownFile opened = open_known(node->c_str(), O_RDWR, i2c_dev_node);
    if (opened.wrong_kind()) {
        return failed(not_a_node(*node));
    }
    if (!opened.fd.valid()) {
        return failed(open_failure(*node, opened.error));
    }
    FileDescriptor fd = std::move(opened.fd);
    const unsigned number = ::minor(opened.info.st_rdev);
    TakenLock lock = lock_address(number, setting.address);
    if (!lock.fd.valid()) {
        return failed(lock.error, lock.busy);
    }
    unsigned long functionality = 0;
    if (::ioctl(fd.get(), I2C_FUNCS, &functionality) != 0) {
        const std::string reason = errno_text(errno);
        return failed(
            filled(_("cannot ask %s what it offers: %s"), described_i2c_adapter(number), reason));
    }
    const TransferForm* form = form_after(nullptr, functionality);
    if (form == nullptr) {
        return failed(filled(_("%s offers neither plain I²C nor SMBus byte-data transfers, which "
                               "the EEPROM needs (i2cdetect -F %s lists what it offers)"),
                             described_i2c_adapter(number), number));
    }
    if (!setting.force) {
        if (auto refusal = pc_bus_refusal(number)) {
            return failed(std::move(*refusal));
        }
    }
    // The address is never forced: a kernel driver that holds it is using that chip.
    if (::ioctl(fd.get(), I2C_SLAVE, static_cast<unsigned long>(setting.address)) != 0) {
        if (errno == EBUSY) {
            // TRANSLATORS: the address, the adapter, then the driver or device holding it.
            return failed(filled(_("address %s on %s is held by %s; the tools never take it from a "
                                   "driver, not even with force"),
                                 hex_address(setting.address), described_i2c_adapter(number),
                                 i2c_address_holder(number, setting.address)),
                          true);
        }
        const std::string reason = errno_text(errno);
        return failed(filled(_("cannot address %s on %s: %s"), hex_address(setting.address),
                             described_i2c_adapter(number), reason));
    }
    return {std::make_unique<I2cDevBus>(std::string(arguments), std::move(fd), std::move(lock.fd),
                                        static_cast<std::uint16_t>(setting.address), functionality,
                                        *form),
            {}};
}

const PortKind kI2cKind = {
    kI2cForm,
    {
        .open_bus = open_i2c_bus,
        .offered = offered_i2c_adapters,
        .hold = hold_i2c_address,
    },
};

} // namespace q7352
