// SPDX-License-Identifier: GPL-2.0-or-later
// romdump: reads all 128 EEPROM cells of the switch, prints them and stores them in
// "temp.dat" in the current folder.
#include "base/language.h"
#include "base/message_text.h"
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/eeprom_bus.h"
#include "tools/arguments.h"
#include "tools/exit_status.h"
#include "tools/probe_status.h"
#include "tools/romdump/probe_report.h"
#include "tools/table.h"
#include "tools/transfer_protocol.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

using namespace q7352;

const char* const kHelp =
    N_("Reads all 128 cells of the q7352s switch's EEPROM, prints them as a table and stores\n"
       "them in temp.dat in the current folder; a chip that does not answer reads as ff.\n"
       "The port: Q7352_PORT, else the one remembered with 'q7352 port SETTING' (vlanctl\n"
       "port), else ppdev:/dev/parport0. romdump --probe [--json] checks the cable and writes\n"
       "no file. The exit statuses and more: man romdump.\n");

int main(int argc, char** argv) {
    speak(chosen_language(std::nullopt));
    if (argc >= 2 && std::string_view(argv[1]) == kProbeOption) {
        return run_probe(argc, argv);
    }
    if (const std::optional<int> answered = answer_arguments(argc, argv, "romdump", kHelp)) {
        return *answered;
    }
    OpenedBus opened = open_bus_from_environment();
    if (!opened.bus) {
        tell("romdump", opened.error);
        return opened.busy ? kPortInUse : kPortUnavailable;
    }
    EepromBus& bus = *opened.bus;

    const CellsRead read = bus.read_from_start();
    const EepromImage& image = read.image;

    // A read that broke off is no image of the switch: no table, and zeros in temp.dat, so
    // that no earlier read's file is taken for this one's.
    if (read.broken_at) {
        const std::error_code error = write_image_file(kReaderImageFile, EepromImage{}).error;
        tell("romdump",
             error ? filled(_("the read broke off at cell %s; %s could not be cleared: %s"),
                            *read.broken_at, kReaderImageFile, error.message())
                   : filled(_("the read broke off at cell %s; %s holds zeros, not an image"),
                            *read.broken_at, kReaderImageFile));
        bus.release();
        return kReadBrokenOff;
    }

    std::fputs(kTableHeader, stdout);
    for (std::size_t k = 0; k < image.size(); ++k) {
        std::printf("%3zu %3x ", k, static_cast<unsigned>(image[k]));
    }

    // "Open failed" tells only of the opening; a write that failed after it is told apart.
    if (const WriteResult written = write_image_file(kReaderImageFile, image); !written.opened) {
        std::fputs("Open failed\n", stdout);
    } else if (written.error) {
        std::fflush(stdout);
        tell("romdump",
             filled(_("cannot write %s: %s"), kReaderImageFile, written.error.message()));
    }

    bus.release();
    return kReaderDone;
}
