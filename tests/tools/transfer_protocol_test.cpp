// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/transfer_protocol.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace q7352 {
namespace {

constexpr std::optional<int> kNoStatus = std::nullopt; // a signal ended it

struct OutcomeCase {
    Tool tool;
    std::optional<int> status;
    bool through_allowio;
    ToolOutcome outcome;
};

const OutcomeCase kOutcomes[] = {
    {Tool::Reader, 0, false, ToolOutcome::Done},
    {Tool::Reader, 0, true, ToolOutcome::Done},
    {Tool::Writer, 1, false, ToolOutcome::Done},
    {Tool::Writer, 1, true, ToolOutcome::Done},
    // Each tool's done is the other's failure.
    {Tool::Reader, 1, false, ToolOutcome::EndedOtherwise},
    {Tool::Writer, 0, false, ToolOutcome::NoImageFile},
    {Tool::Writer, 2, false, ToolOutcome::NoAcknowledge},
    {Tool::Reader, 2, false, ToolOutcome::EndedOtherwise}, // the reader samples no acknowledge
    {Tool::Reader, 3, false, ToolOutcome::PortUnavailable},
    {Tool::Writer, 3, true, ToolOutcome::PortUnavailable},
    {Tool::Reader, 4, true, ToolOutcome::PortInUse},
    {Tool::Writer, 4, false, ToolOutcome::PortInUse},
    {Tool::Writer, 5, false, ToolOutcome::EndedOtherwise},
    {Tool::Reader, 5, false, ToolOutcome::ReadBrokenOff},
    {Tool::Reader, 5, true, ToolOutcome::ReadBrokenOff},
    {Tool::Reader, 255, true, ToolOutcome::EndedOtherwise},
    {Tool::Reader, 125, true, ToolOutcome::AllowioDenied},
    {Tool::Writer, 126, true, ToolOutcome::AllowioCannotRun},
    {Tool::Reader, 127, true, ToolOutcome::AllowioNoTool},
    // Started directly, a tool's 125 to 127 are its own, not allowio's.
    {Tool::Writer, 125, false, ToolOutcome::EndedOtherwise},
    {Tool::Reader, 126, false, ToolOutcome::EndedOtherwise},
    {Tool::Reader, 127, false, ToolOutcome::EndedOtherwise},
    {Tool::Reader, kNoStatus, false, ToolOutcome::EndedOtherwise},
    {Tool::Writer, kNoStatus, true, ToolOutcome::EndedOtherwise},
};

TEST(ToolOutcomeTable, EachEndMeansOneThing) {
    for (const OutcomeCase& c : kOutcomes) {
        EXPECT_EQ(tool_outcome(c.tool, c.status, c.through_allowio), c.outcome)
            << tool_name(c.tool) << " status " << c.status.value_or(-1)
            << (c.through_allowio ? " through allowio" : " started directly");
    }
}

TEST(ToolOutcomeTable, OnlyAllowiosOwnStatusesAreItsRefusals) {
    EXPECT_EQ(allowio_refusal_outcome(125), ToolOutcome::AllowioDenied);
    EXPECT_EQ(allowio_refusal_outcome(126), ToolOutcome::AllowioCannotRun);
    EXPECT_EQ(allowio_refusal_outcome(127), ToolOutcome::AllowioNoTool);
    for (const int status : {0, 1, 2, 3, 4, 124, 128}) {
        EXPECT_EQ(allowio_refusal_outcome(status), std::nullopt) << status;
    }
    for (const OutcomeCase& c : kOutcomes) {
        EXPECT_EQ(refused_by_allowio(c.outcome),
                  c.through_allowio && c.status >= 125 && c.status <= 127)
            << tool_name(c.tool) << " status " << c.status.value_or(-1);
    }
}

// Walks a read as a front end does, with the signature tests giving goods in turn (bad
// once they run out): R a run, P a pause, T a test, then A accepted or X gave up.
std::string walk(ReadSequence read, const std::vector<bool>& goods = {}) {
    std::string trace;
    std::size_t tests = 0;
    while (!read.over()) {
        switch (read.step()) {
        case ReadStep::Running:
            trace += 'R';
            read.ran();
            break;
        case ReadStep::Pausing:
            trace += 'P';
            read.paused();
            break;
        case ReadStep::Testing:
            trace += 'T';
            read.tested(tests < goods.size() && goods[tests]);
            ++tests;
            break;
        case ReadStep::Accepted:
        case ReadStep::GaveUp:
            break;
        }
    }
    return trace + (read.step() == ReadStep::Accepted ? 'A' : 'X');
}

struct ReadCase {
    const char* name;
    ReadOrder order;
    int runs;
    std::vector<bool> goods;
    const char* trace;
};

TEST(ReadSequence, RunsPausesAndTestsInEachOrder) {
    constexpr auto kWindow = ReadOrder::PauseThenTest;
    constexpr auto kVlanctl = ReadOrder::TestThenPause;
    const ReadCase cases[] = {
        // The seventh run's file is not looked at; six pauses before the window gives up.
        {"window, never signed", kWindow, kRunsPerRead, {}, "RPTRPTRPTRPTRPTRPTRX"},
        {"window, signed at once", kWindow, kRunsPerRead, {true}, "RPTA"},
        {"window, signed on run 3", kWindow, kRunsPerRead, {false, false, true}, "RPTRPTRPTA"},
        {"window, one run", kWindow, 1, {}, "RX"},
        // Every run is tested, the last one too, and no pause follows a good run or the last.
        {"vlanctl, never signed", kVlanctl, kRunsPerRead, {}, "RTPRTPRTPRTPRTPRTPRTX"},
        {"vlanctl, signed at once", kVlanctl, kRunsPerRead, {true}, "RTA"},
        {"vlanctl, signed on the last of two", kVlanctl, 2, {false, true}, "RTPRTA"},
        {"vlanctl, one run", kVlanctl, 1, {}, "RTX"},
        {"no runs asked for make one", kVlanctl, 0, {}, "RTX"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(walk(ReadSequence(c.order, c.runs), c.goods), c.trace) << c.name;
    }
}

TEST(ReadSequence, CountsItsRunsAndIgnoresCallsOutOfStep) {
    ReadSequence read(ReadOrder::PauseThenTest, 2);
    read.paused();
    read.tested(true);
    EXPECT_EQ(read.step(), ReadStep::Running);
    EXPECT_EQ(read.run(), 1);
    read.ran();
    read.ran();
    read.tested(true);
    EXPECT_EQ(read.step(), ReadStep::Pausing);
    read.paused();
    read.tested(false);
    EXPECT_EQ(read.step(), ReadStep::Running);
    EXPECT_EQ(read.run(), 2);
    read.ran();
    EXPECT_EQ(read.step(), ReadStep::GaveUp);
    EXPECT_EQ(read.run(), 2);
    read.ran();
    read.paused();
    EXPECT_EQ(read.step(), ReadStep::GaveUp);
}

// A set that has gone well up to step.
SetSequence set_at(SetStep step) {
    SetSequence set;
    set.begin();
    while (set.step() != step) {
        if (set.tool()) {
            EXPECT_TRUE(set.tool_ended(ToolOutcome::Done));
        } else {
            set.advance();
        }
    }
    return set;
}

TEST(SetSequence, StagesWritesSettlesChecksAndCompares) {
    SetSequence set;
    EXPECT_FALSE(set.running());
    const struct {
        SetStep step;
        std::optional<Tool> tool;
    } steps[] = {
        {SetStep::Staging, std::nullopt},   {SetStep::Writing, Tool::Writer},
        {SetStep::Settling, std::nullopt},  {SetStep::Checking, Tool::Reader},
        {SetStep::Comparing, std::nullopt},
    };
    set.begin();
    for (const auto& expected : steps) {
        ASSERT_EQ(set.step(), expected.step);
        EXPECT_TRUE(set.running());
        EXPECT_EQ(set.tool(), expected.tool);
        // A step ends only the way it ends: a tool's step by the tool, the others by advance.
        set.begin();
        if (expected.tool) {
            set.advance();
            ASSERT_EQ(set.step(), expected.step);
            EXPECT_TRUE(set.tool_ended(ToolOutcome::Done));
        } else {
            EXPECT_FALSE(set.tool_ended(ToolOutcome::Done));
            ASSERT_EQ(set.step(), expected.step);
            set.advance();
        }
    }
    EXPECT_EQ(set.step(), SetStep::Idle);
    EXPECT_FALSE(set.running());
}

TEST(SetSequence, AFailureAtAnyStepEndsTheSet) {
    const struct {
        SetStep step;
        std::optional<ToolOutcome> outcome; // the tool's end; none: the front end ends the step
    } failures[] = {
        {SetStep::Staging, std::nullopt}, // 97.dat can't be written
        {SetStep::Writing, ToolOutcome::NoAcknowledge},
        {SetStep::Writing, ToolOutcome::NoImageFile},
        {SetStep::Writing, ToolOutcome::AllowioDenied},
        {SetStep::Writing, ToolOutcome::EndedOtherwise},
        {SetStep::Settling, std::nullopt}, // the set is dropped, the window closed
        {SetStep::Checking, ToolOutcome::PortInUse},
        {SetStep::Checking, ToolOutcome::ReadBrokenOff},
        {SetStep::Checking, ToolOutcome::AllowioNoTool},
        {SetStep::Checking, ToolOutcome::EndedOtherwise},
        {SetStep::Comparing, std::nullopt}, // the switch holds something else
    };
    for (const auto& failure : failures) {
        SetSequence set = set_at(failure.step);
        if (failure.outcome) {
            EXPECT_FALSE(set.tool_ended(*failure.outcome));
        } else {
            set.end();
        }
        EXPECT_EQ(set.step(), SetStep::Idle) << static_cast<int>(failure.step);
        // The next set starts from the beginning.
        set.begin();
        EXPECT_EQ(set.step(), SetStep::Staging);
    }
}

} // namespace
} // namespace q7352
