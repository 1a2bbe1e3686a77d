// SPDX-License-Identifier: GPL-2.0-or-later
// How a command ends: its exit status, and for every end but success the one line that
// says what went wrong and what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace q7352::cli {

enum ExitStatus : int {
    kDone = 0,
    kFileDiffers = 1,     // diff: the switch holds something else than the file
    kBadCommandLine = 2,  // nothing was read or written
    kNoAnswer = 3,        // the switch did not answer: no signature, or no acknowledge
    kCheckDiffers = 4,    // written, but the read-back differs
    kUnusable = 5,        // the port, a tool or allowio can't be used
    kBadFile = 6,         // a file can't be read, holds no image, or can't be written
    kNoConfiguration = 7, // the switch answered, but its EEPROM holds no 55 99: blank
    kNoHistory = 8,       // the history can't be written: nothing written
    kInterrupted = 130,   // a signal asked the command to end
};

// Thrown to end a command; main prints the message on stderr and exits with the status.
class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

} // namespace q7352::cli
