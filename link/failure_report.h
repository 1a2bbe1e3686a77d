// SPDX-License-Identifier: GPL-2.0-or-later
// A failed port access reads as a released line, and the port tells the link that it
// broke (link/port.h); an adapter's failed transfer breaks a read off, and to a write it is
// a silent chip. Either way the operator hears of the first failure of a port, once.
#pragma once

#include "base/message_text.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

namespace q7352 {

// The access that failed.
enum class Access { Read, Write, Probe };

class FirstFailureReport {
public:
    // port as the tools name it to the user: "ppdev:/dev/parport0", "i2c:1".
    explicit FirstFailureReport(std::string port) : port_(std::move(port)) {}

    // "port PORT: read failed: " and the reason on stderr, the first time only.
    void report(Access what, const std::string& reason) {
        static constexpr std::array kFailed = {N_("port %s: read failed: %s\n"),
                                               N_("port %s: write failed: %s\n"),
                                               N_("port %s: probe failed: %s\n")};
        if (!reported_) {
            const std::string line =
                filled(_(kFailed[static_cast<std::size_t>(what)]), port_, reason);
            std::fputs(line.c_str(), stderr);
            reported_ = true;
        }
    }

    // The reason is errno's text, by default errno as it stands.
    void report(Access what, int error = errno) { report(what, errno_text(error)); }

    // Whether a failure has been reported.
    bool reported() const { return reported_; }

private:
    std::string port_;
    bool reported_ = false;
};

} // namespace q7352
