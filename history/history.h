// SPDX-License-Identifier: GPL-2.0-or-later
// The images that the switch held before each write, kept so that none is ever lost: one
// 128-byte image file per write, named by its UTC time and a short hash, and one index that
// only grows, a line per write. The window and vlanctl store the image before the first
// byte of a write goes to the switch; `q7352 undo` and `q7352 history` read it back.
#pragma once

#include "image/eeprom_image.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace q7352 {

// $XDG_STATE_HOME/q7352/history (an absolute XDG_STATE_HOME only), else
// ~/.local/state/q7352/history: the state that the XDG rules call actions history.
std::filesystem::path history_folder();

// Who wrote: the window's set, a vlanctl set or load, or an undo (or restore) of an entry.
enum class HistoryWriter { Window, Vlanctl, Undo };

// What the image stored before the write was: a configuration, or an image without the
// signature (a blank chip, say). Only a configuration is offered back without being forced.
enum class BeforeImage { Configured, Unsigned };

struct HistoryEntry {
    std::string time; // UTC, 20270102T181530Z
    HistoryWriter writer = HistoryWriter::Vlanctl;
    std::string port;   // the setting that was written
    std::string before; // the short hash of the image replaced
    std::string after;  // the short hash of the image written
    BeforeImage kind = BeforeImage::Configured;
    std::vector<std::string> changed; // PORT_n, unicast, byte n, as diff words them
    std::string file;                 // the image file in the history folder
};

const char* writer_name(HistoryWriter writer);

// The short hash that names an image: eight hexadecimal digits of its FNV-1a hash.
std::string image_hash(const EepromImage& image);

// The parts of the image that differ between before and after, rows first.
std::vector<std::string> changed_parts(const EepromImage& before, const EepromImage& after);

// The newest entries kept as files; the first entry of every port is kept besides.
inline constexpr std::size_t kKeptEntries = 100;

class History {
public:
    explicit History(std::filesystem::path folder = history_folder());

    const std::filesystem::path& folder() const { return folder_; }

    // Stores before, synced, and appends its line to the index, both under the history's
    // own lock, so that two writers at once each leave their entry. An image equal to the
    // newest entry's is not stored twice. Returns why it could not, one line; empty when
    // stored.
    std::string record(HistoryWriter writer, const std::string& port, const EepromImage& before,
                       BeforeImage kind, const EepromImage& after);

    // Every entry of the index, oldest first; a line that cannot be taken is passed over.
    std::vector<HistoryEntry> entries() const;

    // The image of an entry; none when its file is gone (dropped by the bound) or damaged.
    std::optional<EepromImage> image(const HistoryEntry& entry) const;

private:
    std::filesystem::path folder_;
};

} // namespace q7352
