// The EEPROM on a CH341A, the USB bridge of the common 24Cxx programmer boards, in its
// I²C/SPI mode (USB 1a86:5512). Mainline Linux has no I²C driver for it (its ch341 module
// is the serial driver of the UART mode), so the tools drive it from user space through
// libusb-1.0 and the CH341A's own stream commands.
//
// Setting: "[DEVICE][,addr=0xNN][,speed=20|100|400]". DEVICE is empty for the only CH341A
// plugged in; else its place BUS-PORT[.PORT...] as /sys/bus/usb/devices names it (the same
// socket keeps it across replugging) or BUS:DEVICE, the numbers that lsusb prints. addr is
// the chip's 7-bit address as for i2c:; speed the bus clock in kHz, 100 unless given:
// standard mode, which every 24C01 takes at every supply voltage.
//
// The stream, as WCH's CH341DLL.H describes it and the CH341 I²C drivers posted to the Linux
// lists use it: each packet of up to 32 bytes to the interface's bulk OUT endpoint begins
// with 0xAA and its sub-commands run to 0x00 (what follows that in the packet is ignored):
// 0x74 a start, 0x75 a stop, 0x80|n the n bytes that follow out, 0x80 alone the one byte that
// follows out with its acknowledge sent back (bit 7 set: none), 0xC0|n n bytes in, each
// acknowledged, 0xC0 alone one byte in, not acknowledged, 0x60|s the bus speed (bits 1-0:
// 20, 100, 400 or 750 kHz). What a packet reads comes back on the bulk IN endpoint, no more
// than 32 bytes for one packet. One description, a third-party summary of the commands,
// gives the length of 0x80 and 0xC0 in a byte of its own; the header and the drivers agree
// on the length in the low bits, as here.
#include "link/ch341_devices.h"
#include "link/ch341_lock.h"
#include "link/chip_address.h"
#include "link/device_access.h"
#include "link/eeprom_bus.h"
#include "link/failure_report.h"
#include "link/port_kinds.h"
#include "link/setting_text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <libusb.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace q7352 {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSpeedOption = "speed";
constexpr std::uint16_t kVendor = 0x1a86;
constexpr std::uint16_t kProduct = 0x5512;
constexpr std::string_view kDescribed = "CH341A (USB 1a86:5512, its I²C/SPI mode)";
constexpr int kInterface = 0;
// The CH341A's bulk endpoints take packets of 32 bytes, and so does one stream command.
constexpr std::size_t kPacketSize = 32;
// A transfer that the CH341A does not finish in this time has failed: a packet takes it a
// millisecond or two on the wire and one frame on the bus.
constexpr unsigned kTransferTimeoutMs = 1000;
// The group that the package's udev rule gives the CH341A, beside the seat's user.
constexpr std::string_view kUsualGroup = "plugdev";
constexpr std::string_view kPackagedRule =
    "the CH341A's udev rule gives it to the user at the seat and to the group 'plugdev': the "
    "q7352 package installs it as /usr/lib/udev/rules.d/60-q7352-ch341a.rules (from the "
    "source, copy packaging/60-q7352-ch341a.rules into /etc/udev/rules.d); load it with sudo "
    "udevadm control --reload and sudo udevadm trigger, or plug the CH341A in again, and away "
    "from the seat join plugdev (see docs/usb-and-i2c-bridges.md)";

// The stream commands.
constexpr std::uint8_t kStream = 0xAA;
constexpr std::uint8_t kStart = 0x74;
constexpr std::uint8_t kStop = 0x75;
constexpr std::uint8_t kOut = 0x80;
constexpr std::uint8_t kIn = 0xC0;
constexpr std::uint8_t kSpeed = 0x60;
constexpr std::uint8_t kEnd = 0x00;
constexpr std::uint8_t kNotAcknowledged = 0x80; // in the byte that 0x80 alone sends back

