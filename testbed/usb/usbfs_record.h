// SPDX-License-Identifier: GPL-2.0-or-later
// The record of testbed/usb/usbfs_record.cpp, preloaded into a tool: the bulk transfers that
// it submitted through usbfs, a line each, "<ns> out|in <length>", its CLOCK_MONOTONIC time
// of submission, its direction and the bytes it moves or asks for.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace q7352::testing {

struct BulkTransfer {
    std::chrono::nanoseconds submitted;
    bool in;
    unsigned length;
};

// The transfers recorded in the file, in the order of their submission.
inline std::vector<BulkTransfer> bulk_transfers(const std::filesystem::path& record) {
    std::ifstream in(record);
    std::vector<BulkTransfer> transfers;
    long long time = 0;
    std::string direction;
    unsigned length = 0;
    while (in >> time >> direction >> length) {
        transfers.push_back({std::chrono::nanoseconds(time), direction == "in", length});
    }
    return transfers;
}

} // namespace q7352::testing
