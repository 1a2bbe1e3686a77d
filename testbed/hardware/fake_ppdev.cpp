// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the kernel's ppdev driver, loaded with LD_PRELOAD into a tool under test.
// It makes one device path answer open, ioctl and close as /dev/parportN would, with the
// stored chip that every stand-in shares on the other end of the cable, fed with real time
// from the claim on, and it records every call with its CLOCK_MONOTONIC time. Every other
// call goes to the C library.
//
// Environment:
//   FAKE_PPDEV_DEVICE  the device path to answer for; an ordinary file that must exist (its
//                      owner, mode and locks stand for the device node's)
//   FAKE_PPDEV_CELLS   the file of the EEPROM's 128 cells, as the simulated switch keeps them
//   FAKE_PPDEV_LOG     the file that the record of calls is appended to, one line a call:
//                      "<ns> <pid> <call> <value> <errno>"
//   FAKE_PPDEV_CHIP    "absent", "stuck-sda" or "shorted-sda": the chip's condition
//                      (testbed/chip_condition.h)
//   FAKE_PPDEV_LOCKS   the folder that stands for /run/lock; unset, the device's own folder
//   FAKE_PPDEV_FAIL_AFTER  when set to N, every register access after the first N of the
//                      claim fails with ENODEV, as on a USB parallel adapter unplugged
//   FAKE_PPDEV_WRITE_CYCLE_US  the EEPROM's write-cycle time in microseconds; unset, the
//                      simulated switch's default
//
// As a real chip, one still storing a byte when the port is released goes on with it: a claim
// that comes before the end of that write cycle finds the chip busy.
//
// As in the kernel, PPEXCL asks for the port alone; a claim while another process holds
// the port that way fails with ENXIO; register calls before the claim fail with EINVAL.
#include "link/delay_floor.h"
#include "link/port.h"
#include "sim/stored_chip.h"
#include "testbed/chip_condition.h"
#include "testbed/preload/interposer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using q7352::kSclBit;
using q7352::kSdaInBit;
using q7352::kSdaOutBit;
using q7352::monotonic_time;
using q7352::sim::StoredChip;
using std::chrono::nanoseconds;

// The character devices of ppdev: minor N is /dev/parportN.
constexpr unsigned kPpdevMajor = 99;
constexpr std::string_view kLockFolder = "/run/lock/";
constexpr std::uint8_t kControlBits = 0x0F;
// What the port's other status inputs read with the switch attached: not all zero, so a
// reader that forgets to mask them gets a wrong byte.
constexpr std::uint8_t kStatusPattern = 0xBF;

struct Event {
    nanoseconds time;
    const char* call;
    unsigned value;
    int error;
};

nanoseconds write_cycle() {
    const char* micros = std::getenv("FAKE_PPDEV_WRITE_CYCLE_US");
    if (micros == nullptr) {
        return q7352::sim::kDefaultWriteCycle;
    }
    return std::chrono::microseconds(std::strtoul(micros, nullptr, 10));
}

// The register accesses that succeed before the port is unplugged; none for a port that
// stays.
std::optional<unsigned long> accesses_before_unplugging() {
    const char* count = std::getenv("FAKE_PPDEV_FAIL_AFTER");
    if (count == nullptr) {
        return std::nullopt;
    }
    return std::strtoul(count, nullptr, 10);
}

// One open of the device: the driver's state for that file, and the port's hardware.
class FakeDevice {
public:
    explicit FakeDevice(int fd) : fd_(fd) { record("open", 0, 0); }

    int ioctl(unsigned long request, void* argument);

    // The kernel releases a claim that the program forgot when it closes the device.
    void closing() {
        if (claimed_) {
            release("forgotten-release");
        }
        record("close", 0, 0);
        flush();
    }

private:
    int answer(const char* call, unsigned value, int error) {
        record(call, value, error);
        if (error != 0) {
            errno = error;
            return -1;
        }
        return 0;
    }
    void record(const char* call, unsigned value, int error) {
        events_.push_back({monotonic_time(), call, value, error});
    }
    void flush();

    int claim();
    void release(const char* call);
    void drive();

    int fd_;
    bool exclusive_ = false;
    bool registered_ = false;
    bool claimed_ = false;
    std::vector<Event> events_;

    // The port's registers and the line beyond them.
    std::uint8_t data_ = kSdaOutBit;
    std::uint8_t control_ = kSclBit;
    bool reverse_ = false; // data lines not driven: SDA left to float
    std::unique_ptr<StoredChip> chip_;
    bool sda_shorted_ = q7352::testing::sda_shorted("FAKE_PPDEV_CHIP");
    nanoseconds claimed_at_{0};
    std::optional<unsigned long> accesses_left_ = accesses_before_unplugging();
};

