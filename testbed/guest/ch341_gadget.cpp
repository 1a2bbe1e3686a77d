// SPDX-License-Identifier: GPL-2.0-or-later
// A CH341A as the kernel sees one, for the guest machine: a USB gadget 1a86:5512 on one of
// dummy_hcd's device controllers, made in configfs with one FunctionFS function, which this
// program serves. It presents the CH341A's interface (bulk IN, bulk OUT and interrupt IN
// endpoints of 32-byte packets; the controller gives them their addresses) and runs each
// packet that comes in through the stream interpreter below, in front of the stored chip
// that every stand-in shares. The host side, dummy_hcd's own controller, enumerates it as
// any USB device, and the tools reach it through libusb and usbfs.
//
// Usage: ch341_gadget UDC CELLS RECORD FAULTS [WRITE_CYCLE_MS]
//   UDC    the number N of the device controller dummy_udc.N (dummy_hcd's num= gives more)
//   CELLS  the chip's cell file, as the simulated switch keeps it
//   RECORD a file that gets a line for every packet: its arrival (CLOCK_MONOTONIC ns), the
//          bus speed in kHz that the stream set ("-" before it set one), the packet and
//          what it read, in hex ("-" for nothing)
//   FAULTS a file, looked for as each packet comes in and removed once read, of faults to
//          come, a line each: "late N", "dropped N", "doubled N" or "short N" for the
//          answer of the Nth packet counted from this one (1), which comes after kLate,
//          never, twice, or without its last byte;
//          "refusing" for a chip that from now on acknowledges no data byte that it is
//          written, and so stores none
// Runs as root. Prints "ready PLACE BUS:DEVICE" once the host has configured the device,
// then serves until its standard input ends, and takes the gadget apart again. A packet that
// breaks the stream's rules is told on stderr. A reset of the device from the host ends
// what it was answering, as it ends a CH341A's: an answer not yet sent is not sent.
//
// The stream, as the backend speaks it: a packet begins with 0xAA; 0x74 start, 0x75 stop,
// 0x80|n n bytes out, 0x80 one byte out with its acknowledge read back (0x00, or 0x80 for
// none), 0xC0|n n bytes in with acknowledge, 0xC0 one byte in without, 0x60|s speed, 0x00
// the end of the packet's commands. Delays (0x40|n, 0x50|n) are refused: the tools never
// wait a fixed time in place of polling. So is a read whose last byte is acknowledged
// before a start or stop: the chip then drives SDA with its next byte, and a real bus would
// see no stop.
#include "link/delay_floor.h"
#include "sim/master.h"
#include "sim/stored_chip.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <span>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using q7352::monotonic_time;
using q7352::sim::ChipSettings;
using q7352::sim::Master;
using q7352::sim::StoredChip;
using std::chrono::nanoseconds;

constexpr std::size_t kPacketSize = 32;
constexpr char kConfigfs[] = "/sys/kernel/config";
constexpr std::uint8_t kNotAcknowledged = 0x80;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "ch341_gadget: %s\n", what.c_str());
    std::exit(1);
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out) {
        fail("cannot write " + path.string());
    }
}

std::string read_word(const fs::path& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text.empty() ? "-" : text;
}

// What the CH341A's interface descriptors say, for full speed, in FunctionFS's form: the
// endpoint files are ep1 (bulk IN), ep2 (bulk OUT) and ep3 (interrupt IN), in this order.
struct __attribute__((packed)) Descriptors {
    usb_functionfs_descs_head_v2 header;
    __le32 full_speed_count;
    usb_interface_descriptor interface;
    usb_endpoint_descriptor_no_audio bulk_in;
    usb_endpoint_descriptor_no_audio bulk_out;
    usb_endpoint_descriptor_no_audio interrupt_in;
};

usb_endpoint_descriptor_no_audio endpoint(std::uint8_t address, std::uint8_t type,
                                          std::uint16_t packet, std::uint8_t interval) {
    return {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, address, type, htole16(packet), interval};
}