// Device type 1010, chip select from the address, then write (0) or read (1).
std::uint8_t control_byte(unsigned address, bool read) {
    return static_cast<std::uint8_t>(address << 1 | (read ? 1 : 0));
}

struct Speed {
    unsigned khz;
    std::uint8_t bits; // of 0x60|s
};

// 750 kHz, the fourth, is beyond every 24C01.
constexpr std::array<Speed, 3> kSpeeds{{{20, 0}, {100, 1}, {400, 2}}};
constexpr Speed kStandardMode = kSpeeds[1];

struct Setting {
    std::string device;
    unsigned address = kDefaultChipAddress;
    std::uint8_t speed = kStandardMode.bits;
};

std::optional<std::string> parse_speed(std::string_view text, std::uint8_t& speed) {
    unsigned khz = 0;
    const auto found = std::find_if(kSpeeds.begin(), kSpeeds.end(), [&](const Speed& known) {
        return parse_count(text, khz) && known.khz == khz;
    });
    if (found == kSpeeds.end()) {
        return "speed= takes the bus clock in kHz, 20, 100 or 400, not '" + std::string(text) + "'";
    }
    speed = found->bits;
    return std::nullopt;
}

std::optional<std::string> parse_setting(std::string_view text, Setting& setting) {
    const SettingFields fields = split_setting(text);
    setting.device = fields.argument;
    if (setting.device.find('=') != std::string::npos) {
        return "the device comes before the options: ch341:,addr=0x51 for the only CH341A";
    }
    if (auto repeated = repeated_option(fields)) {
        return repeated;
    }
    for (const SettingOption& option : fields.options) {
        std::optional<std::string> error;
        if (option.key == kAddressOption && option.value) {
            error = parse_chip_address(*option.value, setting.address);
        } else if (option.key == kSpeedOption && option.value) {
            error = parse_speed(*option.value, setting.speed);
        } else {
            error = "unknown option '" + std::string(option.text) + "'";
        }
        if (error) {
            return error;
        }
    }
    return std::nullopt;
}

// How a setting names one CH341A: by place, by bus and device number, or not at all.
struct Wanted {
    std::string place;
    std::optional<std::pair<unsigned, unsigned>> numbers;
};

bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// BUS-PORT[.PORT...] or BUS:DEVICE; none for anything else.
std::optional<Wanted> parse_device(const std::string& device) {
    unsigned bus = 0;
    unsigned number = 0;
    if (const auto colon = device.find(':'); colon != std::string::npos) {
        if (!parse_count(std::string_view(device).substr(0, colon), bus) ||
            !parse_count(std::string_view(device).substr(colon + 1), number)) {
            return std::nullopt;
        }
        return Wanted{{}, std::pair(bus, number)};
    }
    const auto dash = device.find('-');
    if (dash == std::string::npos || !digits(std::string_view(device).substr(0, dash))) {
        return std::nullopt;
    }
    for (const std::string_view port : split(std::string_view(device).substr(dash + 1), '.')) {
        if (!digits(port)) {
            return std::nullopt;
        }
    }
    return Wanted{device, std::nullopt};
}

std::string usb_error(int error) {
    return libusb_strerror(static_cast<libusb_error>(error));
}

std::string numbered(const Ch341Device& device) {
    char text[48];
    std::snprintf(text, sizeof text, "bus %03u device %03u", device.bus, device.address);
    return text;
}

std::string listed(const std::vector<Ch341Device>& devices) {
    std::string list;
    for (const Ch341Device& device : devices) {
        list += (list.empty() ? "" : ", ") + device.place + " (" + numbered(device) + ")";
    }
    return list;
}

// The usbfs node of a device, as libusb opens it.
std::string node_of(const Ch341Device& device) {
    char path[48];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", device.bus, device.address);
    return path;
}