int FakeDevice::ioctl(unsigned long request, void* argument) {
    auto* byte = static_cast<unsigned char*>(argument);
    switch (request) {
    case PPEXCL:
        if (registered_) {
            return answer("excl", 0, exclusive_ ? 0 : EINVAL);
        }
        exclusive_ = true;
        return answer("excl", 0, 0);
    case PPCLAIM:
        return claim();
    default:
        break;
    }
    const char* call = "unknown";
    switch (request) {
    case PPRELEASE:
        call = "release";
        break;
    case PPWDATA:
        call = "wdata";
        break;
    case PPWCONTROL:
        call = "wcontrol";
        break;
    case PPRSTATUS:
        call = "rstatus";
        break;
    case PPRDATA:
        call = "rdata";
        break;
    case PPRCONTROL:
        call = "rcontrol";
        break;
    case PPDATADIR:
        call = "datadir";
        break;
    default:
        return answer(call, static_cast<unsigned>(request), EINVAL);
    }
    if (!claimed_) {
        return answer(call, 0, EINVAL);
    }
    if (request != PPRELEASE && accesses_left_ && (*accesses_left_)-- == 0) {
        accesses_left_ = 0;
        return answer(call, 0, ENODEV);
    }
    switch (request) {
    case PPRELEASE:
        release(call);
        return 0;
    case PPWDATA:
        data_ = *byte;
        drive();
        return answer(call, data_, 0);
    case PPWCONTROL:
        control_ = *byte & kControlBits;
        drive();
        return answer(call, control_, 0);
    case PPDATADIR:
        reverse_ = *static_cast<int*>(argument) != 0;
        drive();
        return answer(call, reverse_ ? 1 : 0, 0);
    case PPRSTATUS:
        drive();
        *byte = kStatusPattern | (chip_->sda() && !sda_shorted_ ? kSdaInBit : 0);
        return answer(call, *byte, 0);
    case PPRDATA:
        *byte = data_;
        return answer(call, *byte, 0);
    default:
        *byte = control_;
        return answer(call, *byte, 0);
    }
}

int FakeDevice::claim() {
    if (claimed_) {
        return answer("claim", 0, EINVAL);
    }
    // Registration happens at the first claim; an exclusive one fails while another
    // process has the port, and so does any registration while one holds it alone.
    if (!registered_) {
        if (::flock(fd_, (exclusive_ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            return answer("claim", 0, ENXIO);
        }
        registered_ = true;
    }
    std::string error;
    const char* cells = std::getenv("FAKE_PPDEV_CELLS");
    chip_ = StoredChip::open(
        cells != nullptr ? cells : "",
        q7352::testing::with_chip_condition(
            "FAKE_PPDEV_CHIP", {.write_cycle = write_cycle(), .store_each_cycle = false}),
        "fake ppdev", error);
    if (!chip_) {
        std::fprintf(stderr, "fake ppdev: %s\n", error.c_str());
        return answer("claim", 0, EIO);
    }
    claimed_at_ = monotonic_time();
    claimed_ = true;
    drive();
    return answer("claim", 0, 0);
}

void FakeDevice::release(const char* call) {
    record(call, 0, 0);
    chip_->wait(monotonic_time() - claimed_at_);
    chip_.reset();
    claimed_ = false;
}

// Lets the chip see both lines at the present time.
void FakeDevice::drive() {
    chip_->drive(control_ & kSclBit, reverse_ || (data_ & kSdaOutBit),
                 monotonic_time() - claimed_at_);
}

void FakeDevice::flush() {
    const char* path = std::getenv("FAKE_PPDEV_LOG");
    if (path == nullptr || events_.empty()) {
        return;
    }
    std::string text;
    char line[96];
    for (const Event& event : events_) {
        std::snprintf(line, sizeof line, "%lld %d %s %u %d\n",
                      static_cast<long long>(event.time.count()), static_cast<int>(::getpid()),
                      event.call, event.value, event.error);
        text += line;
    }
    events_.clear();
    q7352::preload::append_record(path, text, "fake ppdev");
}

// The open devices of this process, by descriptor.
std::vector<std::pair<int, std::unique_ptr<FakeDevice>>>& devices() {
    static auto* table = new std::vector<std::pair<int, std::unique_ptr<FakeDevice>>>;
    return *table;
}

FakeDevice* device_of(int fd) {
    for (auto& [open_fd, device] : devices()) {
        if (open_fd == fd) {
            return device.get();
        }
    }
    return nullptr;
}

} // namespace

namespace q7352::preload {

// The device path itself: the stand-in is the file that FAKE_PPDEV_DEVICE names. The lock
// files of /run/lock are the scratch folder's, so that tests at once keep apart.
std::string stand_in(const char* path) {
    const char* fake = std::getenv("FAKE_PPDEV_DEVICE");
    if (path == nullptr || fake == nullptr) {
        return {};
    }
    if (std::string_view(path).starts_with(kLockFolder)) {
        const char* locks = std::getenv("FAKE_PPDEV_LOCKS");
        const std::string folder =
            locks != nullptr ? locks : std::string(fake).substr(0, std::string(fake).rfind('/'));
        return folder + "/" + (path + kLockFolder.size());
    }
    return std::strcmp(path, fake) == 0 ? path : "";
}

bool is_device(const std::string& stand_in) {
    const char* fake = std::getenv("FAKE_PPDEV_DEVICE");
    return fake != nullptr && stand_in == fake;
}

int take_over(int fd, const std::string& stand_in) {
    if (is_device(stand_in)) {
        devices().emplace_back(fd, std::make_unique<FakeDevice>(fd));
    }
    return fd;
}

std::optional<int> fake_ioctl(int fd, unsigned long request, void* argument) {
    if (FakeDevice* device = device_of(fd)) {
        return device->ioctl(request, argument);
    }
    return std::nullopt;
}

void closing(int fd) {
    auto& table = devices();
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        if (entry->first == fd) {
            entry->second->closing();
            table.erase(entry);
            return;
        }
    }
}

// The device is the first parallel port's node, /dev/parport0.
std::optional<dev_t> device_number(const std::string& stand_in) {
    return is_device(stand_in) ? std::optional<dev_t>(makedev(kPpdevMajor, 0)) : std::nullopt;
}

} // namespace q7352::preload
