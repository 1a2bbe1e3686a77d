// The EEPROM on an I²C adapter whose kernel driver clocks the bus (a USB-to-I²C bridge, a
// board's I²C controller), through the kernel's i2c-dev interface of <linux/i2c-dev.h>:
// the tools speak whole transactions, and the adapter says which forms it offers.
//
// Setting: "ADAPTER[,addr=0xNN][,force]". ADAPTER is a path (/dev/i2c-3), an adapter's
// number, or its name as i2cdetect -l lists it; addr the chip's 7-bit address, 0x50 (the
// 0xA0 of the wire) unless given, 0x50 to 0x57; force lets the tools onto one of the PC's
// own buses, which they refuse otherwise.
#include "link/chip_address.h"
#include "link/device_access.h"
#include "link/eeprom_bus.h"
#include "link/failure_report.h"
#include "link/i2c_adapters.h"
#include "link/numbered_entries.h"
#include "link/setting_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <optional>
#include <span>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace q7352 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kUsage = "use i2c:ADAPTER[,addr=0xNN][,force]";
// The character devices of i2c-dev: minor N is adapter i2c-N.
constexpr unsigned kI2cDevMajor = 89;
// The group that Debian's udev rule (and Raspberry Pi OS) gives /dev/i2c-N.
constexpr std::string_view kUsualGroup = "i2c";
constexpr std::string_view kNodePrefix = "/dev/i2c-";
// Adapters with a /dev/i2c-N, and every adapter the kernel has, as i2cdetect -l looks.
constexpr char kChardevFolder[] = "/sys/class/i2c-dev";
constexpr char kBusFolder[] = "/sys/bus/i2c/devices";
constexpr std::string_view kAdapterPrefix = "i2c-";
// The buses whose adapters are the PC's own: the chipset's SMBus with the memory modules'
// SPD EEPROMs, a graphics card's display channels with the monitor's EDID.
constexpr std::array<std::string_view, 1> kPcBuses = {"pci"};
// Between two attempts of the acknowledge polling, as the kernel's own EEPROM driver pauses:
// a chip storing its byte takes milliseconds, and each attempt is a transfer on the bus.
constexpr std::chrono::microseconds kPollPause{500};

