// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bus.h"

namespace q7352::sim {

void Bus::drive(bool scl, bool pc_releases_sda, std::chrono::nanoseconds now) {
    scl_ = scl;
    pc_releases_ = pc_releases_sda;
    sda_ = resolved_sda();
    if (!attached_) {
        return;
    }
    chip_->lines(scl_, sda_, now);
    // The chip answers on the same edge; it sees its own answer on the line at once.
    if (resolved_sda() != sda_) {
        sda_ = resolved_sda();
        chip_->lines(scl_, sda_, now);
    }
}

} // namespace q7352::sim
