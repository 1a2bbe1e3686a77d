// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/switch_tools.h"

#include "base/lock_file.h"
#include "base/message_text.h"
#include "cli/outcome.h"
#include "cli/probe_command.h"
#include "cli/program_name.h"
#include "cli/tool_runs.h"
#include "image/image_file.h"
#include "link/port_kinds.h"
#include "tools/cell_list.h"
#include "tools/probe_status.h"
#include "tools/transfer_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace q7352::cli {

namespace fs = std::filesystem;

namespace {

// Runs the reader and the writer as child processes in a private folder and turns the way they end
// into images, verdicts or Failures. Construction takes the port's lock, looks for the programs
// and links them into the folder; destruction removes the folder. A read zeroes the reader's image
// file, runs the reader and loads that file, while a ReadSequence decides whether to test, pause
// or run again. A write stages the whole image, then follows a SetSequence through the writer, a
// wait, one reader run and a comparison. The setting, the lock's descriptor and the folder are
// shared by these runs, and signals are noticed between steps.
constexpr const char* kProgramNames[] = {tool_name(Tool::Reader), tool_name(Tool::Writer),
                                         kAllowioName};
// Marked for translation here and looked up with _() where the message is built, as a constexpr
// can't hold a run-time lookup.
constexpr const char* kWrittenUnchecked = N_("the switch was written and not checked");

// The switch holds something else than was written: the first cells that differ, and how
// many in all when there are more.
Failure check_differs(const EepromImage& written, const EepromImage& read,
                      const std::vector<std::size_t>& cells) {
    // Two digits and the closing null fill the three chars exactly; a byte can't need more.
    const auto hex = [](std::uint8_t byte) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
        return std::string(text);
    };
    std::string named;
    // With cells 4 and 9 set to 0F and FF, both read back as 00, and room for two names, the
    // untranslated text is "cell 4: set 0F, read 00; cell 9: set FF, read 00".
    for (std::size_t k = 0; k < cells.size() && k < kCellsNamed; ++k) {
        // TRANSLATORS: a cell that the check found changed: its number, the byte written, the
        // byte read back.
        named += (k == 0 ? std::string() : _("; ")) + filled(_("cell %s: set %s, read %s"),
                                                             cells[k], hex(written[cells[k]]),
                                                             hex(read[cells[k]]));
    }
    // Strictly more: when the count equals kCellsNamed the loop has named every cell, and a total
    // would add nothing.
    if (cells.size() > kCellsNamed) {
        named += _("; ") + filled(_("%s cells differ in all"), cells.size());
    }
    return Failure(kCheckDiffers, filled(_("the switch holds something else than was written (%s): "
                                           "a write-protected chip or cells that keep no byte; "
                                           "write again, and if the same cells differ the chip "
                                           "takes no writes"),
                                         named));
}

} // namespace

void progress(const std::string& text) {
    // Asked once, at the first call, and kept for the rest of the process.
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (terminal) {
        tell(program_name(), text);
    }
}

Failure no_signature(int runs, bool no_chip) {
    // runs is passed twice: first to choose the singular or plural form, then to fill its %s.
    const std::string reads = filled(_n("its image did not begin with 55 99 in %s run",
                                        "its image did not begin with 55 99 in %s runs",
                                        static_cast<unsigned long>(runs)),
                                     runs);
    // Both formats take the same two values in the same order, the count of runs and the program's
    // name, so one argument list serves either.
    return Failure(kNoAnswer,
                   filled(no_chip
                              ? _("the switch did not answer: no chip acknowledged its address, "
                                  "and %s; check the cable, the power and the port (%s port)")
                              : _("the switch did not answer: %s; check the cable, the power "
                                  "and the port (%s port)"),
                          reads, program_name()));
}

