#include "link/port.h"

namespace q7352 {

OpenedPort open_io_port(std::uint16_t) {
    return {nullptr, "the direct I/O backend is not built yet"};
}

} // namespace q7352
