// SPDX-License-Identifier: GPL-2.0-or-later
// romburn: writes "97.dat" from the current folder into the switch's EEPROM, one
// byte-write transaction a cell, cells 0 to 127 in turn, or only the cells that --cells=LIST
// names.
#include "base/language.h"
#include "base/message_text.h"
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/eeprom_bus.h"
#include "tools/arguments.h"
#include "tools/cell_list.h"
#include "tools/exit_status.h"
#include "tools/table.h"
#include "tools/transfer_protocol.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace q7352;

const char* const kUsage = "[--help | --version | --cells=LIST]";
const char* const kHelp =
    N_("Writes 97.dat from the current folder into the q7352s switch's EEPROM, cells 0 to 127\n"
       "in turn (a shorter file ends in ff), and prints the bytes as a table.\n"
       "--cells=LIST writes only the cells LIST names (decimal, 0 to 127, and ranges, in rising\n"
       "order: 2,13-14), leaving the others as they are.\n"
       "The port: Q7352_PORT, else the one remembered with 'q7352 port SETTING' (vlanctl\n"
       "port), else ppdev:/dev/parport0. The exit statuses and more: man romburn.\n");

// Fills cells with the cells to write: all 128 without arguments, else those that
// --cells=LIST names. Any other command line is answered or refused here, and the status to
// end with comes back.
std::optional<int> cells_to_write(int argc, char** argv, std::vector<std::size_t>& cells) {
    cells = every_cell();
    const std::string_view word = argc >= 2 ? argv[1] : "";
    const std::string usage_line = std::string("romburn ") + kUsage;
    if (word == "--cells") {
        tell("romburn",
             filled(_("--cells takes its list after '=', as in --cells=13-14; usage: %s"),
                    usage_line));
        return kBadUsage;
    }
    if (argc != 2 || !word.starts_with(kCellsOption)) {
        return answer_arguments(argc, argv, "romburn", kHelp, kUsage);
    }
    const std::string_view text = word.substr(kCellsOption.size());
    CellList list = parse_cell_list(text);
    if (!list.error.empty()) {
        tell("romburn", filled(_("bad cell list %s: %s; usage: %s"), q7352::quoted(text),
                               list.error, usage_line));
        return kBadUsage;
    }
    cells = std::move(list.cells);
    return std::nullopt;
}

int main(int argc, char** argv) {
    speak(chosen_language(std::nullopt));
    std::vector<std::size_t> cells;
    if (const std::optional<int> answered = cells_to_write(argc, argv, cells)) {
        return *answered;
    }
    // Missing bytes of a short file read as the end-of-file value cut to 8 bits.
    EepromImage image;
    image.fill(0xFF);
    const ReadResult read = read_image_file(kWriterImageFile, image);
    if (read.error && read.count == 0) {
        std::fputs("file open failed. \n", stdout);
        return kNoImageFile;
    }

    // The file comes first: without one the bus is never claimed, and claiming a
    // parallel port already sets its control lines.
    OpenedBus opened = open_bus_from_environment();
    if (!opened.bus) {
        tell("romburn", opened.error);
        return opened.busy ? kPortInUse : kPortUnavailable;
    }
    EepromBus& bus = *opened.bus;

    std::fputs(kTableHeader, stdout);
    for (const std::size_t k : cells) {
        std::printf("%3zx %3x ", k, static_cast<unsigned>(image[k]));
    }

    for (const std::size_t cell : cells) {
        if (!bus.write_byte(static_cast<std::uint8_t>(cell), image[cell])) {
            std::fflush(stdout);
            char address[8];
            std::snprintf(address, sizeof address, "0x%zx", cell);
            tell("romburn", filled(_("the EEPROM did not acknowledge cell %s (%s) within %s ms"),
                                   cell, address, kAckPollBound.count()));
            bus.release();
            return kNoAcknowledge;
        }
    }

    bus.release();
    return kAllCellsWritten;
}