SwitchTools::SwitchTools(const fs::path& programs, std::string setting)
    : setting_(std::move(setting)) {
    // Comes first, so that a busy port is refused before a folder has been made that would need
    // removing: a constructor that throws doesn't run the destructor.
    hold_port();
    // All three programs must be there whatever the setting is: allowio is looked for even when
    // this port's tools start without it.
    for (const char* name : kProgramNames) {
        if (::access((programs / name).c_str(), X_OK) != 0) {
            throw Failure(kUnusable, filled(_("no %s that can run beside vlanctl in %s: build or "
                                              "install it again"),
                                            name, programs.string()));
        }
    }
    // The tools start in the private folder: a relative TMPDIR is taken from this one.
    const char* temporary = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and gives /tmp. A relative one is joined to the current
    // folder: "tmp" in /home/u becomes /home/u/tmp.
    std::error_code unknown;
    const fs::path base = temporary != nullptr && *temporary != '\0'
                              ? fs::absolute(temporary, unknown)
                              : fs::path("/tmp");
    if (unknown) {
        throw Failure(kUnusable,
                      filled(_("cannot make a private folder for the tools: TMPDIR %s is "
                               "relative, and the current folder is unknown (%s)"),
                             temporary, errno_text(unknown.value())));
    }
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and
    // afterwards it holds the real path. The folder is open to its owner alone.
    std::string pattern = (base / "vlanctl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw Failure(kUnusable, filled(_("cannot make a private folder for the tools (%s: %s); "
                                          "check TMPDIR"),
                                        pattern, errno_text(errno)));
    }
    folder_ = pattern;
    // A link's target is resolved from the folder the link is in, so programs must be an absolute
    // path for the links to reach the tools.
    for (const char* name : kProgramNames) {
        std::error_code error;
        fs::create_symlink(programs / name, folder_ / name, error);
        if (error) {
            fs::remove_all(folder_, error);
            throw Failure(kUnusable, filled(_("cannot link %s into %s: %s"), name, folder_.string(),
                                            errno_text(error.value())));
        }
    }
}

SwitchTools::~SwitchTools() {
    std::error_code error;
    // This removes the links and not the programs they point to. The error_code form keeps a
    // file-system error from being thrown out of a destructor. Members are destroyed after this
    // body, so a held lock outlasts the folder.
    fs::remove_all(folder_, error);
}

// The command's reads, its write and its check are one run to every other program: the
// port's lock is taken here and handed down to each tool. A port that is busy is refused
// before anything is read; one whose lock cannot be taken at all is left to the tools,
// which tell why.
void SwitchTools::hold_port() {
    const PortKind* kind = kind_of(setting_);
    // A setting of no known kind, or of a kind without a lock, leaves held_lock_ as it was made,
    // and the tools are started without a descriptor.
    if (kind == nullptr || kind->hold == nullptr) {
        return;
    }
    TakenLock lock = kind->hold(std::string_view(setting_).substr(kind->prefix.size()));
    if (lock.busy) {
        throw Failure(kUnusable, filled(_("port %s: %s: another program holds the port; run again "
                                          "once it has let go"),
                                        setting_, lock.error));
    }
    // Also reached when the lock failed for a reason other than a busy port; run() therefore asks
    // whether the descriptor is valid before it hands it down.
    held_lock_ = std::move(lock.fd);
}

bool SwitchTools::through_allowio() const {
    const PortKind* kind = kind_of(setting_);
    return kind != nullptr && kind->through_allowio;
}