Descriptors descriptors() {
    Descriptors d{};
    d.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    d.header.length = htole32(sizeof d);
    d.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC);
    d.full_speed_count = htole32(4);
    // Vendor-specific class 0xff, subclass 1, protocol 2, as a CH341A's interface.
    d.interface = {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 3, 0xff, 0x01, 0x02, 0};
    d.bulk_in = endpoint(2 | USB_DIR_IN, USB_ENDPOINT_XFER_BULK, kPacketSize, 0);
    d.bulk_out = endpoint(2 | USB_DIR_OUT, USB_ENDPOINT_XFER_BULK, kPacketSize, 0);
    d.interrupt_in = endpoint(1 | USB_DIR_IN, USB_ENDPOINT_XFER_INT, 8, 1);
    return d;
}

// The CH341A has no strings.
struct __attribute__((packed)) Strings {
    usb_functionfs_strings_head header;
};

Strings strings() {
    Strings s{};
    s.header.magic = htole32(FUNCTIONFS_STRINGS_MAGIC);
    s.header.length = htole32(sizeof s);
    return s;
}

// The gadget in configfs and its FunctionFS mount, made and taken apart again.
class Gadget {
public:
    explicit Gadget(unsigned udc)
        : udc_("dummy_udc." + std::to_string(udc)), name_("q7352ch341" + std::to_string(udc)),
          folder_(fs::path(kConfigfs) / "usb_gadget" / name_), mount_(fs::path("/run") / name_) {
        if (::mount("none", kConfigfs, "configfs", 0, nullptr) != 0 && errno != EBUSY) {
            fail(std::string("cannot mount configfs: ") + std::strerror(errno));
        }
        take_apart(); // what a run that was killed left
        fs::create_directories(folder_ / "configs" / "c.1");
        write_file(folder_ / "idVendor", "0x1a86");
        write_file(folder_ / "idProduct", "0x5512");
        write_file(folder_ / "bcdDevice", "0x0304");
        write_file(folder_ / "bcdUSB", "0x0110");
        write_file(folder_ / "bDeviceClass", "0xff");
        fs::create_directory(folder_ / "functions" / function());
        fs::create_directory_symlink(folder_ / "functions" / function(),
                                     folder_ / "configs" / "c.1" / function());
        fs::create_directories(mount_);
        if (::mount(name_.c_str(), mount_.c_str(), "functionfs", 0, nullptr) != 0) {
            fail("cannot mount functionfs " + name_ + ": " + std::strerror(errno));
        }
    }

    ~Gadget() { take_apart(); }

    const fs::path& mount() const { return mount_; }

    void bind() { write_file(folder_ / "UDC", udc_); }
    void unbind() { std::ofstream(folder_ / "UDC") << "\n"; }

