// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/transfer_protocol.h"

#include "allowio/exit_status.h"

#include <algorithm>

namespace q7352 {

std::optional<ToolOutcome> allowio_refusal_outcome(int exit_status) {
    switch (exit_status) {
    case allowio::kBadUse:
        return ToolOutcome::AllowioDenied;
    case allowio::kCannotRun:
        return ToolOutcome::AllowioCannotRun;
    case allowio::kNotFound:
        return ToolOutcome::AllowioNoTool;
    default:
        return std::nullopt;
    }
}

bool refused_by_allowio(ToolOutcome outcome) {
    return outcome == ToolOutcome::AllowioDenied || outcome == ToolOutcome::AllowioCannotRun ||
           outcome == ToolOutcome::AllowioNoTool;
}

ToolOutcome tool_outcome(Tool tool, std::optional<int> exit_status, bool through_allowio) {
    if (!exit_status) {
        return ToolOutcome::EndedOtherwise;
    }
    const int status = *exit_status;
    if (through_allowio) {
        if (const std::optional<ToolOutcome> refusal = allowio_refusal_outcome(status)) {
            return *refusal;
        }
    }
    if (status == kPortUnavailable) {
        return ToolOutcome::PortUnavailable;
    }
    if (status == kPortInUse) {
        return ToolOutcome::PortInUse;
    }
    if (tool == Tool::Reader) {
        switch (status) {
        case kReaderDone:
            return ToolOutcome::Done;
        case kReadBrokenOff:
            return ToolOutcome::ReadBrokenOff;
        default:
            return ToolOutcome::EndedOtherwise;
        }
    }
    switch (status) {
    case kAllCellsWritten:
        return ToolOutcome::Done;
    case kNoImageFile:
        return ToolOutcome::NoImageFile;
    case kNoAcknowledge:
        return ToolOutcome::NoAcknowledge;
    default:
        return ToolOutcome::EndedOtherwise;
    }
}

// A count of 0 or less becomes 1, so run_ can meet runs_.
ReadSequence::ReadSequence(ReadOrder order, int runs) : order_(order), runs_(std::max(runs, 1)) {}

void ReadSequence::ran() {
    if (step_ != ReadStep::Running) {
        return;
    }
    if (order_ == ReadOrder::TestThenPause) {
        step_ = ReadStep::Testing;
    } else {
        // The last run ends the read untested: with runs_ at 2, run 2 goes straight to GaveUp.
        step_ = run_ == runs_ ? ReadStep::GaveUp : ReadStep::Pausing;
    }
}

void ReadSequence::paused() {
    if (step_ != ReadStep::Pausing) {
        return;
    }
    if (order_ == ReadOrder::TestThenPause) {
        ++run_;
        step_ = ReadStep::Running;
    } else {
        step_ = ReadStep::Testing;
    }
}

void ReadSequence::tested(bool good) {
    if (step_ != ReadStep::Testing) {
        return;
    }
    if (good) {
        step_ = ReadStep::Accepted;
    } else if (order_ == ReadOrder::TestThenPause) {
        // No pause follows the last bad run, as no run would come after it.
        step_ = run_ == runs_ ? ReadStep::GaveUp : ReadStep::Pausing;
    } else {
        ++run_;
        step_ = ReadStep::Running;
    }
}

std::optional<Tool> SetSequence::tool() const {
    switch (step_) {
    case SetStep::Writing:
        return Tool::Writer;
    case SetStep::Checking:
        return Tool::Reader;
    default:
        return std::nullopt;
    }
}

void SetSequence::begin() {
    if (step_ == SetStep::Idle) {
        step_ = SetStep::Staging;
    }
}

void SetSequence::advance() {
    switch (step_) {
    case SetStep::Staging:
        step_ = SetStep::Writing;
        break;
    case SetStep::Settling:
        step_ = SetStep::Checking;
        break;
    case SetStep::Comparing:
        step_ = SetStep::Idle;
        break;
    default:
        break;
    }
}

bool SetSequence::tool_ended(ToolOutcome outcome) {
    // False here leaves the set running, while false after a failed outcome means it has ended;
    // step() tells them apart.
    if (!tool()) {
        return false;
    }
    if (outcome != ToolOutcome::Done) {
        end();
        return false;
    }
    // Only Writing and Checking get this far, since tool() is empty in every other step.
    step_ = step_ == SetStep::Writing ? SetStep::Settling : SetStep::Comparing;
    return true;
}

} // namespace q7352