std::string errno_text(int error) {
    return std::strerror(error);
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

struct Setting {
    std::string adapter;
    unsigned address = kDefaultChipAddress;
    bool force = false;
};

std::optional<std::string> parse_setting(std::string_view text, Setting& setting) {
    const auto fields = split(text, ',');
    setting.adapter = fields.front();
    if (setting.adapter.empty() || setting.adapter.find('=') != std::string::npos) {
        return "no adapter named before the options";
    }
    bool addressed = false;
    for (auto field = fields.begin() + 1; field != fields.end(); ++field) {
        if (*field == "force") {
            setting.force = true;
        } else if (field->starts_with(kAddressKey)) {
            if (addressed) {
                return std::string("addr= given twice");
            }
            addressed = true;
            if (auto error =
                    parse_chip_address(field->substr(kAddressKey.size()), setting.address)) {
                return error;
            }
        } else {
            return "unknown option " + quoted(*field);
        }
    }
    return std::nullopt;
}

// A small sysfs file's text without its trailing newline; none when it cannot be read.
// Read with open and read, as sysfs attributes are meant to be.
std::optional<std::string> read_attribute(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text(256, '\0');
    const ssize_t length = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (length < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// The components of where a sysfs link leads: "../../../devices/pci0000:00/0000:00:01.3/i2c-0"
// for an adapter, "../../../bus/pci" for a device's subsystem. Empty when path is no link.
std::vector<std::string> link_target(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    std::vector<std::string> components;
    for (const std::string_view component : split(target, '/')) {
        if (!component.empty()) {
            components.emplace_back(component);
        }
    }
    return components;
}

// The bus that a device sits on, from its subsystem link; empty for a class device (a
// graphics card's connector) and for a folder that is no device.
std::string bus_of(const std::string& device) {
    const auto subsystem = link_target(device + "/subsystem");
    const std::size_t size = subsystem.size();
    return size >= 2 && subsystem[size - 2] == "bus" ? subsystem.back() : std::string();
}

// One adapter as i2cdetect -l lists it.
struct AdapterEntry {
    unsigned number;
    std::string name;
};

std::string adapter_title(unsigned number) {
    return std::string(kAdapterPrefix) + std::to_string(number);
}

std::string adapter_name(unsigned number) {
    const std::string title = adapter_title(number);
    if (auto name = read_attribute(std::string(kChardevFolder) + "/" + title + "/name")) {
        return *name;
    }
    return read_attribute(std::string(kBusFolder) + "/" + title + "/name").value_or("");
}

std::string describe(unsigned number) {
    return adapter_title(number) + " " + quoted(adapter_name(number));
}

// The adapters listed in folder (its entries i2c-N), by number.
std::vector<AdapterEntry> adapters_in(const char* folder) {
    std::vector<AdapterEntry> found;
    for (const auto& [number, entry] : numbered_entries(folder, kAdapterPrefix)) {
        found.push_back({number, adapter_name(number)});
    }
    return found;
}

std::string listed(const std::vector<AdapterEntry>& adapters) {
    std::string list;
    for (const AdapterEntry& adapter : adapters) {
        list +=
            (list.empty() ? "" : ", ") + adapter_title(adapter.number) + " " + quoted(adapter.name);
    }
    return list;
}

// An ADAPTER of digits is taken for a number.
bool as_number(std::string_view adapter, unsigned& number) {
    return std::isdigit(static_cast<unsigned char>(adapter.front())) &&
           parse_count(adapter, number);
}

// Whether a setting can name an adapter by this name: a slash makes ADAPTER a path, digits
// a number, and commas and equals signs split the setting into its options.
bool nameable(std::string_view name) {
    unsigned number = 0;
    return !name.empty() && name.find_first_of("/,=") == std::string_view::npos &&
           !as_number(name, number);
}

// The device node that ADAPTER names, or the reason there is none.
std::optional<std::string> node_of(const std::string& adapter, std::string& failure) {
    if (adapter.find('/') != std::string::npos) {
        return adapter;
    }
    unsigned number = 0;
    if (as_number(adapter, number)) {
        return std::string(kNodePrefix) + std::to_string(number);
    }
    std::vector<AdapterEntry> matches;
    for (AdapterEntry& entry : adapters_in(kChardevFolder)) {
        if (entry.name == adapter) {
            matches.push_back(std::move(entry));
        }
    }
    if (matches.size() == 1) {
        return std::string(kNodePrefix) + std::to_string(matches.front().number);
    }
    // Two bridges of one kind carry one name, and their numbers follow the order in which
    // they were plugged in: taking the first would drive a bus nobody chose.
    if (!matches.empty()) {
        failure = quoted(adapter) + " names more than one I²C adapter (" + listed(matches) +
                  "): name it by its number or its path";
    } else {
        failure = "no I²C adapter is named " + quoted(adapter) + "; " + detected_i2c_adapters();
    }
    return std::nullopt;
}

std::string open_failure(const std::string& node, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such I²C adapter " + node + " (" + errno_text(error) + "); " +
               detected_i2c_adapters();
    case EACCES:
    case EPERM:
        return permission_advice(node, kUsualGroup);
    default:
        return "cannot open " + node + ": " + errno_text(error);
    }
}

// The device that an adapter hangs from decides whose bus it is: going up from the adapter,
// the first device on a bus other than I²C itself (a multiplexer's channel hangs from the
// multiplexer, which sits on another adapter). A USB bridge's adapter hangs from its USB or
// HID device, a board's controller from a platform device; the chipset's SMBus and a
// graphics card's display channels (through its connectors, which are class devices) from
// a PCI device. Returns that device's name when it is on one of the PC's own buses.
std::optional<std::string> pc_bus_parent(unsigned number) {
    // The adapter's link leads to where it sits: its ancestors, after "devices".
    const std::string adapter = std::string(kBusFolder) + "/" + adapter_title(number);
    const auto place = link_target(adapter);
    const auto top = std::find(place.rbegin(), place.rend(), "devices");
    if (top == place.rend()) {
        return std::nullopt;
    }
    std::string device = adapter;
    for (auto ancestor = place.rbegin() + 1; ancestor != top; ++ancestor) {
        device += "/..";
        const std::string bus = bus_of(device);
        if (bus.empty() || bus == "i2c") {
            continue;
        }
        if (std::find(kPcBuses.begin(), kPcBuses.end(), bus) == kPcBuses.end()) {
            return std::nullopt;
        }
        return bus + " device " + *ancestor;
    }
    return std::nullopt;
}

// Why the tools keep off adapter number unless forced; none when it is not one of the PC's
// own buses.
std::optional<std::string> pc_bus_refusal(unsigned number) {
    const auto parent = pc_bus_parent(number);
    if (!parent) {
        return std::nullopt;
    }
    return describe(number) + " is one of the PC's own buses (it hangs from the " + *parent +
           "), where the memory modules' SPD EEPROMs or a monitor's EDID sit at 0x50 to 0x57 "
           "and a write can leave the PC or the screen unusable; add ,force only if the switch "
           "is wired to it";
}

// Who holds an address that I2C_SLAVE calls busy: the driver bound to the kernel's device
// there, or that device's name while no driver is bound.
std::string holder_of(unsigned number, unsigned address) {
    char client[64];
    std::snprintf(client, sizeof client, "%s/%u-%04x", kBusFolder, number, address);
    if (const auto driver = link_target(std::string(client) + "/driver"); !driver.empty()) {
        return "the kernel driver " + quoted(driver.back());
    }
    if (const auto name = read_attribute(std::string(client) + "/name")) {
        return "the kernel's device " + quoted(*name) + " (no driver bound)";
    }
    return "a kernel driver";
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
    i2c_rdwr_ioctl_data call{messages.data(), static_cast<std::uint32_t>(messages.size())};
    return outcome_of(::ioctl(fd, I2C_RDWR, &call));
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
    i2c_rdwr_ioctl_data call{&message, 1};
    return outcome_of(::ioctl(fd, I2C_RDWR, &call));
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
    I2cDevBus(const std::string& setting, int fd, std::uint16_t address,
              unsigned long functionality, const TransferForm& form)
        : failure_("i2c:" + setting), fd_(fd), address_(address), functionality_(functionality),
          read_form_(&form), write_form_(&form) {}

    ~I2cDevBus() override { ::close(fd_); }

    // A transfer that the chip does not answer leaves its cells and all after it ff, as the
    // released line reads on the wire: a chip that went silent is not asked again cell by cell.
    EepromImage read_from_start() override {
        EepromImage image;
        image.fill(0xFF);
        std::size_t part = read_form_->part;
        for (std::size_t cell = 0; cell < image.size();) {
            const std::size_t length = std::min(part, image.size() - cell);
            std::array<std::uint8_t, kImageSize> cells;
            const Outcome outcome = read_form_->read(fd_, address_, static_cast<std::uint8_t>(cell),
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
            if (outcome != Outcome::Unanswered) {
                failure_.report("read");
            }
            break;
        }
        return image;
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
            const Outcome outcome = write_form_->write(fd_, address_, cell, value);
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
                    failure_.report("write", *failure);
                }
                return false;
            }
            std::this_thread::sleep_for(kPollPause);
        }
    }

    // The adapter's driver ends every transfer with a stop: the bus is idle already.
    void release() override {}

private:
    // A transfer that fails other than by the chip's silence is told once; the chip then
    // counts as silent, as a port that fails reads as a released line.
    FirstFailureReport failure_;
    int fd_;
    std::uint16_t address_;
    unsigned long functionality_;
    // Each direction keeps to the fastest form that the adapter has not refused.
    const TransferForm* read_form_;
    const TransferForm* write_form_;
};

