// SPDX-License-Identifier: GPL-2.0-or-later
#include "testbed/i2c/fake_i2c_board.h"

#include <cstdio>
#include <fstream>
#include <linux/i2c.h>
#include <map>
#include <sstream>
#include <stdexcept>

namespace q7352::testing {

namespace fs = std::filesystem;

namespace {

// What I2C_FUNCS answers for each kind, as the kernel's drivers of that kind answer.
unsigned long functions(AdapterKind kind) {
    switch (kind) {
    case AdapterKind::PlainI2c:
        // These bits decide what the fake driver lets through: I2C_FUNC_I2C opens I2C_RDWR, and
        // the emulated SMBus set includes byte data and I²C block reads.
        return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
    case AdapterKind::SmbusI2cBlock:
        return I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
               I2C_FUNC_SMBUS_WORD_DATA | I2C_FUNC_SMBUS_I2C_BLOCK;
    case AdapterKind::SmbusByteData:
        // BLOCK_DATA is the SMBus block transfer, a different bit from I2C_BLOCK, so the fake
        // driver refuses an I²C block read here with EOPNOTSUPP and byte data remains.
        return I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
               I2C_FUNC_SMBUS_WORD_DATA | I2C_FUNC_SMBUS_BLOCK_DATA;
    case AdapterKind::QuickOnly:
        return I2C_FUNC_SMBUS_QUICK;
    }
    return 0;
}

// A device folder of the tree: its uevent, and its subsystem link when it has one.
void device(const fs::path& folder, const std::string& subsystem, const std::string& uevent = "") {
    // Existing folders are accepted, so adapters that share ancestors can each pass through here;
    // the uevent is then simply written again.
    fs::create_directories(folder);
    std::ofstream(folder / "uevent") << uevent;
    // is_symlink looks at the link itself. The target may not exist in the tree, and a check that
    // followed the link would miss it and make the second creation throw.
    if (!subsystem.empty() && !fs::is_symlink(folder / "subsystem")) {
        // Relative, as sysfs makes it: up from folder to sys/, then the subsystem.
        fs::path up;
        // One ".." for each level up to sys: sys/devices/i2c-1 gives "../..", so the link reads
        // "../../bus/i2c". The folder must lie below a folder named sys, or the loop finds no end.
        for (fs::path at = folder; at.filename() != "sys"; at = at.parent_path()) {
            up /= "..";
        }
        fs::create_directory_symlink(up / subsystem, folder / "subsystem");
    }
}

// Where the adapter's folder sits below sys/devices, by what it hangs from.
fs::path placement(const AdapterSpec& described, const fs::path& devices) {
    const std::string adapter = "i2c-" + std::to_string(described.number);
    switch (described.parent) {
    case Parent::None:
        return devices / adapter;
    case Parent::Platform: {
        const fs::path controller = devices / "platform" / "soc" / "fe804000.i2c";
        // Ancestors go through device() from the top down, because create_directories alone would
        // leave them without a uevent.
        device(devices / "platform", "");
        device(devices / "platform" / "soc", "bus/platform");
        device(controller, "bus/platform", "OF_NAME=i2c\n");
        return controller / adapter;
    }
    case Parent::UsbBridge: {
        const fs::path controller = devices / "pci0000:00" / "0000:00:14.0";
        device(devices / "pci0000:00", "");
        device(controller, "bus/pci", "PCI_CLASS=C0330\nPCI_SLOT_NAME=0000:00:14.0\n");
        device(controller / "usb1" / "1-2", "bus/usb", "DEVTYPE=usb_device\n");
        const fs::path interface = controller / "usb1" / "1-2" / "1-2:1.0";
        device(interface, "bus/usb", "DEVTYPE=usb_interface\n");
        return interface / adapter;
    }
    case Parent::PciSmbus: {
        const fs::path smbus = devices / "pci0000:00" / "0000:00:1f.3";
        device(devices / "pci0000:00", "");
        device(smbus, "bus/pci", "PCI_CLASS=C0500\nPCI_SLOT_NAME=0000:00:1f.3\n");
        return smbus / adapter;
    }
    case Parent::DisplayConnector: {
        const fs::path card = devices / "pci0000:00" / "0000:00:02.0";
        device(devices / "pci0000:00", "");
        device(card, "bus/pci", "PCI_CLASS=30000\nPCI_SLOT_NAME=0000:00:02.0\n");
        device(card / "drm" / "card0", "class/drm", "DEVTYPE=drm_minor\n");
        device(card / "drm" / "card0" / "card0-DP-1", "class/drm", "DEVTYPE=drm_connector\n");
        return card / "drm" / "card0" / "card0-DP-1" / adapter;
    }
    case Parent::MuxOnPciSmbus: {
        // Below the folder of the adapter it sits on, which comes first in the board.
        const std::string parent = "i2c-" + std::to_string(described.parent_adapter);
        // canonical follows the bus link to the parent's real folder, so the new adapter nests
        // below it, as in .../i2c-0/0-0070/i2c-5. It throws when the parent has not been added
        // yet.
        const fs::path mux = fs::canonical(devices / ".." / "bus" / "i2c" / "devices" / parent) /
                             (std::to_string(described.parent_adapter) + "-0070");
        device(mux, "bus/i2c", "OF_NAME=i2c-mux\n");
        return mux / adapter;
    }
    }
    return devices / adapter;
}

} // namespace

FakeI2cBoard::FakeI2cBoard(const std::vector<AdapterSpec>& adapters) {
    fs::create_directories(root() / "dev");
    fs::create_directories(root() / "sys" / "devices");
    fs::create_directories(root() / "sys" / "bus" / "i2c" / "devices");
    fs::create_directories(root() / "sys" / "class" / "i2c-dev");
    // Open to every user and sticky, as /run/lock is.
    fs::create_directories(root() / "run" / "lock");
    // Set explicitly, since the umask trims the mode that create_directories gives.
    fs::permissions(root() / "run" / "lock", fs::perms::all | fs::perms::sticky_bit);
    for (const AdapterSpec& adapter : adapters) {
        add(adapter);
    }
}

void FakeI2cBoard::add(const AdapterSpec& adapter) {
    const std::string title = "i2c-" + std::to_string(adapter.number);
    const fs::path sys = root() / "sys";
    const fs::path folder = placement(adapter, sys / "devices");
    // This creates the adapter's folder, so it has to come before the name file and the links.
    device(folder, "bus/i2c");
    std::ofstream(folder / "name") << adapter.name << "\n";
    const fs::path bus = sys / "bus" / "i2c" / "devices";
    // The three steps up lead from sys/bus/i2c/devices to sys. A second adapter of the same number
    // throws here, as the link already exists.
    fs::create_directory_symlink("../../.." / fs::relative(folder, sys), bus / title);
    const fs::path chardev = sys / "class" / "i2c-dev" / title;
    device(chardev, "class/i2c-dev");
    std::ofstream(chardev / "name") << adapter.name << "\n";

    for (const auto& [address, driver] : adapter.held) {
        char client[16];
        // Adapter 1 and address 0x50 give "1-0050". The fake driver builds the same name to find
        // held addresses, so the two formats must agree.
        std::snprintf(client, sizeof client, "%u-%04x", adapter.number, address);
        device(folder / client, "bus/i2c");
        std::ofstream(folder / client / "name") << driver << "\n";
        fs::create_directory_symlink("../../../../bus/i2c/drivers/" + driver,
                                     folder / client / "driver");
        // This link is what makes I2C_SLAVE answer EBUSY for the address; I2C_SLAVE_FORCE does not
        // look for it.
        fs::create_directory_symlink("../../.." / fs::relative(folder / client, sys), bus / client);
    }

    // The node is a plain file of statements that the fake driver parses when a tool opens it. It
    // reads no more than the first 4096 bytes, so a longer description loses its end.
    std::ofstream description(node(adapter.number));
    char bits[24];
    std::snprintf(bits, sizeof bits, "0x%lx", functions(adapter.kind));
    description << "functions " << bits << "\n";
    // Without this line the fake driver puts no limit of the adapter's on reads.
    if (adapter.max_read) {
        description << "max-read " << *adapter.max_read << "\n";
    }
    description << "silence " << adapter.silence << "\n";
    if (!adapter.combined_reads) {
        description << "no-combined-read\n";
    }
    for (const unsigned address : adapter.chips) {
        // The address is read back as hex and the write cycle as decimal, hence the switch to
        // std::dec: left in hex, 5000 µs would be written as 1388. The path is read as a single
        // word, so it must hold no white space.
        description << "chip 0x" << std::hex << address << std::dec << " "
                    << cells(adapter.number, address).string() << " " << adapter.write_cycle.count()
                    << "\n";
    }
    // Copied as they stand; the fake driver passes over a statement it does not know without an
    // error.
    for (const std::string& fault : adapter.faults) {
        description << fault << "\n";
    }
    description.close();
    // The fake's stat keeps these permission bits and changes only the file type, to a character
    // device.
    fs::permissions(node(adapter.number), fs::perms(0660));
}

fs::path FakeI2cBoard::node(unsigned number) const {
    return root() / "dev" / ("i2c-" + std::to_string(number));
}

fs::path FakeI2cBoard::cells(unsigned number, unsigned address) const {
    char name[32];
    // Both numbers are in the name, so chips at the same address on two adapters keep separate
    // cells: adapter 1 at 0x50 has cells-1-50.bin. The file lies beside root, outside the fake
    // tree.
    std::snprintf(name, sizeof name, "cells-%u-%02x.bin", number, address);
    return folder_ / name;
}

ChildSpec FakeI2cBoard::program(const fs::path& path, const std::string& setting) const {
    ChildSpec child;
    child.program = path;
    child.folder = folder();
    // Programs run on one board share the record, which the fake driver appends to;
    // i2c_calls_by_run separates them again by pid.
    child.environment = {
        {"Q7352_PORT", "i2c:" + setting},
        // vlanctl's history of writes, kept in the board's folder.
        {"XDG_STATE_HOME", (folder() / "state").string()},
        // In a sanitizer build the sanitizer's runtime has to come first.
        {"LD_PRELOAD", FAKE_I2C_PRELOAD},
        {"FAKE_I2C_ROOT", root().string()},
        {"FAKE_I2C_LOG", record().string()},
    };
    return child;
}

std::vector<std::vector<I2cCall>> i2c_calls_by_run(const fs::path& record) {
    // A record that does not exist yields no lines and so an empty result, which is also what a
    // run without ioctls leaves.
    std::ifstream in(record);
    std::vector<std::vector<I2cCall>> runs;
    std::map<int, std::size_t> index;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long long time = 0;
        I2cCall call;
        // Follows the order in which the fake driver writes a line. Only the address is hex;
        // without std::dec an errno of 121 would be read as 289. A blank line fails too and
        // throws.
        if (!(fields >> time >> call.pid >> call.call >> std::hex >> call.address >> std::dec >>
              call.detail >> call.error)) {
            throw std::runtime_error("unreadable record line: " + line);
        }
        call.time = std::chrono::nanoseconds(time);
        // runs.size() is the position that a new pid's list is about to take. Pids 40, 41, 40 get
        // positions 0, 1 and 0 again, so the third call joins the first list.
        auto [at, fresh] = index.try_emplace(call.pid, runs.size());
        if (fresh) {
            runs.emplace_back();
        }
        runs[at->second].push_back(std::move(call));
    }
    return runs;
}

} // namespace q7352::testing
