// SPDX-License-Identifier: GPL-2.0-or-later
#include "testbed/gpio/fake_gpio_board.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace q7352::testing {

namespace fs = std::filesystem;

// Writes the text files that describe two fake GPIO chips, builds the environment that points a
// child program at them, and turns the record of line events back into data a test can check. The
// path in FAKE_GPIO_LOG is the one to hand to line_events_by_run, and one process's list from
// there is what line_phases measures.
FakeGpioBoard::FakeGpioBoard(Wiring wiring) {
    // The streams below do not create folders, so without this one they would fail to open, and
    // nothing here checks them.
    fs::create_directory(dev());
    std::ofstream header(chip(0));
    header << "label fake-header\nlines 32\n";
    for (unsigned offset = 0; offset < 32; ++offset) {
        header << "name " << offset << " GPIO" << offset << "\n";
    }
    header << "used " << kHeldLine << " " << kHolder << "\n"
           << "wire scl " << wiring.scl << "\nwire sda " << wiring.sda << "\nwire sdain "
           << wiring.sdain << "\n";
    std::ofstream(chip(1)) << "label fake-expander\nlines 8\n";
}

fs::path FakeGpioBoard::chip(unsigned number) const {
    return dev() / ("gpiochip" + std::to_string(number));
}

ChildSpec FakeGpioBoard::program(const fs::path& path, const std::string& setting) const {
    ChildSpec child;
    child.program = path;
    child.folder = folder();
    child.environment = {
        {"Q7352_PORT", "gpio:" + setting},
        // vlanctl's history of writes, kept in the board's folder.
        {"XDG_STATE_HOME", (folder() / "state").string()},
        // In a sanitizer build the sanitizer's runtime has to come first.
        {"LD_PRELOAD", FAKE_GPIO_PRELOAD},
        {"FAKE_GPIO_DEV", dev().string()},
        {"FAKE_GPIO_CELLS", cells().string()},
        {"FAKE_GPIO_LOG", record().string()},
    };
    return child;
}

std::string gpio_setting(const std::string& chip, Wiring wiring) {
    return chip + ",scl=" + std::to_string(wiring.scl) + ",sda=" + std::to_string(wiring.sda) +
           ",sdain=" + std::to_string(wiring.sdain);
}

// Groups by pid even when processes interleave: pids 70, 71, 70 give two runs, of two events and
// one. A file that cannot be opened gives no runs.
std::vector<std::vector<LineEvent>> line_events_by_run(const fs::path& record) {
    std::ifstream in(record);
    std::vector<std::vector<LineEvent>> runs;
    std::map<int, std::size_t> index;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long long time = 0;
        LineEvent event;
        // All six fields must be present, and text takes just one word.
        if (!(fields >> time >> event.pid >> event.name >> event.offset >> event.value >>
              event.text)) {
            throw std::runtime_error("unreadable record line: " + line);
        }
        event.time = std::chrono::nanoseconds(time);
        // The size before growth is the index that a new pid's run gets; a known pid keeps its
        // own.
        auto [at, fresh] = index.try_emplace(event.pid, runs.size());
        if (fresh) {
            runs.emplace_back();
        }
        runs[at->second].push_back(std::move(event));
    }
    return runs;
}

// Each phase needs a later set to end it, so the last level is left out: sets of 1 at 100 ns, 0 at
// 350 and 1 at 400 give high for 250, then low for 50.
std::vector<LinePhase> line_phases(const std::vector<LineEvent>& events, unsigned offset) {
    std::vector<LinePhase> phases;
    const LineEvent* since = nullptr;
    for (const LineEvent& event : events) {
        if (event.name != "set" || event.offset != offset) {
            continue;
        }
        if (since != nullptr) {
            phases.push_back({since->value != 0, event.time - since->time});
        }
        since = &event;
    }
    return phases;
}

} // namespace q7352::testing