    // Where the host found the device: its place and its numbers, once it is configured.
    std::pair<std::string, std::string> enumerated() const {
        const fs::path host =
            fs::path("/sys/devices/platform") / ("dummy_hcd." + udc_.substr(udc_.find('.') + 1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto& bus : fs::directory_iterator(host, error)) {
                const std::string root = bus.path().filename().string();
                if (!root.starts_with("usb")) {
                    continue;
                }
                const std::string place = root.substr(3) + "-1";
                const fs::path device = bus.path() / place;
                if (read_word(device / "idVendor") == "1a86" &&
                    fs::exists(device / (place + ":1.0")) &&
                    fs::exists(
                        usbfs_node(read_word(device / "busnum"), read_word(device / "devnum")))) {
                    return {place,
                            read_word(device / "busnum") + ":" + read_word(device / "devnum")};
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fail("the host did not configure the gadget on " + udc_);
    }

private:
    std::string function() const { return "ffs." + name_; }

    static fs::path usbfs_node(const std::string& bus, const std::string& device) {
        char path[48];
        std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", std::atoi(bus.c_str()),
                      std::atoi(device.c_str()));
        return path;
    }

    void take_apart() {
        std::error_code error;
        if (fs::exists(folder_ / "UDC", error)) {
            unbind();
        }
        ::umount2(mount_.c_str(), MNT_DETACH);
        fs::remove(mount_, error);
        fs::remove(folder_ / "configs" / "c.1" / function(), error);
        fs::remove(folder_ / "configs" / "c.1", error);
        fs::remove(folder_ / "functions" / function(), error);
        fs::remove(folder_, error);
    }

    std::string udc_;
    std::string name_;
    fs::path folder_;
    fs::path mount_;
};

// The CH341A's I²C stream, run against the chip: what each packet reads, or why the packet
// breaks the stream's rules.
class StreamInterpreter {
public:
    explicit StreamInterpreter(StoredChip& chip)
        : chip_(chip), master_(chip), began_(monotonic_time()) {}

    // From now on the chip acknowledges no data byte of a write: it takes the control byte
    // and the word address, and the rest of the message finds it gone, as after a stop.
    void refuse_data() { refusing_ = true; }

    std::optional<std::string> run(std::span<const std::uint8_t> packet,
                                   std::vector<std::uint8_t>& answer) {
        if (packet.empty() || packet[0] != 0xAA) {
            return "a packet that does not begin with 0xAA";
        }
        for (std::size_t at = 1; at < packet.size();) {
            const std::uint8_t command = packet[at++];
            const std::size_t length = command & 0x3F;
            if (command == 0x00) {
                break;
            }
            if (command == 0x74 || command == 0x75) {
                if (starting_) {
                    return std::string(command == 0x74 ? "two starts with no byte between"
                                                       : "a stop right after a start");
                }
                if (read_acknowledged_) {
                    return std::string("a read whose last byte is acknowledged, then a ") +
                           (command == 0x74 ? "start" : "stop") +
                           ": the chip drives SDA with its next byte there";
                }
                if (command == 0x74) {
                    starting_ = true;
                } else {
                    master_.stop(now());
                }
            } else if ((command & 0xF8) == 0x60) {
                speed_ = command & 0x03;
            } else if ((command & 0xC0) == 0x80) {
                const std::size_t count = length == 0 ? 1 : length;
                if (length > kPacketSize || at + count > packet.size()) {
                    return "0x" + hex(packet.subspan(at - 1, 1)) + " runs past the packet";
                }
                for (std::size_t k = 0; k < count; ++k) {
                    const bool acknowledged = put(packet[at++]);
                    if (length == 0) {
                        answer.push_back(acknowledged ? 0x00 : kNotAcknowledged);
                    }
                }
            } else if ((command & 0xC0) == 0xC0) {
                if (starting_) {
                    return std::string("a read right after a start");
                }
                if (length > kPacketSize) {
                    return "0x" + hex(packet.subspan(at - 1, 1)) + " reads more than a packet";
                }
                for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k) {
                    read_acknowledged_ = length != 0;
                    answer.push_back(master_.receive(read_acknowledged_, now()));
                }
            } else {
                return "the command 0x" + hex(packet.subspan(at - 1, 1)) +
                       ((command & 0xE0) == 0x40 ? ", a fixed delay," : "") +
                       " is not one of the stream's";
            }
        }
        if (answer.size() > kPacketSize) {
            return "a packet that reads " + std::to_string(answer.size()) + " bytes";
        }
        chip_.wait(now());
        return std::nullopt;
    }

    // The bus speed in kHz that the last 0x60|s set, "-" before the first.
    std::string speed() const {
        static constexpr const char* kKhz[] = {"20", "100", "400", "750"};
        return speed_ ? kKhz[*speed_] : "-";
    }

private:
    nanoseconds now() const { return monotonic_time() - began_; }

    // The first byte after a start is the control byte that the start goes with; a write's
    // bytes after its word address are data.
    bool put(std::uint8_t byte) {
        if (starting_) {
            starting_ = false;
            writing_ = (byte & 1) == 0;
            sent_ = 0;
            gone_ = false;
            return master_.start(byte, now());
        }
        if (refusing_ && writing_ && sent_ >= 1 && !gone_) {
            master_.stop(now());
            gone_ = true;
        }
        ++sent_;
        return !gone_ && master_.send(byte, now());
    }

    StoredChip& chip_;
    Master master_;
    nanoseconds began_;
    bool starting_ = false;
    bool read_acknowledged_ = false; // the last byte read asked for another
    bool writing_ = false;           // the message under way writes
    std::size_t sent_ = 0;           // bytes of it after the control byte
    bool refusing_ = false;
    bool gone_ = false; // the chip left the message at a data byte that it refused
    std::optional<unsigned> speed_;
};

// What happens to a packet's answer.
enum class Fault { None, Late, Dropped, Doubled, Short };

// An answer comes late after this, longer than the tools wait for one.
constexpr auto kLate = std::chrono::milliseconds(1500);

// The faults of the FAULTS file, for the packets from number first on; "refusing" is told
// to the interpreter at once.
void take_faults(const fs::path& file, std::size_t first, StreamInterpreter& interpreter,
                 std::map<std::size_t, Fault>& faults) {
    std::ifstream in(file);
    if (!in) {
        return;
    }
    static const std::map<std::string, Fault> kNamed = {{"late", Fault::Late},
                                                        {"dropped", Fault::Dropped},
                                                        {"doubled", Fault::Doubled},
                                                        {"short", Fault::Short}};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        std::size_t number = 0;
        words >> name;
        if (name == "refusing") {
            interpreter.refuse_data();
        } else if (const auto named = kNamed.find(name);
                   named != kNamed.end() && words >> number && number >= 1) {
            faults[first + number - 1] = named->second;
        } else if (!name.empty()) {
            fail("a fault that is none: '" + line + "' in " + file.string());
        }
    }
    fs::remove(file);
}

