// SPDX-License-Identifier: GPL-2.0-or-later
// A failed port access reads as a released line, and the port tells the link that it
// broke (link/port.h); an adapter's failed transfer breaks a read off, and to a write it is
// a silent chip. Either way the operator hears of the first failure of a port, once.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace q7352 {

class FirstFailureReport {
public:
    // port as the tools name it to the user: "ppdev:/dev/parport0", "i2c:1".
    explicit FirstFailureReport(std::string port) : port_(std::move(port)) {}

    // "port PORT: WHAT failed: " and the reason on stderr, the first time only.
    void report(const char* what, const std::string& reason) {
        if (!reported_) {
            std::fprintf(stderr, "port %s: %s failed: %s\n", port_.c_str(), what, reason.c_str());
            reported_ = true;
        }
    }

    // The reason is errno's text, by default errno as it stands.
    void report(const char* what, int error = errno) { report(what, std::strerror(error)); }

    // Whether a failure has been reported.
    bool reported() const { return reported_; }

private:
    std::string port_;
    bool reported_ = false;
};

} // namespace q7352