struct ContextEnd {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using Context = std::unique_ptr<libusb_context, ContextEnd>;

struct HandleEnd {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using Handle = std::unique_ptr<libusb_device_handle, HandleEnd>;

struct TransferEnd {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using Transfer = std::unique_ptr<libusb_transfer, TransferEnd>;

// The devices that libusb lists, for as long as it lives.
class DeviceList {
public:
    explicit DeviceList(libusb_context* context)
        : count_(libusb_get_device_list(context, &list_)) {}
    ~DeviceList() {
        if (count_ >= 0) {
            libusb_free_device_list(list_, 1);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    int error() const { return count_ < 0 ? static_cast<int>(count_) : 0; }
    std::span<libusb_device*> devices() const {
        return {list_, count_ < 0 ? 0 : static_cast<std::size_t>(count_)};
    }

private:
    libusb_device** list_ = nullptr;
    ssize_t count_;
};

struct Found {
    Ch341Device described;
    libusb_device* device;
};

// The CH341As of the list, by bus and place.
std::vector<Found> ch341s_in(const DeviceList& list) {
    std::vector<Found> found;
    for (libusb_device* device : list.devices()) {
        libusb_device_descriptor descriptor;
        std::array<std::uint8_t, 7> ports;
        const int depth = libusb_get_port_numbers(device, ports.data(), ports.size());
        if (libusb_get_device_descriptor(device, &descriptor) != 0 ||
            descriptor.idVendor != kVendor || descriptor.idProduct != kProduct || depth <= 0) {
            continue;
        }
        Ch341Device described;
        described.bus = libusb_get_bus_number(device);
        described.address = libusb_get_device_address(device);
        described.place = std::to_string(described.bus) + "-";
        for (int k = 0; k < depth; ++k) {
            described.place += (k == 0 ? "" : ".") + std::to_string(ports[k]);
        }
        found.push_back({std::move(described), device});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::pair(a.described.bus, a.described.place) <
               std::pair(b.described.bus, b.described.place);
    });
    return found;
}

std::vector<Ch341Device> described(const std::vector<Found>& found) {
    std::vector<Ch341Device> devices;
    for (const Found& device : found) {
        devices.push_back(device.described);
    }
    return devices;
}

// The CH341A that the setting names, or the reason there is none to take.
const Found* choose(const std::vector<Found>& found, const std::string& device,
                    std::string& failure) {
    const std::string present =
        found.empty() ? "none is plugged in" : "plugged in: " + listed(described(found));
    if (device.empty()) {
        if (found.size() == 1) {
            return &found.front();
        }
        failure = found.empty()
                      ? "no " + std::string(kDescribed) +
                            " is plugged in (lsusb lists what is; a board whose jumper puts it in "
                            "serial mode shows another product id)"
                      : std::to_string(found.size()) + " CH341As are " + present +
                            ": name one by its place, as ch341:" + found.front().described.place;
        return nullptr;
    }
    const auto wanted = parse_device(device);
    if (!wanted) {
        failure = "malformed setting: '" + device +
                  "' is no USB place (BUS-PORT[.PORT...], as 3-1.2) nor BUS:DEVICE (as 3:7); use " +
                  std::string(kCh341Kind.usage);
        return nullptr;
    }
    for (const Found& candidate : found) {
        if (wanted->numbers ? *wanted->numbers ==
                                  std::pair(candidate.described.bus, candidate.described.address)
                            : wanted->place == candidate.described.place) {
            return &candidate;
        }
    }
    failure = "no " + std::string(kDescribed) + " at " +
              (wanted->numbers ? numbered({{}, wanted->numbers->first, wanted->numbers->second})
                               : "USB place " + wanted->place) +
              "; " + present;
    return nullptr;
}

// The sysfs folder of the CH341A's interface, which a kernel driver binds to.
fs::path interface_folder(const Ch341Device& device, libusb_device* usb) {
    int configuration = 1;
    if (libusb_config_descriptor* config = nullptr;
        libusb_get_active_config_descriptor(usb, &config) == 0) {
        configuration = config->bConfigurationValue;
        libusb_free_config_descriptor(config);
    }
    return fs::path("/sys/bus/usb/devices") /
           (device.place + ":" + std::to_string(configuration) + "." + std::to_string(kInterface));
}

// What the tools say to a user whose CH341A a kernel driver holds: the I²C adapter that the
// driver made of it, where it made one.
std::string driver_refusal(const Ch341Device& device, libusb_device* usb) {
    const fs::path folder = interface_folder(device, usb);
    std::error_code error;
    const fs::path driver = fs::read_symlink(folder / "driver", error);
    const std::string who =
        "the kernel driver '" + (error ? std::string("?") : driver.filename().string()) + "'";
    // Its adapter hangs from the interface, or from a device of the driver's own below it.
    for (auto entry = fs::recursive_directory_iterator(folder, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        unsigned number = 0;
        if (name.starts_with("i2c-") && parse_count(std::string_view(name).substr(4), number)) {
            return who + " holds the CH341A at " + device.place +
                   " and makes it an I²C adapter: use i2c:" + std::to_string(number) +
                   " instead; the tools never take a device from its driver";
        }
        if (entry.depth() >= 1) {
            entry.disable_recursion_pending();
        }
    }
    return who + " holds the CH341A at " + device.place +
           "; the tools never take a device from its driver: use the I²C adapter it makes "
           "(i2c:ADAPTER, vlanctl port --list), or unbind it";
}

// The bulk endpoints of the CH341A's interface, from its descriptors: a gadget that stands
// in for one gets the addresses its controller gives it.
struct Endpoints {
    unsigned char in = 0;
    unsigned char out = 0;
};

std::optional<Endpoints> endpoints_of(libusb_device* usb) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(usb, &config) != 0) {
        return std::nullopt;
    }
    Endpoints found;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1 ||
            interface.altsetting[0].bInterfaceNumber != kInterface) {
            continue;
        }
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK ||
                endpoint.wMaxPacketSize != kPacketSize) {
                continue;
            }
            ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? found.in : found.out) =
                endpoint.bEndpointAddress;
        }
    }
    libusb_free_config_descriptor(config);
    if (found.in == 0 || found.out == 0) {
        return std::nullopt;
    }
    return found;
}

