// SPDX-License-Identifier: GPL-2.0-or-later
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
#include "base/message_text.h"
#include "link/ch341_devices.h"
#include "link/ch341_lock.h"
#include "link/chip_address.h"
#include "link/eeprom_bus.h"
#include "link/failure_report.h"
#include "link/port_kinds.h"
#include "link/setting_text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iterator>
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
constexpr int kInterface = 0;
// The CH341A's bulk endpoints take packets of 32 bytes, and so does one stream command.
constexpr std::size_t kPacketSize = 32;
// A transfer that the CH341A does not finish in this time has failed: a packet takes it a
// millisecond or two on the wire and one frame on the bus.
constexpr unsigned kTransferTimeoutMs = 1000;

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
        return filled(_("speed= takes the bus clock in kHz, 20, 100 or 400, not %s"), quoted(text));
    }
    speed = found->bits;
    return std::nullopt;
}

std::optional<std::string> parse_setting(std::string_view text, Setting& setting) {
    const SettingFields fields = split_setting(text);
    setting.device = fields.argument;
    if (setting.device.find('=') != std::string::npos) {
        return _("the device comes before the options: ch341:,addr=0x51 for the only CH341A");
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
            error = filled(_("unknown option %s"), quoted(option.text));
        }
        if (error) {
            return error;
        }
    }
    return std::nullopt;
}

struct TransferEnd {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using Transfer = std::unique_ptr<libusb_transfer, TransferEnd>;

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
    const std::string who = q7352::quoted(error ? std::string("?") : driver.filename().string());
    // Its adapter hangs from the interface, or from a device of the driver's own below it.
    for (auto entry = fs::recursive_directory_iterator(folder, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        unsigned number = 0;
        if (name.starts_with("i2c-") && parse_count(std::string_view(name).substr(4), number)) {
            // TRANSLATORS: the driver, the CH341A's USB place, then the adapter's number.
            return filled(_("the kernel driver %s holds the CH341A at %s and makes it an I²C "
                            "adapter: use i2c:%s instead; the tools never take a device from its "
                            "driver"),
                          who, device.place, number);
        }
        if (entry.depth() >= 1) {
            entry.disable_recursion_pending();
        }
    }
    return filled(_("the kernel driver %s holds the CH341A at %s; the tools never take a device "
                    "from its driver: use the I²C adapter it makes (i2c:ADAPTER, vlanctl port "
                    "--list), or unbind it"),
                  who, device.place);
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

// No answer has the length of the one before it: a read's parts alternate between 32 and
// 30 bytes and end with the 4 left; a write attempt reads back three acknowledges and two by
// turns (the control byte's own is then left out: a chip that was not addressed does not
// acknowledge the word address either); the bus's recovery reads one byte. An answer that
// came twice, one that came late or one that never came therefore shows as a packet of the
// wrong length, however the endpoint's queue stands: a short one ends its transfer early, a
// long one overflows it.
constexpr std::array<std::size_t, 5> kReadParts{32, 30, 32, 30, 4};
static_assert(kReadParts[0] + kReadParts[1] + kReadParts[2] + kReadParts[3] + kReadParts[4] ==
              kImageSize);
// What the CH341A still had queued from an earlier program comes at once: the endpoint is
// drained while something comes within this time.
constexpr unsigned kDrainTimeoutMs = 20;
// More than a whole read of answers queued is no leftover: the CH341A is reset instead.
constexpr int kDrainPackets = 8;

// One transaction's stream of commands, in packets, and the answer that each packet reads:
// a command goes into the packet under way while it and the packet's end fit and what the
// packet reads stays within a packet; else that packet ends, filled up to its 32 bytes so
// the next one begins a packet of its own in the same transfer, and a new one begins. Each
// transaction sets the bus speed first, so that it depends on nothing that another program
// left.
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
    // The next command begins a packet of its own.
    void end_packet() {
        bytes_.push_back(kEnd);
        bytes_.resize(packet_begins_ + kPacketSize, 0);
        begin_packet();
    }

    // The packets, the last one ended.
    std::vector<std::uint8_t> packets() const {
        std::vector<std::uint8_t> all = bytes_;
        all.push_back(kEnd);
        return all;
    }
    // What each packet that reads anything reads, in their order.
    std::vector<std::size_t> answers() const {
        std::vector<std::size_t> reading;
        std::copy_if(answers_.begin(), answers_.end(), std::back_inserter(reading),
                     [](std::size_t count) { return count > 0; });
        return reading;
    }

private:
    void begin_packet() {
        packet_begins_ = bytes_.size();
        answers_.push_back(0);
        bytes_.push_back(kStream);
    }

    void command(const std::vector<std::uint8_t>& command_bytes, std::size_t answers) {
        if (bytes_.size() - packet_begins_ + command_bytes.size() + 1 > kPacketSize ||
            answers_.back() + answers > kPacketSize) {
            end_packet();
        }
        bytes_.insert(bytes_.end(), command_bytes.begin(), command_bytes.end());
        answers_.back() += answers;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t packet_begins_ = 0;
    std::vector<std::size_t> answers_; // one for each packet
};

std::string status_text(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_TIMED_OUT:
        return filled(_("the CH341A did not answer within %s ms"), kTransferTimeoutMs);
    case LIBUSB_TRANSFER_STALL:
        return _("the CH341A stalled the endpoint");
    case LIBUSB_TRANSFER_NO_DEVICE:
        return _("the CH341A is gone (unplugged?)");
    case LIBUSB_TRANSFER_OVERFLOW:
        return _("the CH341A sent more than was asked for");
    default:
        return _("the USB transfer failed");
    }
}

// One bulk transfer under way, and how it ended.
struct Pending {
    Transfer transfer;
    std::size_t wanted = 0; // bytes to move
    bool finished = false;
    bool cancelled = false;
    libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    std::size_t done = 0; // bytes moved
};

void LIBUSB_CALL transfer_ended(libusb_transfer* transfer) {
    Pending& pending = *static_cast<Pending*>(transfer->user_data);
    pending.done = static_cast<std::size_t>(transfer->actual_length);
    pending.status = transfer->status;
    pending.finished = true;
}

class Ch341Bus final : public EepromBus {
public:
    Ch341Bus(const std::string& setting, FileDescriptor lock, UsbContext context, UsbHandle handle,
             Endpoints endpoints, unsigned address, std::uint8_t speed)
        : failure_("ch341:" + setting), lock_(std::move(lock)), context_(std::move(context)),
          handle_(std::move(handle)), endpoints_(endpoints), address_(address), speed_(speed) {}

