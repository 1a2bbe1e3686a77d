// Port accesses report no errors to the link: a failed access reads as a released line. An
// adapter's failed transfer breaks a read off, and to a write it is a silent chip. Either
// way the operator hears of the first failure of a port, once.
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

    // "port PORT: WHAT failed: " and errno's text on stderr, the first time only.
    void report(const char* what) {
        if (!reported_) {
            std::fprintf(stderr, "port %s: %s failed: %s\n", port_.c_str(), what,
                         std::strerror(errno));
            reported_ = true;
        }
    }

private:
    std::string port_;
    bool reported_ = false;
};

} // namespace q7352
