// romdump: reads all 128 EEPROM cells of the switch, prints them and stores them in
// "temp.dat" in the current folder.
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/eeprom_bus.h"
#include "tools/exit_status.h"
#include "tools/table.h"
#include "tools/transfer_protocol.h"

#include <cstdio>

using namespace q7352;

int main() {
    OpenedBus opened = open_bus_from_environment();
    if (!opened.bus) {
        std::fprintf(stderr, "romdump: %s\n", opened.error.c_str());
        return opened.busy ? kPortInUse : kPortUnavailable;
    }
    EepromBus& bus = *opened.bus;

    const EepromImage image = bus.read_from_start();

    std::fputs(kTableHeader, stdout);
    for (std::size_t k = 0; k < image.size(); ++k) {
        std::printf("%3zu %3x ", k, static_cast<unsigned>(image[k]));
    }

    // "Open failed" tells only of the opening; a write that failed after it is told apart.
    if (const WriteResult written = write_image_file(kReaderImageFile, image); !written.opened) {
        std::fputs("Open failed\n", stdout);
    } else if (written.error) {
        std::fflush(stdout);
        std::fprintf(stderr, "romdump: cannot write %s: %s\n", kReaderImageFile,
                     written.error.message().c_str());
    }

    bus.release();
    return kReaderDone;
}