OpenedBus failed(std::string reason, bool busy = false) {
    return {nullptr, std::move(reason), busy};
}

} // namespace

std::vector<I2cAdapter> i2c_adapters() {
    const std::vector<AdapterEntry> entries = adapters_in(kChardevFolder);
    std::vector<I2cAdapter> adapters;
    for (const AdapterEntry& entry : entries) {
        const bool unique =
            std::count_if(entries.begin(), entries.end(),
                          [&](const AdapterEntry& other) { return other.name == entry.name; }) == 1;
        adapters.push_back(
            {entry.number, entry.name,
             unique && nameable(entry.name) ? entry.name : std::to_string(entry.number),
             pc_bus_refusal(entry.number).value_or("")});
    }
    return adapters;
}

std::string detected_i2c_adapters() {
    if (const auto adapters = adapters_in(kChardevFolder); !adapters.empty()) {
        return "i2cdetect -l lists " + listed(adapters);
    }
    if (const auto adapters = adapters_in(kBusFolder); !adapters.empty()) {
        return "the adapters " + listed(adapters) +
               " have no /dev/i2c-N: load i2c-dev (modprobe i2c-dev)";
    }
    return "there is no I²C adapter at all: load the adapter's driver and i2c-dev (modprobe "
           "i2c-dev)";
}