int open_file(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    return fd;
}

void write_all(int fd, const void* data, std::size_t size, const char* what) {
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        fail(std::string("cannot write the ") + what + ": " + std::strerror(errno));
    }
}

// A request to the interface on the control endpoint: one of the vendor's that carries no
// data is taken, as the CH341A takes its settings that way; any other is stalled, by
// answering it in the direction it does not go.
void answer(int ep0, const usb_ctrlrequest& request) {
    const bool in = request.bRequestType & USB_DIR_IN;
    const bool taken =
        (request.bRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR && !in && request.wLength == 0;
    // A read takes an OUT request's data stage, empty here, and so acknowledges it; a
    // transfer against the request's direction stalls it.
    if (taken || in) {
        [[maybe_unused]] const ssize_t status = ::read(ep0, nullptr, 0);
    } else {
        [[maybe_unused]] const ssize_t status = ::write(ep0, nullptr, 0);
    }
}

// Serves the control endpoint's events until the standard input ends, counting the host's
// resets of the device in resets; then unbinds the gadget, which ends the transfers under
// way.
void watch(int ep0, Gadget& gadget, std::atomic<bool>& ending, std::atomic<unsigned>& resets) {
    for (;;) {
        pollfd watched[] = {{0, POLLIN, 0}, {ep0, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (watched[1].revents & POLLIN) {
            usb_functionfs_event events[4];
            const ssize_t length = ::read(ep0, events, sizeof events);
            if (length < 0 && errno != EINTR) {
                break;
            }
            for (ssize_t k = 0; k < length / static_cast<ssize_t>(sizeof events[0]); ++k) {
                if (events[k].type == FUNCTIONFS_SETUP) {
                    answer(ep0, events[k].u.setup);
                } else if (events[k].type == FUNCTIONFS_DISABLE) {
                    ++resets;
                }
            }
        }
        if (watched[0].revents & (POLLIN | POLLHUP)) {
            char byte;
            if (::read(0, &byte, 1) <= 0) {
                break;
            }
        }
    }
    ending = true;
    gadget.unbind();
}

} // namespace

// An endpoint's transfer that the host's reset of the device ended.
bool ended_by_reset(int error) {
    return error == ESHUTDOWN || error == ECONNRESET;
}

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        fail("usage: ch341_gadget UDC CELLS RECORD FAULTS [WRITE_CYCLE_MS]");
    }
    ChipSettings settings;
    settings.write_cycle =
        argc == 6 ? std::chrono::milliseconds(std::atoi(argv[5])) : q7352::sim::kDefaultWriteCycle;
    std::string error;
    auto chip = StoredChip::open(argv[2], settings, "ch341_gadget", error);
    if (!chip) {
        fail(error);
    }
    std::FILE* record = std::fopen(argv[3], "a");
    if (record == nullptr) {
        fail(std::string("cannot open ") + argv[3] + ": " + std::strerror(errno));
    }
    const fs::path faults_file = argv[4];

    Gadget gadget(static_cast<unsigned>(std::atoi(argv[1])));
    const int ep0 = open_file(gadget.mount() / "ep0", O_RDWR);
    const Descriptors described = descriptors();
    write_all(ep0, &described, sizeof described, "descriptors");
    const Strings named = strings();
    write_all(ep0, &named, sizeof named, "strings");
    const int bulk_in = open_file(gadget.mount() / "ep1", O_WRONLY);
    const int bulk_out = open_file(gadget.mount() / "ep2", O_RDONLY);
    gadget.bind();
    const auto [place, numbers] = gadget.enumerated();
    std::printf("ready %s %s\n", place.c_str(), numbers.c_str());
    std::fflush(stdout);

    std::atomic<bool> ending = false;
    std::atomic<unsigned> resets = 0;
    std::thread watcher(watch, ep0, std::ref(gadget), std::ref(ending), std::ref(resets));
    StreamInterpreter interpreter(*chip);
    std::map<std::size_t, Fault> faults;
    int status = 0;
    // Sends the answer; false when that broke. The host may take less than it, as into a
    // transfer too short for it, and its reset of the device ends the transfer.
    const auto send = [&](std::span<const std::uint8_t> answer) {
        if (::write(bulk_in, answer.data(), answer.size()) >= 0 || ending ||
            ended_by_reset(errno)) {
            return true;
        }
        std::fprintf(stderr, "ch341_gadget: cannot send an answer: %s\n", std::strerror(errno));
        status = 1;
        return false;
    };
    for (std::size_t count = 1;;) {
        std::array<std::uint8_t, kPacketSize> packet;
        const ssize_t length = ::read(bulk_out, packet.data(), packet.size());
        const nanoseconds arrived = monotonic_time();
        const unsigned resets_before = resets;
        if (length < 0 && !ending && ended_by_reset(errno)) {
            continue;
        }
        if (length < 0) {
            if (!ending) {
                std::fprintf(stderr, "ch341_gadget: cannot read a packet: %s\n",
                             std::strerror(errno));
                status = 1;
            }
            break;
        }
        take_faults(faults_file, count, interpreter, faults);
        std::vector<std::uint8_t> answer;
        const std::span<const std::uint8_t> got(packet.data(), static_cast<std::size_t>(length));
        if (const auto broken = interpreter.run(got, answer)) {
            std::fprintf(stderr, "ch341_gadget: packet %zu (%s): %s\n", count, hex(got).c_str(),
                         broken->c_str());
            status = 1;
        }
        std::fprintf(record, "%lld %s %s %s\n", static_cast<long long>(arrived.count()),
                     interpreter.speed().c_str(), hex(got).c_str(), hex(answer).c_str());
        std::fflush(record);
        const auto fault = faults.extract(count++);
        const Fault kind = fault ? fault.mapped() : Fault::None;
        if (answer.empty() || kind == Fault::Dropped) {
            continue;
        }
        if (kind == Fault::Short) {
            answer.pop_back();
        }
        if (kind == Fault::Late) {
            while (monotonic_time() - arrived < kLate && resets == resets_before) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (resets != resets_before) {
                continue; // the reset ended it
            }
        }
        if (!send(answer) || (kind == Fault::Doubled && !send(answer))) {
            break;
        }
    }
    watcher.join();
    ::close(bulk_in);
    ::close(bulk_out);
    ::close(ep0);
    std::fclose(record);
    return status;
}