    ~Ch341Bus() override { libusb_release_interface(handle_.get(), kInterface); }

    // Before the first command: whatever answers an earlier program left in the CH341A are
    // drained, and the bus is recovered; when answers keep coming, or one comes too late
    // for the drain, the CH341A is reset instead. The reason when it could not be brought
    // to order.
    std::optional<std::string> take_over() {
        std::array<std::uint8_t, kPacketSize> leftover;
        for (int drained = 0;; ++drained) {
            if (drained == kDrainPackets) {
                return resynchronise();
            }
            int length = 0;
            const int error =
                libusb_bulk_transfer(handle_.get(), endpoints_.in, leftover.data(),
                                     static_cast<int>(leftover.size()), &length, kDrainTimeoutMs);
            if (error == LIBUSB_ERROR_TIMEOUT && length == 0) {
                break;
            }
            if (error != 0 && error != LIBUSB_ERROR_TIMEOUT) {
                return usb_error(error);
            }
        }
        return recover_bus() ? resynchronise() : std::nullopt;
    }

    // Word address 0, a repeated start, and all the cells in, in the parts of kReadParts:
    // one transfer out, one in for each part. A chip that does not answer leaves SDA
    // released, so its cells come in as ff; an exchange that fails brings in nothing that
    // counts, and the read breaks off at its start.
    CellsRead read_from_start() override {
        Stream stream(speed_);
        stream.start();
        stream.out({control_byte(address_, false), 0x00});
        stream.start();
        stream.out({control_byte(address_, true)});
        for (std::size_t part = 0; part < kReadParts.size(); ++part) {
            if (part + 1 < kReadParts.size()) {
                stream.in(kReadParts[part]);
                stream.end_packet();
            } else {
                stream.in(kReadParts[part] - 1);
                stream.in_last();
            }
        }
        stream.stop();
        EepromImage image;
        if (const auto failure = exchange(stream, image)) {
            failure_.report(Access::Read, *failure);
            image.fill(0xFF);
            return {image, 0};
        }
        return {image, std::nullopt};
    }