OpenedBus open_i2c_bus(std::string_view arguments) {
    Setting setting;
    if (auto error = parse_setting(arguments, setting)) {
        return failed("malformed setting: " + *error + "; " + std::string(kUsage));
    }
    std::string failure;
    const auto node = node_of(setting.adapter, failure);
    if (!node) {
        return failed(failure);
    }
    const int fd = ::open(node->c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return failed(open_failure(*node, errno));
    }
    const auto refuse = [fd](std::string reason, bool busy = false) {
        ::close(fd);
        return failed(std::move(reason), busy);
    };
    // Only an i2c-dev node is asked anything: another device may take the same request
    // numbers for something else.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) ||
        ::major(info.st_rdev) != kI2cDevMajor) {
        return refuse(*node + " is not an i2c-dev node (i2cdetect -l lists the adapters)");
    }
    const unsigned number = ::minor(info.st_rdev);
    unsigned long functionality = 0;
    if (::ioctl(fd, I2C_FUNCS, &functionality) != 0) {
        return refuse("cannot ask " + describe(number) + " what it offers: " + errno_text(errno));
    }
    const TransferForm* form = form_after(nullptr, functionality);
    if (form == nullptr) {
        return refuse(describe(number) +
                      " offers neither plain I²C nor SMBus byte-data transfers, which the "
                      "EEPROM needs (i2cdetect -F " +
                      std::to_string(number) + " lists what it offers)");
    }
    if (!setting.force) {
        if (auto refusal = pc_bus_refusal(number)) {
            return refuse(std::move(*refusal));
        }
    }
    // The address is never forced: a kernel driver that holds it is using that chip.
    if (::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(setting.address)) != 0) {
        if (errno == EBUSY) {
            return refuse("address " + hex_address(setting.address) + " on " + describe(number) +
                              " is held by " + holder_of(number, setting.address) +
                              "; the tools never take it from a driver, not even with force",
                          true);
        }
        return refuse("cannot address " + hex_address(setting.address) + " on " + describe(number) +
                      ": " + errno_text(errno));
    }
    return {std::make_unique<I2cDevBus>(std::string(arguments), fd,
                                        static_cast<std::uint16_t>(setting.address), functionality,
                                        *form),
            {}};
}

} // namespace q7352