ToolRun SwitchTools::run(Tool tool, const std::vector<std::string>& arguments,
                         ToolOutput output) const {
    const std::string name = tool_name(tool);
    std::vector<std::string> words;
    if (through_allowio()) {
        // allowio takes the tool's name and the port without its prefix, then the tool's own
        // arguments. kind_of can be dereferenced unchecked, as through_allowio() is true only for
        // a kind that was found.
        words = {(folder_ / kAllowioName).string(), name,
                 setting_.substr(kind_of(setting_)->prefix.size())};
    } else {
        words = {(folder_ / name).string()};
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The folder is where the tool starts, so the image files it reads and leaves are the ones
    // staged and loaded here. -1 means that there is no lock to hand down.
    return run_tool(folder_, std::move(words), setting_, held_lock_.valid() ? held_lock_.get() : -1,
                    output);
}

ToolOutcome SwitchTools::outcome_of(Tool tool, const ToolRun& ended) const {
    // ended.status is empty when a signal ended the tool, so that case goes through tool_outcome
    // as well.
    return tool_outcome(tool, ended.status, through_allowio());
}

// Builds the Failure without throwing it, so that a caller can throw it, put words before it, or
// return it as probe does. ended.said is the first line the tool wrote on stderr.
Failure SwitchTools::failure(Tool tool, const ToolRun& ended, ToolOutcome outcome) const {
    const std::string name = tool_name(tool);
    // Comes before the tool's own outcomes, because here the tool never started and what was said
    // is allowio's.
    if (refused_by_allowio(outcome)) {
        return Failure(kUnusable, filled(_("allowio did not start %s: %s (sudo dpkg-reconfigure "
                                           "q7352-cli grants it the ports; see allowio(8))"),
                                         name, ended.said));
    }
    switch (outcome) {
    case ToolOutcome::PortUnavailable:
        return Failure(kUnusable, filled(_("%s (%s port --list shows the ports here)"), ended.said,
                                         program_name()));
    case ToolOutcome::PortInUse:
        return Failure(kUnusable, filled(_("%s: another program holds the port; run again once it "
                                           "has let go"),
                                         ended.said));
    case ToolOutcome::NoAcknowledge:
        return Failure(kNoAnswer, filled(_("the switch did not answer while it was written (%s); "
                                           "check the cable, the power and the port, then write "
                                           "again"),
                                         ended.said));
    case ToolOutcome::ReadBrokenOff:
        return Failure(kNoAnswer, filled(_("the read broke off: romdump could not read every cell "
                                           "(%s), so nothing of it counts; check the cable, the "
                                           "power and the adapter, then run again"),
                                         ended.said));
    // Any other end, by a signal or by a status with no case above. A status of 9 with nothing on
    // stderr gives "ended with exit status 9" after the tool's name, then the warning about the
    // configuration.
    default: {
        const std::string how =
            ended.signal
                ? filled(_("%s ended with signal %s"), name, *ended.signal)
                : filled(_("%s ended with exit status %s"), name, ended.status.value_or(-1));
        return Failure(kUnusable,
                       filled(ended.said.empty()
                                  ? _("%s; the switch's configuration may not be as it was")
                                  : _("%s: %s; the switch's configuration may not be as it was"),
                              how, ended.said));
    }
    }
}

// A reader run that stores nothing leaves the zeros, which fail the good-read test.
void SwitchTools::clear_temp() const {
    const fs::path temp = folder_ / kReaderImageFile;
    const EepromImage zeros{};
    // Has to succeed before the reader starts: an image left by an earlier run would otherwise
    // pass for the new one.
    if (const std::error_code error = write_image_file(temp, zeros).error) {
        throw Failure(kUnusable,
                      filled(_("cannot write %s: %s"), temp.string(), errno_text(error.value())));
    }
}

EepromImage SwitchTools::read_temp() const {
    EepromImage image{};
    const ReadResult result = read_image_file(folder_ / kReaderImageFile, image);
    // A short file is refused as firmly as a failed read, since the cells it lacks would still be
    // the zeros of the initialiser. Only a failed read has a reason to tell.
    if (result.error || result.count < image.size()) {
        throw Failure(kUnusable,
                      result.error
                          ? filled(_("romdump left no whole %s (%s); run it by hand to see why"),
                                   kReaderImageFile, errno_text(result.error.value()))
                          : filled(_("romdump left no whole %s; run it by hand to see why"),
                                   kReaderImageFile));
    }
    return image;
}

EepromImage SwitchTools::read_once() {
    clear_temp();
    end_if_interrupted();
    const ToolRun ended = run(Tool::Reader);
    // The tool runs in its own process group and finishes despite a Ctrl-C, so the signal is
    // noticed here, after its end. It goes before the tool's own outcome: an interrupted command
    // is told as interrupted.
    end_if_interrupted();
    if (const ToolOutcome outcome = outcome_of(Tool::Reader, ended); outcome != ToolOutcome::Done) {
        throw failure(Tool::Reader, ended, outcome);
    }
    return read_temp();
}

ReadOutcome SwitchTools::read(int runs) {
    ReadOutcome outcome;
    ReadSequence read(ReadOrder::TestThenPause, runs);
    // Each case does the work of its step and then reports it with ran, tested or paused; the
    // sequence chooses the next step from that. A case that did not report would leave the loop on
    // the same step.
    while (!read.over()) {
        switch (read.step()) {
        case ReadStep::Running:
            progress(filled(_("reading the switch, run %s of %s"), read.run(), read.runs()));
            // Each run replaces the image, so after giving up the caller gets that of the last
            // run. A reader that fails throws from here and ends the read at once; only an image
            // that fails the test leads to another run.
            outcome.image = read_once();
            read.ran();
            break;
        case ReadStep::Testing:
            read.tested(goodread(outcome.image));
            break;
        case ReadStep::Pausing:
            // pause_for ends the command when a signal comes, so an interrupted read doesn't sit
            // out the pause.
            pause_for(kPauseBetweenRuns);
            read.paused();
            break;
        case ReadStep::Accepted:
        case ReadStep::GaveUp:
            break;
        }
    }
    outcome.good = read.step() == ReadStep::Accepted;
    return outcome;
}

EepromImage SwitchTools::read_signed(int runs) {
    const ReadOutcome outcome = read(runs);
    if (!outcome.good) {
        throw unsigned_read(*this, outcome.image, runs);
    }
    return outcome.image;
}

std::size_t SwitchTools::write_and_check(const EepromImage& image,
                                         std::span<const std::size_t> cells) {
    // Judged by the count alone, so cells must hold no duplicates. With 128 cells the writer gets
    // no arguments; with 4 and 9 it gets a single one, the option joined to the list of those two.
    const bool every_cell = cells.size() == kImageSize;
    const std::vector<std::string> writer_arguments =
        every_cell ? std::vector<std::string>{}
                   : std::vector<std::string>{std::string(kCellsOption) + cell_list_text(cells)};
    // Once the writer has written every cell, whatever ends the set leaves the switch
    // written and unchecked, and says so.
    bool written = false;
    // The end of the tool of a step: the set goes on when it did its work. A signal that
    // came while the tool ran ends the set there, telling what the write had done.
    const auto tool_step = [&](SetSequence& set) {
        // Dereferenced unchecked: this may be called only at a step that has a tool, Writing or
        // Checking.
        const Tool tool = *set.tool();
        const std::string unchecked = filled(
            _("the switch was written and not checked (%s show reads it back)"), program_name());
        // Before the writer starts nothing has been changed; before the check the switch already
        // holds the new bytes, and the message has to say so.
        end_if_interrupted(written ? filled(_("interrupted: %s"), unchecked) : _(kNothingMoreDone));
        const ToolRun ended =
            run(tool, tool == Tool::Writer ? writer_arguments : std::vector<std::string>{});
        const ToolOutcome outcome = outcome_of(tool, ended);
        // The reader runs here only to check a finished write, so an interruption during it always
        // means written and unchecked.
        if (tool == Tool::Reader) {
            end_if_interrupted(filled(_("interrupted: %s"), unchecked));
        } else if (outcome == ToolOutcome::Done) {
            end_if_interrupted(
                filled(_("interrupted once romburn had written every cell: %s"), unchecked));
        } else {
            // The writer may have stored some cells before it failed, so the interruption also
            // carries the reason it stopped.
            end_if_interrupted(filled(_("interrupted; romburn did not write every cell: %s"),
                                      failure(tool, ended, outcome).what()));
        }
        // Reports the outcome to the sequence, which moves on or refuses. On a refusal the
        // failure's exit status is kept, and after a finished write its text is put behind the
        // words that the switch was written.
        if (!set.tool_ended(outcome)) {
            const Failure failed = failure(tool, ended, outcome);
            throw written
                ? Failure(failed.status(), filled(_("%s: %s"), _(kWrittenUnchecked), failed.what()))
                : failed;
        }
        // Set only once the sequence has accepted the writer's end; a writer that failed has
        // thrown above, with written still false.
        written = written || tool == Tool::Writer;
    };
    SetSequence set;
    for (set.begin(); set.running();) {
        switch (set.step()) {
        case SetStep::Staging: {
            // The whole image is staged even when a few cells are to be written; the choice of
            // cells travels in the writer's argument.
            const fs::path staged = folder_ / kWriterImageFile;
            if (const std::error_code error = write_image_file(staged, image).error) {
                throw Failure(kUnusable, filled(_("cannot write %s: %s"), staged.string(),
                                                errno_text(error.value())));
            }
            set.advance();
            break;
        }
        case SetStep::Writing:
            progress(_("writing the switch"));
            tool_step(set);
            break;
        case SetStep::Settling:
            // Unlike pause_for, this sleeps its full time even if a signal comes, so the last
            // write cycle isn't cut short. The signal is noticed before the check starts, when
            // written is true.
            std::this_thread::sleep_for(kWriteSettle);
            set.advance();
            break;
        case SetStep::Checking:
            progress(_("checking"));
            // Without this, an image from an earlier read could be compared in place of what the
            // switch holds now.
            clear_temp();
            tool_step(set);
            break;
        case SetStep::Comparing: {
            const EepromImage read = read_temp();
            // Compares the whole image, not just the cells written, so image must also hold the
            // expected bytes of the others: after writing cell 4 alone, a difference in cell 9
            // still fails the check. The cells declared here hide the parameter within this if.
            if (const std::vector<std::size_t> cells = differingcells(image, read);
                !cells.empty()) {
                throw check_differs(image, read, cells);
            }
            set.advance();
            break;
        }
        case SetStep::Idle:
            break;
        }
    }
    return every_cell ? kImageSize : cells.size();
}

// romdump's own statuses of an unusable port come back as failures, as a read's do.
SwitchTools::ProbeEnd SwitchTools::probe(bool json, bool shown) {
    std::vector<std::string> arguments{kProbeOption};
    if (json) {
        arguments.emplace_back(kJsonOption);
    }
    end_if_interrupted();
    // The object is passed on only for a verdict: a failure's own object stands in its place.
    const ToolRun ended = run(Tool::Reader, arguments,
                              !shown ? ToolOutput::Discarded
                              : json ? ToolOutput::Kept
                                     : ToolOutput::Shown);
    end_if_interrupted();
    const std::optional<ProbeVerdict> verdict = probe_verdict(ended.status);
    // Two of the verdicts speak of the port and not of the switch, so they become failures like an
    // end without a verdict. They are returned, while an interruption or a tool that can't be
    // started is thrown.
    if (!verdict || verdict == ProbeVerdict::PortUnavailable ||
        verdict == ProbeVerdict::PortInUse) {
        return {std::nullopt, failure(Tool::Reader, ended, outcome_of(Tool::Reader, ended))};
    }
    // ended.printed is empty unless the output was kept, so this prints the JSON and does nothing
    // in the other two cases.
    std::fputs(ended.printed.c_str(), stdout);
    return {verdict, std::nullopt};
}

} // namespace q7352::cli
