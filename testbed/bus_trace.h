// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated switch's VCD trace of one run, decoded by sigrok's I²C decoder: the
// conditions, acknowledges and bytes as the bus carried them, and the byte writes that
// remain once the polls that a storing chip left unanswered are taken out.
#pragma once

#include "testbed/child_process.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace q7352::testing {

inline std::string hex_byte(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// The decoder's events, one a line, "Start" to "Stop"; status is sigrok-cli's.
struct DecodedTrace {
    int status = -1;
    std::string err;
    std::vector<std::string> events;
};

inline DecodedTrace decode_trace(const std::filesystem::path& sigrok,
                                 const std::filesystem::path& vcd,
                                 const std::filesystem::path& folder) {
    const ChildResult run = run_child(
        // Idle stretches (the write cycles) are squeezed; every edge keeps its place.
        {sigrok,
         {"-I", "vcd:compress=1000", "-i", vcd.string(), "-P", "i2c:scl=SCL:sda=SDA", "-A",
          "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:"
          "data-write"},
         folder,
         {{"Q7352_PORT", std::nullopt}},
         {}});
    DecodedTrace decoded{run.status, run.err, {}};
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "i2c-1: ";
        if (line.rfind(prefix, 0) == 0) {
            line.erase(0, prefix.size());
        }
        // The decoder names the direction on a line of its own; the address lines say it.
        if (line != "Write" && line != "Read") {
            decoded.events.push_back(line);
        }
    }
    return decoded;
}

// A writer's run without the polls that the chip left unanswered while it stored the cell
// before: what remains is the byte writes, and polls[k] counts the unanswered polls before
// the k-th of them.
struct ByteWrites {
    std::vector<std::string> events;
    std::vector<std::size_t> polls;
};

inline ByteWrites byte_writes(const std::vector<std::string>& events) {
    ByteWrites writes;
    std::size_t unanswered = 0;
    for (const std::string& event : events) {
        if (event == "NACK" && !writes.events.empty() &&
            writes.events.back() == "Address write: 50") {
            writes.events.pop_back();
            ++unanswered;
        } else if (event == "Start repeat" && unanswered > 0 && writes.events.back() == "Start") {
            continue;
        } else {
            writes.events.push_back(event);
            if (event == "Stop") {
                writes.polls.push_back(unanswered);
                unanswered = 0;
            }
        }
    }
    return writes;
}

// The events of one acknowledged byte write of byte into cell.
inline std::vector<std::string> byte_write(std::size_t cell, std::uint8_t byte) {
    return {"Start", "Address write: 50",
            "ACK",   "Data write: " + hex_byte(static_cast<std::uint8_t>(cell)),
            "ACK",   "Data write: " + hex_byte(byte),
            "ACK",   "Stop"};
}

// The events of romdump's one read: word address 0, a repeated start, then every cell and
// cell 0 once more, each acknowledged by the reader, and the stop.
inline std::vector<std::string> sequential_read(const std::vector<std::uint8_t>& cells) {
    std::vector<std::string> events = {
        "Start",        "Address write: 50", "ACK", "Data write: 00", "ACK",
        "Start repeat", "Address read: 50",  "ACK"};
    for (std::size_t k = 0; k <= cells.size(); ++k) {
        events.push_back("Data read: " + hex_byte(cells[k % cells.size()]));
        events.push_back("ACK");
    }
    events.push_back("Stop");
    return events;
}

} // namespace q7352::testing
