// SPDX-License-Identifier: GPL-2.0-or-later
// A scratch folder with a fake parallel port in it: the stand-in device file, the cells of
// the EEPROM behind it and the record of calls, and the tools run against it with the fake
// ppdev driver preloaded.
#pragma once

#include "testbed/child_process.h"

#include <filesystem>

namespace q7352::testing {

class FakePort {
public:
    FakePort();

    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path device() const { return folder_ / "parport0"; }
    std::filesystem::path cells() const { return folder_ / "cells.bin"; }
    std::filesystem::path record() const { return folder_ / "calls.log"; }

    // A program run in the folder with Q7352_PORT=ppdev:<device> and the fake driver.
    ChildSpec program(const std::filesystem::path& path) const;

private:
    ScratchFolder folder_;
};

} // namespace q7352::testing
