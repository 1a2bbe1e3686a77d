// romburn: writes "97.dat" from the current folder into the switch's EEPROM, one
// byte-write transaction a cell, with acknowledge polling between them.
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/link.h"
#include "tools/table.h"

#include <chrono>
#include <cstdio>

using namespace q7352;

namespace {
// Far beyond the 5 to 10 ms that a 24C01-class chip takes to store a byte.
constexpr std::chrono::milliseconds kAckPollBound{20};
} // namespace

int main() {
    // Missing bytes of a short file read as the end-of-file value cut to 8 bits.
    EepromImage image;
    image.fill(0xFF);
    const ReadResult read = read_image_file("97.dat", image);
    if (read.error && read.count == 0) {
        std::fputs("file open failed. \n", stdout);
        return 0;
    }

    // The file comes first: without one the port is never claimed, and claiming a
    // parallel port already sets its control lines.
    OpenedPort opened = open_port_from_environment();
    if (!opened.port) {
        std::fprintf(stderr, "romburn: %s\n", opened.error.c_str());
        return 3;
    }
    Port& port = *opened.port;
    Link link(port);

    std::fputs(kTableHeader, stdout);
    for (std::size_t k = 0; k < image.size(); ++k) {
        std::printf("%3zx %3x ", k, static_cast<unsigned>(image[k]));
    }

    for (std::size_t cell = 0; cell < image.size(); ++cell) {
        // A chip still storing the previous byte does not acknowledge its address. Only an
        // attempt begun after the bound counts against it: a tool held up by the system in
        // mid-attempt must not take the chip for silent.
        const auto polling_since = port.elapsed();
        for (;;) {
            const auto attempt_began = port.elapsed();
            link.busstart();
            link.sendbyte(0xA0, SendForm::Fixed);
            if (link.ackpoll()) {
                break;
            }
            if (attempt_began - polling_since >= kAckPollBound) {
                std::fflush(stdout);
                std::fprintf(stderr,
                             "romburn: the EEPROM did not acknowledge cell %zu (0x%zx) "
                             "within %lld ms\n",
                             cell, cell, static_cast<long long>(kAckPollBound.count()));
                link.busstop();
                link.busidle();
                return 2;
            }
        }
        link.sendbyte(static_cast<std::uint8_t>(cell), SendForm::Shifted);
        link.ackclock();
        link.sendbyte(image[cell], SendForm::Shifted);
        link.ackclock();
        link.busstop();
        link.writewait();
    }

    link.busidle();
    return 1;
}
