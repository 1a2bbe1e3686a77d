// SPDX-License-Identifier: GPL-2.0-or-later
// How romdump --probe ends: an exit status for each verdict of link/probe.h, which vlanctl's
// probe passes on and the window reads after a read that never showed the signature, and
// the verdict's name in the probe's JSON.
#pragma once

#include "link/probe.h"
#include "tools/exit_status.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace q7352 {

struct ProbeOutcome {
    ProbeVerdict verdict;
    int status;
    const char* name;
};

inline constexpr ProbeOutcome kProbeOutcomes[] = {
    {ProbeVerdict::Configured, 0, "configured"},
    {ProbeVerdict::PortUnavailable, kPortUnavailable, "port-unavailable"},
    {ProbeVerdict::PortInUse, kPortInUse, "port-in-use"},
    {ProbeVerdict::LinesHeld, 10, "lines-held"},
    {ProbeVerdict::NoChip, 11, "no-chip"},
    {ProbeVerdict::ChipElsewhere, 12, "chip-elsewhere"},
    {ProbeVerdict::ReadsDiffer, 13, "reads-differ"},
    {ProbeVerdict::Blank, 14, "blank"},
    {ProbeVerdict::Unconfigured, 15, "unconfigured"},
};

inline const ProbeOutcome& probe_outcome(ProbeVerdict verdict) {
    return *std::find_if(std::begin(kProbeOutcomes), std::end(kProbeOutcomes),
                         [&](const ProbeOutcome& row) { return row.verdict == verdict; });
}

// The verdict that an exit status of romdump --probe tells; none for any other status.
inline std::optional<ProbeVerdict> probe_verdict(std::optional<int> status) {
    const auto found = std::find_if(std::begin(kProbeOutcomes), std::end(kProbeOutcomes),
                                    [&](const ProbeOutcome& row) { return row.status == status; });
    return found == std::end(kProbeOutcomes) ? std::nullopt : std::optional(found->verdict);
}

// A chip answered at the port's address, read alike twice, and holds no configuration.
inline bool holds_no_configuration(std::optional<ProbeVerdict> verdict) {
    return verdict == ProbeVerdict::Blank || verdict == ProbeVerdict::Unconfigured;
}

// The option of romdump's that asks for the probe, and the one that asks for its JSON.
inline constexpr char kProbeOption[] = "--probe";
inline constexpr char kJsonOption[] = "--json";

} // namespace q7352