// One transaction's stream of commands, in packets: a command goes into the packet under
// way while it and the packet's end fit and what the packet reads stays within a packet;
// else that packet ends, filled up to its 32 bytes so the next one begins a packet of its
// own in the same transfer, and a new one begins. Each transaction sets the bus speed
// first, so that it depends on nothing that another program left.
class Stream {
public:
    explicit Stream(std::uint8_t speed) {
        begin_packet();
        command({static_cast<std::uint8_t>(kSpeed | speed)}, 0);
    }

    void start() { command({kStart}, 0); }
    void stop() { command({kStop}, 0); }
    // Bytes out, their acknowledges not looked at.
    void out(std::initializer_list<std::uint8_t> bytes) {
        std::vector<std::uint8_t> command_bytes{static_cast<std::uint8_t>(kOut | bytes.size())};
        command_bytes.insert(command_bytes.end(), bytes);
        command(command_bytes, 0);
    }
    // One byte out, its acknowledge read back.
    void out_acknowledged(std::uint8_t byte) { command({kOut, byte}, 1); }
    // count bytes in (1 to 32), each acknowledged; the last of a read is not.
    void in(std::size_t count) { command({static_cast<std::uint8_t>(kIn | count)}, count); }
    void in_last() { command({kIn}, 1); }

    // The packets, the last one ended.
    std::vector<std::uint8_t> packets() const {
        std::vector<std::uint8_t> all = bytes_;
        all.push_back(kEnd);
        return all;
    }

private:
    void begin_packet() {
        packet_begins_ = bytes_.size();
        packet_answers_ = 0;
        bytes_.push_back(kStream);
    }

