// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/load_each.h"

#include "base/message_text.h"
#include "cli/outcome.h"
#include "cli/program_name.h"
#include "image/eeprom_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <time.h>
#include <unistd.h>

namespace q7352::cli {

namespace {

// Between two looks at the cable: a switch plugged in is taken within this, and each look is
// a probe run of its own.
constexpr std::chrono::milliseconds kLookPause{300};

// A chip answers at the port's address: a switch is there to write.
bool present(SwitchTools& tools) {
    const SwitchTools::ProbeEnd asked = tools.probe(false, false);
    if (asked.failure) {
        throw *asked.failure;
    }
    return asked.verdict != ProbeVerdict::NoChip && asked.verdict != ProbeVerdict::LinesHeld &&
           asked.verdict != ProbeVerdict::ChipElsewhere;
}

// A signal cuts the pause short; the next probe then ends the run.
void wait_until(SwitchTools& tools, bool there) {
    while (present(tools) != there) {
        const auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(kLookPause);
        const timespec length{0, static_cast<long>(pause.count())};
        ::nanosleep(&length, nullptr);
    }
}

std::string now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace

int load_each(SwitchTools& tools, const std::vector<std::uint8_t>& bytes, const std::string& file,
              int runs, const HistoryUse& use) {
    unsigned written = 0;
    unsigned failed = 0;
    std::optional<ExitStatus> first_failure;
    try {
        for (;;) {
            progress(_("waiting for a switch to answer"));
            wait_until(tools, true);
            const unsigned number = written + failed + 1;
            try {
                // A whole file needs the switch's image for the history alone: one run
                // reads it, a new switch's blank chip as well.
                const ReadOutcome before = bytes.size() == kImageSize
                                               ? tools.read(1)
                                               : ReadOutcome{tools.read_signed(runs), true};
                EepromImage image = before.image;
                std::copy(bytes.begin(), bytes.end(), image.begin());
                // Every cell: the one run read for the history is taken for nothing else.
                write_keeping_before(tools, before, image, use, CellsWritten::All);
                ++written;
                std::printf("%s %s\n", now_text().c_str(),
                            filled(_("switch %s: written and checked"), number).c_str());
            } catch (const Failure& failure) {
                if (failure.status() == kInterrupted || failure.status() == kUnusable ||
                    failure.status() == kNoHistory) {
                    throw;
                }
                ++failed;
                first_failure = first_failure.value_or(failure.status());
                std::printf("%s %s\n", now_text().c_str(),
                            filled(_("switch %s: FAILED: %s"), number, failure.what()).c_str());
                if (::isatty(STDERR_FILENO) == 1) {
                    std::fputs("\a", stderr);
                }
            }
            std::fflush(stdout);
            progress(_("waiting for the switch to be taken off"));
            wait_until(tools, false);
        }
    } catch (const Failure& failure) {
        std::printf("%s\n",
                    filled(_n("%s switch written and checked with %s, %s failed",
                              "%s switches written and checked with %s, %s failed", written),
                           written, file, failed)
                        .c_str());
        if (failure.status() != kInterrupted) {
            throw;
        }
        std::fflush(stdout);
        tell(program_name(), failure.what());
    }
    return first_failure.value_or(kDone);
}

} // namespace q7352::cli
