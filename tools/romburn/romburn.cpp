// romburn: writes "97.dat" from the current folder into the switch's EEPROM, one
// byte-write transaction a cell, cells 0 to 127 in turn.
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/eeprom_bus.h"
#include "tools/arguments.h"
#include "tools/exit_status.h"
#include "tools/table.h"
#include "tools/transfer_protocol.h"

#include <cstdio>
#include <optional>

using namespace q7352;

const char* const kHelp =
    "Writes 97.dat from the current folder into the q7352s switch's EEPROM, cells 0 to 127\n"
    "in turn (a shorter file ends in ff), and prints the bytes as a table.\n"
    "The port: Q7352_PORT, else the one remembered with 'q7352 port SETTING' (vlanctl\n"
    "port), else ppdev:/dev/parport0. The exit statuses and more: man romburn.\n";

int main(int argc, char** argv) {
    if (const std::optional<int> answered = answer_arguments(argc, argv, "romburn", kHelp)) {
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
        std::fprintf(stderr, "romburn: %s\n", opened.error.c_str());
        return opened.busy ? kPortInUse : kPortUnavailable;
    }
    EepromBus& bus = *opened.bus;

    std::fputs(kTableHeader, stdout);
    for (std::size_t k = 0; k < image.size(); ++k) {
        std::printf("%3zx %3x ", k, static_cast<unsigned>(image[k]));
    }

    for (std::size_t cell = 0; cell < image.size(); ++cell) {
        if (!bus.write_byte(static_cast<std::uint8_t>(cell), image[cell])) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "romburn: the EEPROM did not acknowledge cell %zu (0x%zx) "
                         "within %lld ms\n",
                         cell, cell, static_cast<long long>(kAckPollBound.count()));
            bus.release();
            return kNoAcknowledge;
        }
    }

    bus.release();
    return kAllCellsWritten;
}