    void command(const std::vector<std::uint8_t>& command_bytes, std::size_t answers) {
        if (bytes_.size() - packet_begins_ + command_bytes.size() + 1 > kPacketSize ||
            packet_answers_ + answers > kPacketSize) {
            bytes_.push_back(kEnd);
            bytes_.resize(packet_begins_ + kPacketSize, 0);
            begin_packet();
        }
        bytes_.insert(bytes_.end(), command_bytes.begin(), command_bytes.end());
        packet_answers_ += answers;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t packet_begins_ = 0;
    std::size_t packet_answers_ = 0;
};

std::string status_text(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_TIMED_OUT:
        return "the CH341A did not answer within " + std::to_string(kTransferTimeoutMs) + " ms";
    case LIBUSB_TRANSFER_STALL:
        return "the CH341A stalled the endpoint";
    case LIBUSB_TRANSFER_NO_DEVICE:
        return "the CH341A is gone (unplugged?)";
    case LIBUSB_TRANSFER_OVERFLOW:
        return "the CH341A sent more than was asked for";
    default:
        return "the USB transfer failed";
    }
}

// One bulk transfer under way, and how it ended.
struct Pending {
    Transfer transfer;
    std::size_t done = 0; // bytes moved so far
    bool finished = false;
    libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
};

void LIBUSB_CALL transfer_ended(libusb_transfer* transfer) {
    Pending& pending = *static_cast<Pending*>(transfer->user_data);
    pending.done += static_cast<std::size_t>(transfer->actual_length);
    pending.status = transfer->status;
    pending.finished = true;
}

class Ch341Bus final : public EepromBus {
public:
    Ch341Bus(const std::string& setting, FileDescriptor lock, Context context, Handle handle,
             Endpoints endpoints, unsigned address, std::uint8_t speed)
        : failure_("ch341:" + setting), lock_(std::move(lock)), context_(std::move(context)),
          handle_(std::move(handle)), endpoints_(endpoints), address_(address), speed_(speed) {}

    ~Ch341Bus() override { libusb_release_interface(handle_.get(), kInterface); }

    // Word address 0, a repeated start, and all the cells in: one transfer out, one in. A
    // chip that does not answer leaves SDA released, so its cells come in as ff; an exchange
    // that fails brings in nothing that counts, and the read breaks off at its start.
    CellsRead read_from_start() override {
        Stream stream(speed_);
        stream.start();
        stream.out({control_byte(address_, false), 0x00});
        stream.start();
        stream.out({control_byte(address_, true)});
        for (std::size_t left = kImageSize; left > 0;) {
            const std::size_t part = std::min(left, kPacketSize);
            left -= part;
            if (left > 0) {
                stream.in(part);
            } else {
                if (part > 1) {
                    stream.in(part - 1);
                }
                stream.in_last();
            }
        }
        stream.stop();
        EepromImage image;
        if (const auto failure = exchange(stream, image)) {
            failure_.report("read", *failure);
            image.fill(0xFF);
            return {image, 0};
        }
        return {image, std::nullopt};
    }

    // The chip's acknowledges come back from the CH341A, so the polling asks the chip
    // itself; each attempt is a round trip on the USB, at least a frame of it, and needs no
    // pause of its own. A failed transfer counts as not yet, as a silent chip does, and is
    // told only when the bound ends the write.
    bool write_byte(std::uint8_t cell, std::uint8_t value) override {
        const auto polling_since = Clock::now();
        std::optional<std::string> failure;
        for (;;) {
            const auto attempt_began = Clock::now();
            Stream stream(speed_);
            stream.start();
            stream.out_acknowledged(control_byte(address_, false));
            stream.out_acknowledged(cell);
            stream.out_acknowledged(value);
            stream.stop();
            std::array<std::uint8_t, 3> acknowledges;
            if (auto error = exchange(stream, acknowledges)) {
                failure = std::move(error);
            } else if (std::none_of(acknowledges.begin(), acknowledges.end(),
                                    [](std::uint8_t ack) { return ack & kNotAcknowledged; })) {
                return true;
            }
            if (attempt_began - polling_since >= kAckPollBound) {
                if (failure) {
                    failure_.report("write", *failure);
                }
                return false;
            }
        }
    }

