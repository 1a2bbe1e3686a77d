// SPDX-License-Identifier: GPL-2.0-or-later
// The EEPROM's transactions on the bit-banged link: the PC clocks every bit itself through
// the port's registers, so each transaction is a fixed row of link primitives.
#include "link/chip_address.h"
#include "link/eeprom_bus.h"
#include "link/link.h"

#include <algorithm>

namespace q7352 {

namespace {

// Device type 1010, chip select 000, then write (0) or read (1).
constexpr std::uint8_t kWriteAddress = 0xA0;
constexpr std::uint8_t kReadAddress = 0xA1;

class BitbangBus final : public EepromBus {
public:
    explicit BitbangBus(std::unique_ptr<Port> port) : port_(std::move(port)), link_(*port_) {}

    // The wire tells no failure: a chip that stops answering reads as the released line.
    // A port that broke does: the read breaks off at the first cell it touched.
    CellsRead read_from_start() override {
        // Set the address counter to cell 0, then read from there without a stop between.
        link_.busstart();
        link_.sendbyte(kWriteAddress, SendForm::Fixed);
        link_.ackclock();
        link_.sendbyte(0x00, SendForm::Fixed);
        link_.ackclock();
        link_.busrestart();
        link_.sendbyte(kReadAddress, SendForm::Fixed);
        link_.ackclock();

        // One byte more than the chip holds is clocked in and acknowledged, then dropped.
        EepromImage image{};
        image.fill(0xFF);
        for (std::size_t k = 0; k <= image.size(); ++k) {
            const std::uint8_t byte = link_.recvbyte();
            link_.masterack();
            if (port_->broken()) {
                return {image, std::min(k, image.size() - 1)};
            }
            if (k < image.size()) {
                image[k] = byte;
            }
        }
        link_.busstop();
        return {image, std::nullopt};
    }

    bool write_byte(std::uint8_t cell, std::uint8_t value) override {
        if (!polled(kWriteAddress)) {
            // The last start stays without its stop until release(), so that the tool
            // has told of the silent chip before the bus goes quiet.
            unstopped_ = true;
            return false;
        }
        link_.sendbyte(cell, SendForm::Shifted);
        link_.ackclock();
        link_.sendbyte(value, SendForm::Shifted);
        link_.ackclock();
        link_.busstop();
        link_.writewait();
        return !port_->broken();
    }

    bool answers(unsigned address) override {
        const bool acknowledged = polled(static_cast<std::uint8_t>(address << 1));
        link_.busstop();
        return acknowledged;
    }

    unsigned address() const override { return kDefaultChipAddress; }

    void release() override {
        if (unstopped_) {
            link_.busstop();
            unstopped_ = false;
        }
        link_.busidle();
    }

private:
    // Starts and sends the control byte until the chip acknowledges it: a chip still storing
    // a byte does not. False once kAckPollBound of bus time passed without an acknowledge,
    // the last start left without its stop.
    bool polled(std::uint8_t control) {
        // Only an attempt begun after the bound counts against it: a tool held up by the
        // system in mid-attempt must not take the chip for silent.
        const auto polling_since = port_->elapsed();
        for (;;) {
            const auto attempt_began = port_->elapsed();
            link_.busstart();
            link_.sendbyte(control, SendForm::Fixed);
            if (link_.ackpoll() && !port_->broken()) {
                return true;
            }
            // A port that broke is a chip that will never answer.
            if (port_->broken() || attempt_began - polling_since >= kAckPollBound) {
                return false;
            }
        }
    }

    std::unique_ptr<Port> port_;
    Link link_;
    bool unstopped_ = false; // a write gave up polling after its start
};

} // namespace

OpenedBus bitbang_bus(OpenedPort opened) {
    if (!opened.port) {
        return {nullptr, std::move(opened.error), opened.busy};
    }
    return {std::make_unique<BitbangBus>(std::move(opened.port)), {}, false};
}

} // namespace q7352
