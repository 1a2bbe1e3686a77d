// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/probe.h"

#include "link/eeprom_bus.h"
#include "link/link.h"
#include "link/port_kinds.h"
#include "link/remembered_port.h"

#include <algorithm>

namespace q7352 {

namespace {

bool sda_high(Port& port) {
    return (port.portread(kStatusRegister) & kSdaInBit) != 0;
}

// Both lines released, SDA read. One held low is clocked until it goes high, nine clocks
// at most, with SDA released; a stop ends whatever the chip took the clocks for.
LineCheck check_lines(Port& port) {
    Link link(port);
    link.busidle();
    LineCheck check;
    check.sda_held = !sda_high(port);
    if (check.sda_held) {
        while (check.clocks < kFreeingClocks && !sda_high(port)) {
            link.ackclock();
            ++check.clocks;
        }
        link.busstop();
        link.busidle();
        check.freed = sda_high(port);
    }
    return check;
}

// The bus of the setting, with the lines checked first where the PC clocks them.
OpenedBus opened_bus(std::string_view setting, ProbeReport& report) {
    const PortKind* kind = kind_of(setting);
    if (kind != nullptr && kind->open_bus != nullptr) {
        return open_bus(setting);
    }
    OpenedPort port = open_port(setting);
    if (port.port) {
        report.lines = check_lines(*port.port);
    }
    return bitbang_bus(std::move(port));
}

ProbeVerdict contents(const EepromImage& image) {
    if (goodread(image)) {
        return ProbeVerdict::Configured;
    }
    const bool blank =
        std::all_of(image.begin(), image.end(), [](std::uint8_t byte) { return byte == 0xFF; });
    return blank ? ProbeVerdict::Blank : ProbeVerdict::Unconfigured;
}

ProbeVerdict probe_bus(EepromBus& bus, ProbeReport& report) {
    if (report.lines && report.lines->sda_held && !report.lines->freed) {
        return ProbeVerdict::LinesHeld; // every address would read as acknowledged
    }
    report.address = bus.address();
    for (unsigned address = kLowestChipAddress; address <= kHighestChipAddress; ++address) {
        if (bus.answers(address)) {
            report.answering.push_back(address);
        }
    }
    if (std::find(report.answering.begin(), report.answering.end(), report.address) ==
        report.answering.end()) {
        return report.answering.empty() ? ProbeVerdict::NoChip : ProbeVerdict::ChipElsewhere;
    }
    const CellsRead first = bus.read_from_start();
    const CellsRead second = bus.read_from_start();
    report.read = true;
    report.image = first.image;
    report.broken_at = first.broken_at ? first.broken_at : second.broken_at;
    if (report.broken_at) {
        return ProbeVerdict::ReadsDiffer;
    }
    if (const std::vector<std::size_t> cells = differingcells(first.image, second.image);
        !cells.empty()) {
        report.first_difference = cells.front();
        return ProbeVerdict::ReadsDiffer;
    }
    return contents(first.image);
}

} // namespace

ProbeReport probe_port(std::string_view setting) {
    ProbeReport report;
    report.setting = effective_port_setting(setting);
    OpenedBus opened = opened_bus(report.setting, report);
    if (!opened.bus) {
        report.error = opened.error;
        report.verdict = opened.busy ? ProbeVerdict::PortInUse : ProbeVerdict::PortUnavailable;
        return report;
    }
    report.verdict = probe_bus(*opened.bus, report);
    opened.bus->release();
    return report;
}

ProbeReport probe_port_from_environment() {
    const ChosenPort chosen = chosen_port();
    if (!chosen.error.empty()) {
        ProbeReport report;
        report.error = chosen.error;
        return report;
    }
    return probe_port(chosen.setting);
}

} // namespace q7352
