// SPDX-License-Identifier: GPL-2.0-or-later
// Built into copies of romdump and romburn in place of the bus's own opener: the bit-banged
// link on the GPIO port that Q7352_PORT names, with every register access the tool makes
// recorded around it, so a test sees both what the tool asked of the registers and what the
// lines did.
//
// Environment: PORT_RECORD, the file the accesses are written to when the port is closed,
// one a line: "<ns before> <ns after> write|read <address> <value>".
#include "link/delay_floor.h"
#include "link/eeprom_bus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace q7352 {

namespace {

class TimedAccessPort final : public Port {
public:
    explicit TimedAccessPort(std::unique_ptr<Port> port) : port_(std::move(port)) {}

    ~TimedAccessPort() override {
        port_.reset();
        if (const char* path = std::getenv("PORT_RECORD")) {
            if (std::FILE* file = std::fopen(path, "w")) {
                std::fputs(text_.c_str(), file);
                std::fclose(file);
            }
        }
    }

    void portwrite(std::uint16_t address, std::uint8_t value) override {
        const auto before = monotonic_time();
        port_->portwrite(address, value);
        add(before, "write", address, value);
    }

    std::uint8_t portread(std::uint16_t address) override {
        const auto before = monotonic_time();
        const std::uint8_t value = port_->portread(address);
        add(before, "read", address, value);
        return value;
    }

    void countstep() override { port_->countstep(); }

    std::chrono::nanoseconds elapsed() const override { return port_->elapsed(); }

private:
    void add(std::chrono::nanoseconds before, const char* access, unsigned address,
             unsigned value) {
        char line[96];
        std::snprintf(line, sizeof line, "%lld %lld %s %u %u\n",
                      static_cast<long long>(before.count()),
                      static_cast<long long>(monotonic_time().count()), access, address, value);
        text_ += line;
    }

    std::unique_ptr<Port> port_;
    std::string text_;
};

} // namespace

OpenedBus open_bus_from_environment() {
    const std::string setting = std::getenv("Q7352_PORT") ? std::getenv("Q7352_PORT") : "";
    if (!setting.starts_with("gpio:")) {
        return {nullptr, "the recording tools take gpio: ports only"};
    }
    OpenedPort opened = open_gpio_port(std::string_view(setting).substr(5));
    if (opened.port) {
        opened.port = std::make_unique<TimedAccessPort>(std::move(opened.port));
    }
    return bitbang_bus(std::move(opened));
}

} // namespace q7352