    // The chip's acknowledges come back from the CH341A, so the polling asks the chip
    // itself; each attempt is a round trip on the USB, at least a frame of it, and needs no
    // pause of its own. The byte is written when the chip acknowledged the data byte, and
    // so everything before it. A failed transfer counts as not yet, as a silent chip does,
    // and is told only when the bound ends the write.
    bool write_byte(std::uint8_t cell, std::uint8_t value) override {
        const auto polling_since = Clock::now();
        std::optional<std::string> failure;
        for (;;) {
            const auto attempt_began = Clock::now();
            Stream stream(speed_);
            stream.start();
            if (control_acknowledge_) {
                stream.out_acknowledged(control_byte(address_, false));
            } else {
                stream.out({control_byte(address_, false)});
            }
            stream.out_acknowledged(cell);
            stream.out_acknowledged(value);
            stream.stop();
            std::array<std::uint8_t, 3> acknowledges;
            const std::span<std::uint8_t> answer(acknowledges.data(), control_acknowledge_ ? 3 : 2);
            control_acknowledge_ = !control_acknowledge_;
            if (auto error = exchange(stream, answer)) {
                failure = std::move(error);
            } else if (std::none_of(answer.begin(), answer.end(),
                                    [](std::uint8_t ack) { return ack & kNotAcknowledged; })) {
                return true;
            }
            if (attempt_began - polling_since >= kAckPollBound) {
                if (failure) {
                    failure_.report(Access::Write, *failure);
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
    // Sends the stream and takes in what each of its packets reads into answer, all under
    // way at once: the CH341A answers each packet as it runs it, and may have to send that
    // before it takes the next packet in. Each answer comes in a transfer of its own, of
    // the length that its packet reads, and must fill it. An exchange that fails leaves the
    // CH341A resynchronised for the next. The reason when it failed.
    std::optional<std::string> exchange(const Stream& stream, std::span<std::uint8_t> answer,
                                        bool resynchronising = true) {
        std::vector<std::uint8_t> packets = stream.packets();
        const std::vector<std::size_t> answers = stream.answers();
        std::vector<Pending> transfers(answers.size() + 1);
        std::size_t at = 0;
        for (std::size_t k = 0; k < transfers.size(); ++k) {
            Pending& pending = transfers[k];
            pending.transfer.reset(libusb_alloc_transfer(0));
            if (!pending.transfer) {
                return std::string(_("libusb has no memory for a transfer"));
            }
            const bool sending = k == 0;
            pending.wanted = sending ? packets.size() : answers[k - 1];
            libusb_fill_bulk_transfer(
                pending.transfer.get(), handle_.get(), sending ? endpoints_.out : endpoints_.in,
                sending ? packets.data() : answer.data() + at, static_cast<int>(pending.wanted),
                transfer_ended, &pending, kTransferTimeoutMs);
            at += sending ? 0 : pending.wanted;
        }
        std::optional<std::string> failure;
        std::size_t submitted = 0;
        for (; submitted < transfers.size(); ++submitted) {
            if (const int error = libusb_submit_transfer(transfers[submitted].transfer.get());
                error != 0) {
                failure = usb_error(error);
                break;
            }
        }
        for (std::size_t k = submitted; k < transfers.size(); ++k) {
            transfers[k].finished = true;
        }
        // None may be freed while it is under way: those left are cancelled once one failed.
        for (;;) {
            bool under_way = false;
            for (const Pending& pending : transfers) {
                if (pending.finished && !failure) {
                    if (pending.status != LIBUSB_TRANSFER_COMPLETED) {
                        failure = status_text(pending.status);
                    } else if (pending.done != pending.wanted) {
                        failure = &pending == &transfers.front()
                                      ? filled(_("the CH341A took %s of the %s bytes of the "
                                                 "stream"),
                                               pending.done, pending.wanted)
                                      : filled(_("the CH341A answered a packet that reads %s "
                                                 "bytes with %s"),
                                               pending.wanted, pending.done);
                    }
                }
                under_way = under_way || !pending.finished;
            }
            if (!under_way) {
                break;
            }
            for (Pending& pending : transfers) {
                if (failure && !pending.finished && !pending.cancelled) {
                    pending.cancelled = true;
                    libusb_cancel_transfer(pending.transfer.get());
                }
            }
            libusb_handle_events(context_.get());
        }
        if (failure && resynchronising) {
            if (const auto still = resynchronise()) {
                // TRANSLATORS: a transfer's failure, then the failure of the recovery after it.
                failure = filled(_("%s; then %s"), *failure, *still);
            }
        }
        return failure;
    }

    // The CH341A reset, which ends whatever it was answering and empties its endpoints,
    // and the bus recovered. The reason when that failed.
    std::optional<std::string> resynchronise() {
        if (const int error = libusb_reset_device(handle_.get()); error != 0) {
            return filled(_("the CH341A could not be reset: %s"), usb_error(error));
        }
        return recover_bus();
    }

    // Nine clocks with SDA released end any read that a chip is still in (it takes the
    // ninth as the master's not-acknowledge and lets SDA go); the next transaction's start
    // ends any write that was cut short, before its stop could begin a write cycle.
    std::optional<std::string> recover_bus() {
        Stream stream(speed_);
        stream.in_last();
        std::array<std::uint8_t, 1> ignored;
        if (auto failure = exchange(stream, ignored, false)) {
            return filled(_("the bus could not be recovered: %s"), *failure);
        }
        return std::nullopt;
    }

    FirstFailureReport failure_;
    FileDescriptor lock_; // link/ch341_lock.h, held until the device is let go
    UsbContext context_;
    UsbHandle handle_;
    Endpoints endpoints_;
    unsigned address_;
    std::uint8_t speed_;
    bool control_acknowledge_ = true; // whether the next write attempt reads it back
};

OpenedBus failed(std::string reason, bool busy = false) {
    return {nullptr, std::move(reason), busy};
}

} // namespace

OpenedBus open_ch341_bus(std::string_view arguments) {
    Setting setting;
    if (auto error = parse_setting(arguments, setting)) {
        return failed(malformed_setting(*error, kCh341Kind));
    }
    OpenedCh341 opened = open_ch341(setting.device);
    if (!opened.handle) {
        return failed(opened.failure);
    }
    libusb_device* const device = libusb_get_device(opened.handle.get());
    const Ch341Device& chosen = opened.described;
    // Every run on this bridge holds its lock before it claims it or says a word to it.
    TakenLock lock = lock_ch341(chosen.place);
    if (!lock.fd.valid()) {
        return failed(lock.error, lock.busy);
    }
    if (libusb_kernel_driver_active(opened.handle.get(), kInterface) == 1) {
        return failed(driver_refusal(chosen, device));
    }
    const auto endpoints = endpoints_of(device);
    if (!endpoints) {
        return failed(
            filled(_("the device at %s has no bulk endpoints of 32 bytes on its interface "
                     "0, as a CH341A has"),
                   chosen.place));
    }
    if (const int error = libusb_claim_interface(opened.handle.get(), kInterface); error != 0) {
        if (error == LIBUSB_ERROR_BUSY) {
            return failed(
                filled(_("in use: another program has claimed the CH341A at %s"), chosen.place),
                true);
        }
        return failed(
            filled(_("cannot claim the CH341A at %s: %s"), chosen.place, usb_error(error)));
    }
    auto bus = std::make_unique<Ch341Bus>(std::string(arguments), std::move(lock.fd),
                                          std::move(opened.context), std::move(opened.handle),
                                          *endpoints, setting.address, setting.speed);
    if (const auto failure = bus->take_over()) {
        return failed(
            filled(_("the CH341A at %s cannot be brought to order: %s"), chosen.place, *failure));
    }
    return {std::move(bus), {}};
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