    // The control byte alone and a stop, its acknowledge sent back, polled as write_byte polls.
    bool answers(unsigned address) override {
        for (const auto polling_since = Clock::now();;) {
            const auto attempt_began = Clock::now();
            Stream stream(speed_);
            stream.start();
            stream.out_acknowledged(control_byte(address, false));
            stream.stop();
            std::array<std::uint8_t, 1> acknowledge;
            const auto failure = exchange(stream, acknowledge);
            if (!failure && !(acknowledge[0] & kNotAcknowledged)) {
                return true;
            }
            if (attempt_began - polling_since >= kAckPollBound) {
                return false;
            }
        }
    }

    unsigned address() const override { return address_; }

    // Every transaction ends with its stop: the bus is idle already.
    void release() override {}

private:
    // Sends the stream and takes in what it reads, both under way at once: the CH341A
    // answers each packet as it runs it, and may have to send that before it takes the
    // next packet in. The reason when the exchange failed.
    std::optional<std::string> exchange(const Stream& stream, std::span<std::uint8_t> answer) {
        std::vector<std::uint8_t> packets = stream.packets();
        Pending sending{Transfer(libusb_alloc_transfer(0))};
        Pending receiving{Transfer(libusb_alloc_transfer(0))};
        if (!sending.transfer || !receiving.transfer) {
            return std::string("libusb has no memory for a transfer");
        }
        libusb_fill_bulk_transfer(sending.transfer.get(), handle_.get(), endpoints_.out,
                                  packets.data(), static_cast<int>(packets.size()), transfer_ended,
                                  &sending, kTransferTimeoutMs);
        std::optional<std::string> failure;
        if (const int error = libusb_submit_transfer(sending.transfer.get()); error != 0) {
            return usb_error(error);
        }
        const auto receive_rest = [&] {
            receiving.finished = false;
            libusb_fill_bulk_transfer(receiving.transfer.get(), handle_.get(), endpoints_.in,
                                      answer.data() + receiving.done,
                                      static_cast<int>(answer.size() - receiving.done),
                                      transfer_ended, &receiving, kTransferTimeoutMs);
            if (const int error = libusb_submit_transfer(receiving.transfer.get()); error != 0) {
                receiving.finished = true;
                failure = usb_error(error);
            }
        };
        receiving.finished = answer.empty();
        if (!answer.empty()) {
            receive_rest();
        }
        std::size_t received_before = 0;
        while (!sending.finished || !receiving.finished) {
            if (failure) {
                // Neither transfer may be freed while it is under way.
                libusb_cancel_transfer(sending.finished ? receiving.transfer.get()
                                                        : sending.transfer.get());
            }
            libusb_handle_events(context_.get());
            for (Pending* pending : {&sending, &receiving}) {
                if (pending->finished && pending->status != LIBUSB_TRANSFER_COMPLETED && !failure) {
                    failure = status_text(pending->status);
                }
            }
            // A short packet ends a transfer in: the rest comes in another, unless nothing
            // came at all.
            if (!failure && receiving.finished && receiving.done < answer.size()) {
                if (receiving.done == received_before) {
                    failure = "the CH341A sent " + std::to_string(receiving.done) + " of the " +
                              std::to_string(answer.size()) + " bytes asked for";
                } else {
                    received_before = receiving.done;
                    receive_rest();
                }
            }
        }
        return failure;
    }

