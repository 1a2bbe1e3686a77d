// romdump: reads all 128 EEPROM cells of the switch, prints them and stores them in
// "temp.dat" in the current folder.
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/link.h"
#include "tools/table.h"

#include <cstdio>

using namespace q7352;

int main() {
    OpenedPort opened = open_port_from_environment();
    if (!opened.port) {
        std::fprintf(stderr, "romdump: %s\n", opened.error.c_str());
        return 3;
    }
    Link link(*opened.port);

    // Set the address counter to cell 0, then read from there without a stop between.
    link.busstart();
    link.sendbyte(0xA0, SendForm::Fixed);
    link.ackclock();
    link.sendbyte(0x00, SendForm::Fixed);
    link.ackclock();
    link.busrestart();
    link.sendbyte(0xA1, SendForm::Fixed);
    link.ackclock();

    // One byte more than the chip holds is clocked in and acknowledged, then dropped.
    EepromImage image{};
    for (std::size_t k = 0; k <= image.size(); ++k) {
        const std::uint8_t byte = link.recvbyte();
        link.masterack();
        if (k < image.size()) {
            image[k] = byte;
        }
    }
    link.busstop();

    std::fputs(kTableHeader, stdout);
    for (std::size_t k = 0; k < image.size(); ++k) {
        std::printf("%3zu %3x ", k, static_cast<unsigned>(image[k]));
    }

    // "Open failed" tells only of the opening; a write that failed after it is told apart.
    if (const WriteResult written = write_image_file("temp.dat", image); !written.opened) {
        std::fputs("Open failed\n", stdout);
    } else if (written.error) {
        std::fflush(stdout);
        std::fprintf(stderr, "romdump: cannot write temp.dat: %s\n",
                     written.error.message().c_str());
    }

    link.busidle();
    return 0;
}
