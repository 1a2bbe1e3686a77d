// SPDX-License-Identifier: GPL-2.0-or-later
// A CH341A stand-in for the guest's programs: testbed/guest/ch341_gadget on one of
// dummy_hcd's device controllers, from its start until finish(), with the packets that it
// recorded and the faults that it is told to put in. A program that includes this is given the
// gadget's path as CH341_GADGET_PROGRAM.
#pragma once

#include "testbed/child_process.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace q7352::testing {

// One packet of the gadget's record.
struct Packet {
    long long time;     // its arrival, CLOCK_MONOTONIC ns
    std::string speed;  // the bus speed in kHz that the stream had set, "-" before it set one
    std::string out;    // the packet, hex
    std::string answer; // what it read, hex, "-" for nothing
};

class Ch341Stand {
public:
    // The gadget on dummy_udc.N, its cells and record in folder, its chip storing a byte in
    // write_cycle_ms (the chip model's own time unless given). place() is empty when it did
    // not come up.
    Ch341Stand(unsigned udc, const std::filesystem::path& folder,
               std::optional<unsigned> write_cycle_ms = {})
        : cells_(folder / ("cells-" + std::to_string(udc) + ".bin")),
          record_(folder / ("record-" + std::to_string(udc) + ".log")),
          faults_(folder / ("faults-" + std::to_string(udc))) {
        ChildSpec child;
        child.program = CH341_GADGET_PROGRAM;
        child.arguments = {std::to_string(udc), cells_.string(), record_.string(),
                           faults_.string()};
        if (write_cycle_ms) {
            child.arguments.push_back(std::to_string(*write_cycle_ms));
        }
        child.folder = folder;
        gadget_ = std::make_unique<RunningChild>(child);
        std::istringstream ready(gadget_->read_line());
        std::string word;
        if (ready >> word >> place_ >> numbers_ && word != "ready") {
            place_.clear();
        }
    }

    // Where the host found it, as /sys/bus/usb/devices names it: "3-1".
    const std::string& place() const { return place_; }
    // BUS:DEVICE as sysfs gives them, "3:2", and as lsusb prints them, "003:002".
    const std::string& numbers() const { return numbers_; }
    std::string padded_numbers() const {
        unsigned bus = 0;
        unsigned device = 0;
        std::sscanf(numbers_.c_str(), "%u:%u", &bus, &device);
        char text[16];
        std::snprintf(text, sizeof text, "%03u:%03u", bus, device);
        return text;
    }
    // Its usbfs node, /dev/bus/usb/BBB/DDD.
    std::string node() const { return "/dev/bus/usb/" + padded_numbers().replace(3, 1, "/"); }
    const std::filesystem::path& cells() const { return cells_; }

    // The packets recorded since the last call.
    std::vector<Packet> packets() {
        std::ifstream in(record_);
        std::vector<Packet> found;
        std::size_t line_number = 0;
        for (std::string line; std::getline(in, line); ++line_number) {
            Packet packet;
            if (line_number >= seen_ && std::istringstream(line) >> packet.time >> packet.speed >>
                                            packet.out >> packet.answer) {
                found.push_back(packet);
            }
        }
        seen_ = line_number;
        return found;
    }

    // A fault for the packets to come, as ch341_gadget takes them: "late N", "dropped N",
    // "doubled N" or "short N" for the answer of the Nth packet from now (1: the next one),
    // "refusing" for a chip that takes no more data bytes. Given while no program talks to the
    // gadget.
    void put_in(const std::string& fault) {
        std::ofstream(faults_, std::ios::app) << fault << "\n";
    }

    // Ends the gadget: status 0 and nothing on stderr when every packet kept the stream's
    // rules.
    ChildResult finish() { return gadget_->finish(); }

private:
    std::filesystem::path cells_;
    std::filesystem::path record_;
    std::filesystem::path faults_;
    std::unique_ptr<RunningChild> gadget_;
    std::string place_;
    std::string numbers_;
    std::size_t seen_ = 0;
};

} // namespace q7352::testing
