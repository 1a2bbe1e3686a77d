// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/romdump/probe_report.h"

#include "base/message_text.h"
#include "tools/exit_status.h"
#include "tools/probe_status.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace q7352 {

namespace {

std::string addresses(const std::vector<unsigned>& list) {
    std::string text;
    for (std::size_t k = 0; k < list.size(); ++k) {
        text += (k == 0 ? "" : ", ") + hex_address(list[k]);
    }
    return text;
}

std::string byte_pair(const EepromImage& image) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", static_cast<unsigned>(image[0]),
                  static_cast<unsigned>(image[1]));
    return text;
}

std::string lines_line(const LineCheck& lines) {
    if (!lines.sda_held) {
        return _("lines: SDA idles high with both lines released (its pull-up is there); SCL is "
                 "not read back on this cable: a clock held low shows below as no chip answering");
    }
    const unsigned long clocks = lines.clocks;
    if (lines.freed) {
        return filled(_n("lines: SDA was held low (a chip left in the middle of a read); freed "
                         "with %s clock and a stop",
                         "lines: SDA was held low (a chip left in the middle of a read); freed "
                         "with %s clocks and a stop",
                         clocks),
                      clocks);
    }
    return filled(
        _n("lines: SDA stays low after %s clock and a stop: a short to ground, a missing "
           "pull-up or a chip that holds it; check the cable and the switch's power",
           "lines: SDA stays low after %s clocks and a stop: a short to ground, a missing "
           "pull-up or a chip that holds it; check the cable and the switch's power",
           clocks),
        clocks);
}

std::string addresses_line(const ProbeReport& report) {
    const std::string own = hex_address(report.address);
    switch (report.verdict) {
    case ProbeVerdict::NoChip:
        return filled(_("addresses: none of %s to %s answers: check the cable, the switch's power "
                        "and the port"),
                      hex_address(kLowestChipAddress), hex_address(kHighestChipAddress));
    case ProbeVerdict::ChipElsewhere:
        return filled(_n("addresses: %s answers, not %s, the address the tools use: the chip's "
                         "select pins differ (addr= names another address on i2c: and ch341:)",
                         "addresses: %s answer, not %s, the address the tools use: the chip's "
                         "select pins differ (addr= names another address on i2c: and ch341:)",
                         report.answering.size()),
                      addresses(report.answering), own);
    default:
        return filled(_n("addresses: %s answers", "addresses: %s answer", report.answering.size()),
                      addresses(report.answering));
    }
}

std::string reads_line(const ProbeReport& report) {
    if (report.broken_at) {
        return filled(_("reads: a read broke off at cell %s: check the cable and the adapter"),
                      *report.broken_at);
    }
    if (report.first_difference) {
        return filled(_("reads: two full reads differ, first at cell %s: a loose clip or a long "
                        "cable; check the cable"),
                      *report.first_difference);
    }
    return _("reads: two full reads agree");
}

std::string chip_line(const ProbeReport& report) {
    switch (report.verdict) {
    case ProbeVerdict::Configured:
        return _("chip: holds a configuration (55 99)");
    case ProbeVerdict::Blank:
        return _("chip: blank (128 x ff): no configuration; write one from factory.dat");
    default:
        return filled(_("chip: holds no configuration: it begins %s, not 55 99"),
                      byte_pair(report.image));
    }
}

// A JSON string of text, which is UTF-8 already.
std::string quoted_json(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

template <typename Value> std::string optional_json(const std::optional<Value>& value) {
    return value ? std::to_string(*value) : "null";
}

} // namespace

std::string probe_text(const ProbeReport& report) {
    if (!report.error.empty()) {
        return {}; // told on stderr, as a read tells it
    }
    std::string text = filled(_("port: %s opens"), report.setting) + "\n";
    if (report.lines) {
        text += lines_line(*report.lines) + "\n";
    }
    if (report.verdict == ProbeVerdict::LinesHeld) {
        return text;
    }
    text += addresses_line(report) + "\n";
    if (!report.read) {
        return text;
    }
    text += reads_line(report) + "\n";
    if (report.verdict != ProbeVerdict::ReadsDiffer) {
        text += chip_line(report) + "\n";
    }
    return text;
}

std::string probe_json(const ProbeReport& report) {
    const ProbeOutcome& outcome = probe_outcome(report.verdict);
    std::string json =
        "{\"port\": " + quoted_json(report.setting) +
        ", \"opens\": " + (report.error.empty() ? "true" : "false") +
        ", \"error\": " + (report.error.empty() ? "null" : quoted_json(report.error));
    json += ", \"lines\": ";
    if (report.lines) {
        json += std::string("{\"sda_held\": ") + (report.lines->sda_held ? "true" : "false") +
                ", \"clocks\": " + std::to_string(report.lines->clocks) +
                ", \"freed\": " + (report.lines->freed ? "true" : "false") + "}";
    } else {
        json += "null";
    }
    json += ", \"address\": " + quoted_json(hex_address(report.address)) + ", \"answering\": [";
    for (std::size_t k = 0; k < report.answering.size(); ++k) {
        json += (k == 0 ? "" : ", ") + quoted_json(hex_address(report.answering[k]));
    }
    json += "], \"reads_agree\": ";
    json += !report.read ? "null" : report.broken_at || report.first_difference ? "false" : "true";
    json += ", \"broken_at\": " + optional_json(report.broken_at) +
            ", \"first_difference\": " + optional_json(report.first_difference);
    json += ", \"verdict\": " + quoted_json(outcome.name) +
            ", \"status\": " + std::to_string(outcome.status) + "}\n";
    return json;
}

int run_probe(int argc, char** argv) {
    const bool json = argc == 3 && std::string_view(argv[2]) == kJsonOption;
    if (argc > 3 || (argc == 3 && !json)) {
        tell("romdump", _("--probe takes --json alone after it; usage: romdump "
                          "--probe [--json]"));
        return kBadUsage;
    }
    const ProbeReport report = probe_port_from_environment();
    std::fputs((json ? probe_json(report) : probe_text(report)).c_str(), stdout);
    if (!report.error.empty()) {
        tell("romdump", report.error);
    }
    return probe_outcome(report.verdict).status;
}

} // namespace q7352
