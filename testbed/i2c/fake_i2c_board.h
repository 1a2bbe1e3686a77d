// SPDX-License-Identifier: GPL-2.0-or-later
// A scratch folder with fake I²C adapters in it: the stand-ins for /dev/i2c-N and the tree
// that stands for sysfs, the cells of the EEPROMs on their buses and the record of the
// kernel calls, and the tools run against them with the fake i2c-dev driver preloaded.
#pragma once

#include "testbed/child_process.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace q7352::testing {

// What an adapter's driver offers, as its functionality says.
enum class AdapterKind {
    PlainI2c,      // a bridge or a controller that clocks any message (SMBus emulated on it)
    SmbusI2cBlock, // an SMBus controller with I²C block reads, as the kernel's SMBus stub
    SmbusByteData, // an SMBus controller of byte transfers only, as the PC's PIIX4
    QuickOnly,     // an SMBus controller of quick commands only: no way to the cells
};

// What the adapter hangs from in sysfs.
enum class Parent {
    None,             // nothing, as the kernel's SMBus stub
    Platform,         // a board's own controller, a platform device
    UsbBridge,        // a USB interface, on a PCI host controller
    PciSmbus,         // a PCI device: the chipset's SMBus
    DisplayConnector, // a graphics card's connector, a class device on its PCI device
    MuxOnPciSmbus,    // a multiplexer, an I²C device on the adapter of the chipset's SMBus
};

struct AdapterSpec {
    unsigned number;
    std::string name;
    AdapterKind kind;
    Parent parent = Parent::None;
    std::vector<unsigned> chips = {0x50};                 // addresses with an EEPROM
    std::vector<std::pair<unsigned, std::string>> held{}; // addresses a kernel driver holds
    std::optional<unsigned> max_read{};                   // the adapter's longest read
    std::chrono::microseconds write_cycle{5000};
    unsigned parent_adapter = 0; // the adapter that a multiplexer sits on
    // The driver's errno for an address that no chip acknowledges: ENXIO for most,
    // ETIMEDOUT for hid-cp2112, EIO for hid-ft260.
    int silence = ENXIO;
    bool combined_reads = true; // false: a write and a read in one transfer are refused
    // The fake driver's faults, as its description takes them: "fail-after 1", "short-block",
    // "rdwr-short".
    std::vector<std::string> faults{};
};

class FakeI2cBoard {
public:
    explicit FakeI2cBoard(const std::vector<AdapterSpec>& adapters);

    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path root() const { return folder_ / "root"; }
    // The stand-in for /dev/i2c-N.
    std::filesystem::path node(unsigned number) const;
    // The cells of the EEPROM at address on adapter number.
    std::filesystem::path cells(unsigned number, unsigned address = 0x50) const;
    std::filesystem::path record() const { return folder_ / "calls.log"; }

    // A program run in the folder with Q7352_PORT=i2c:<setting> and the fake driver.
    ChildSpec program(const std::filesystem::path& path, const std::string& setting) const;

private:
    void add(const AdapterSpec& adapter);

    ScratchFolder folder_;
};

// One ioctl of the fake driver's record.
struct I2cCall {
    std::chrono::nanoseconds time; // CLOCK_MONOTONIC
    int pid;
    std::string call; // funcs, slave, slave-force, rdwr, smbus, unknown
    unsigned address;
    std::string detail;
    int error;
};

// The calls of each process, in the order in which the processes first appear.
std::vector<std::vector<I2cCall>> i2c_calls_by_run(const std::filesystem::path& record);

} // namespace q7352::testing