    FirstFailureReport failure_;
    FileDescriptor lock_; // link/ch341_lock.h, held until the device is let go
    Context context_;
    Handle handle_;
    Endpoints endpoints_;
    unsigned address_;
    std::uint8_t speed_;
};

OpenedBus failed(std::string reason, bool busy = false) {
    return {nullptr, std::move(reason), busy};
}

Context started(std::string& failure) {
    libusb_context* context = nullptr;
    if (const int error = libusb_init(&context); error != 0) {
        failure = "libusb cannot start: " + usb_error(error);
        return nullptr;
    }
    return Context(context);
}

} // namespace

Ch341Survey ch341_devices() {
    Ch341Survey survey;
    const Context context = started(survey.error);
    if (!context) {
        return survey;
    }
    const DeviceList list(context.get());
    if (list.error() != 0) {
        survey.error = "libusb cannot list the USB devices: " + usb_error(list.error());
        return survey;
    }
    survey.devices = described(ch341s_in(list));
    return survey;
}

std::string offered_ch341_devices() {
    std::string text = "CH341A bridges (USB 1a86:5512):\n";
    const Ch341Survey survey = ch341_devices();
    for (const Ch341Device& device : survey.devices) {
        text +=
            "  " + std::string(kCh341Kind.prefix) + device.place + "  (" + numbered(device) + ")\n";
    }
    if (survey.devices.empty()) {
        text += survey.error.empty() ? "  none\n" : "  none (" + survey.error + ")\n";
    }
    return text;
}

OpenedBus open_ch341_bus(std::string_view arguments) {
    Setting setting;
    if (auto error = parse_setting(arguments, setting)) {
        return failed("malformed setting: " + *error + "; use " + std::string(kCh341Kind.usage));
    }
    std::string failure;
    Context context = started(failure);
    if (!context) {
        return failed(failure);
    }
    const DeviceList list(context.get());
    if (list.error() != 0) {
        return failed("libusb cannot list the USB devices: " + usb_error(list.error()));
    }
    const std::vector<Found> found = ch341s_in(list);
    const Found* chosen = choose(found, setting.device, failure);
    if (chosen == nullptr) {
        return failed(failure);
    }
    TakenLock lock = lock_ch341(chosen->described.place);
    if (!lock.fd.valid()) {
        return failed(lock.error, lock.busy);
    }
    libusb_device_handle* opened = nullptr;
    if (const int error = libusb_open(chosen->device, &opened); error != 0) {
        if (error == LIBUSB_ERROR_ACCESS) {
            return failed(
                permission_advice(node_of(chosen->described), kUsualGroup, kPackagedRule));
        }
        return failed("cannot open the CH341A at " + chosen->described.place + ": " +
                      usb_error(error));
    }
    Handle handle(opened);
    if (libusb_kernel_driver_active(handle.get(), kInterface) == 1) {
        return failed(driver_refusal(chosen->described, chosen->device));
    }
    const auto endpoints = endpoints_of(chosen->device);
    if (!endpoints) {
        return failed("the device at " + chosen->described.place +
                      " has no bulk endpoints of 32 bytes on its interface 0, as a CH341A has");
    }
    if (const int error = libusb_claim_interface(handle.get(), kInterface); error != 0) {
        if (error == LIBUSB_ERROR_BUSY) {
            return failed("in use: another program has claimed the CH341A at " +
                              chosen->described.place,
                          true);
        }
        return failed("cannot claim the CH341A at " + chosen->described.place + ": " +
                      usb_error(error));
    }
    return {std::make_unique<Ch341Bus>(std::string(arguments), std::move(lock.fd),
                                       std::move(context), std::move(handle), *endpoints,
                                       setting.address, setting.speed),
            {}};
}

const PortKind kCh341Kind = {
    kCh341Form,
    {
        .open_bus = open_ch341_bus,
        .offered = offered_ch341_devices,
        .hold = hold_ch341,
    },
};

} // namespace q7352
