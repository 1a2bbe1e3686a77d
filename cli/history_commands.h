// SPDX-License-Identifier: GPL-2.0-or-later
// The history of writes from the terminal: every write keeps the image it replaced first,
// `history` lists and shows the entries, `undo` and `history restore N` write one back.
#pragma once

#include "cli/switch_tools.h"
#include "history/history.h"
#include "image/eeprom_image.h"

#include <cstddef>
#include <string>

namespace q7352::cli {

// How a command that writes treats the history.
struct HistoryUse {
    bool keep = true; // false: --no-history, the write goes on without an entry
    HistoryWriter writer = HistoryWriter::Vlanctl;
};

// Which cells a write stores: those whose byte differs from the image read before it in
// the same command, under its lock, or all 128 (--all-cells). The check compares all 128
// either way.
enum class CellsWritten { Changed, All };

// Keeps before, what the switch held as read on the tools' port, then writes after and checks it.
// Returns how many cells were written. Throws a Failure with kNoHistory, writing nothing,
// when the history can't be written.
std::size_t write_keeping_before(SwitchTools& tools, const ReadOutcome& before,
                                 const EepromImage& after, const HistoryUse& use,
                                 CellsWritten cells);

// history: the entries, newest first and numbered from 1, with their time, writer, port and
// what changed.
int list_history(bool json);
// history show N: the image entry N replaced, as show prints it.
int show_history(const std::string& number, bool json, bool raw);
// undo (number empty: the last write on the tools' port) or history restore N: reads the switch, keeps
// it, and writes back the image the entry replaced. An image without the signature is
// written only when forced.
int restore_history(SwitchTools& tools, const std::string& number, bool force,
                    const HistoryUse& use, int tries);

} // namespace q7352::cli
