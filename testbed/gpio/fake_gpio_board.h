// SPDX-License-Identifier: GPL-2.0-or-later
// A scratch folder with a fake GPIO board in it: the stand-ins for /dev/gpiochipN, the cells
// of the EEPROM on the cable and the record of the lines, and the tools run against it with
// the fake GPIO character device preloaded.
#pragma once

#include "testbed/child_process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace q7352::testing {

// Which offsets of gpiochip0 the cable's three wires are on.
struct Wiring {
    unsigned scl;
    unsigned sda;
    unsigned sdain;
};
inline constexpr Wiring kThreeLines{17, 27, 22};
inline constexpr Wiring kOneSdaLine{17, 27, 27}; // straight onto the EEPROM's SDA pin

// A line held by a driver on gpiochip0, and the name the kernel gives the holder.
inline constexpr unsigned kHeldLine = 4;
inline constexpr char kHolder[] = "spi0 CS1";

class FakeGpioBoard {
public:
    // gpiochip0 labelled "fake-header": 32 lines named GPIO0 to GPIO31, kHeldLine held by
    // kHolder, the cable wired as given; gpiochip1 labelled "fake-expander": 8 lines
    // without names.
    explicit FakeGpioBoard(Wiring wiring = kThreeLines);

    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path dev() const { return folder_ / "dev"; }
    // The stand-in for /dev/gpiochipN.
    std::filesystem::path chip(unsigned number) const;
    std::filesystem::path cells() const { return folder_ / "cells.bin"; }
    std::filesystem::path record() const { return folder_ / "lines.log"; }

    // A program run in the folder with Q7352_PORT=gpio:<setting> and the fake device.
    ChildSpec program(const std::filesystem::path& path, const std::string& setting) const;

private:
    ScratchFolder folder_;
};

// The setting for the board's cable: "CHIP,scl=...,sda=...,sdain=..." with offsets.
std::string gpio_setting(const std::string& chip, Wiring wiring);

// One event of the fake device's record.
struct LineEvent {
    std::chrono::nanoseconds time; // CLOCK_MONOTONIC
    int pid;
    std::string name; // open, request, initial, set, get, release, close
    unsigned offset;
    unsigned long long value;
    std::string text;
};

// The events of each process, in the order in which the processes first appear.
std::vector<std::vector<LineEvent>> line_events_by_run(const std::filesystem::path& record);

// How long one line stayed at each level: from one change to the next.
struct LinePhase {
    bool high;
    std::chrono::nanoseconds length;
};
std::vector<LinePhase> line_phases(const std::vector<LineEvent>& events, unsigned offset);

} // namespace q7352::testing
