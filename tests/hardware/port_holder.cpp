// SPDX-License-Identifier: GPL-2.0-or-later
// Another program on the port: opens the port or bus that Q7352_PORT names, as the tools
// open it, says "held" once it has it, and keeps it until its standard input ends. A port
// that cannot be opened ends it as it ends the tools: 4 when the port is busy, 3 otherwise.
#include "link/eeprom_bus.h"

#include <cstdio>

int main() {
    q7352::OpenedBus opened = q7352::open_bus_from_environment();
    if (!opened.bus) {
        std::fprintf(stderr, "port_holder: %s\n", opened.error.c_str());
        return opened.busy ? 4 : 3;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
