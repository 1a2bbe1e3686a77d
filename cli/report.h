// SPDX-License-Identifier: GPL-2.0-or-later
// What the commands print: an image as the window would show it, in text or JSON, what a
// set changes, and how the switch differs from a file.
#pragma once

#include "image/eeprom_image.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

namespace q7352::cli {

// The signature, the flag and the matrix, one row a port: its VLAN's members as boxes and
// as a list, and under the rows the groups the matrix is made of, if it is; with bytes, the
// shown bytes 0 to 53 as i2cdump prints them. bytes is the image or, from a short file, its
// start, and begins with the signature.
std::string show_text(std::span<const std::uint8_t> bytes, bool with_bytes);

// Every byte as read, as i2cdump prints them, under a line that says
// whether they begin with the signature: without it they are no configuration.
std::string raw_text(std::span<const std::uint8_t> bytes);

// {"signature": ["55","99"], "signature_ok": true, "unicast": false,
//  "rows": {"PORT_1": [1, 2, ...], ...}, "groups": [[1, 2, 3, 4], ...] or null,
//  "bytes": ["55", "99", ...]}: every byte given,
// each as two upper-case hex digits.
std::string show_json(std::span<const std::uint8_t> bytes);

// Row by row, before -> after, for the rows and the flag whose bytes change; then every
// other byte that changes. Empty when nothing does.
std::string changes(const EepromImage& before, const EepromImage& after);

// {"rows": {"PORT_n": {"before": [ports], "after": [ports]}, ...}, "unicast": {"before":
// bool, "after": bool} or null, "cells": [{"cell": n, "before": "XX", "after": "XX"}, ...]}:
// what changes, as changes() tells it.
nlohmann::ordered_json changes_json(const EepromImage& before, const EepromImage& after);

// What a command that writes did, for --json: the fields given first, then {"written",
// "dry_run", "cells_written", "checked", "changes"}; written, how many cells a write stored,
// none when nothing was written.
nlohmann::ordered_json write_json(nlohmann::ordered_json given, const EepromImage& before,
                                  const EepromImage& after, std::optional<std::size_t> written,
                                  bool dry_run);

// The one line of a command's JSON on stdout.
void print_json(const nlohmann::ordered_json& object);

// {"cells": [{"cell": n, "switch": "XX", "file": "XX"}, ...], "rows": {"PORT_n":
// {"switch": [ports], "file": [ports]}}, "unicast": {"switch": bool, "file": bool} or null}.
nlohmann::ordered_json differences_json(const EepromImage& switch_image,
                                        std::span<const std::uint8_t> file);

// Every cell where the switch and the file differ, then the rows and the flag that differ
// in words. Only the file's bytes are compared. Empty when they agree.
std::string differences(const EepromImage& switch_image, std::span<const std::uint8_t> file);

} // namespace q7352::cli
