#include "link/port.h"

namespace q7352 {

OpenedPort open_ppdev_port(std::string_view) {
    return {nullptr, "the ppdev backend is not built yet"};
}

} // namespace q7352
