// SPDX-License-Identifier: GPL-2.0-or-later
#include "testbed/hardware/fake_port.h"

#include <fstream>

namespace q7352::testing {

FakePort::FakePort() {
    std::ofstream(device()).flush();
}

ChildSpec FakePort::program(const std::filesystem::path& path) const {
    ChildSpec child;
    child.program = path;
    child.folder = folder();
    child.environment = {
        {"Q7352_PORT", "ppdev:" + device().string()},
        // vlanctl's history of writes, kept in the port's folder.
        {"XDG_STATE_HOME", (folder() / "state").string()},
        // In a sanitizer build the sanitizer's runtime has to come first.
        {"LD_PRELOAD", FAKE_PPDEV_PRELOAD},
        {"FAKE_PPDEV_DEVICE", device().string()},
        {"FAKE_PPDEV_CELLS", cells().string()},
        {"FAKE_PPDEV_LOG", record().string()},
    };
    return child;
}

} // namespace q7352::testing
