// SPDX-License-Identifier: GPL-2.0-or-later
// vlanctl: the switch's VLANs from a terminal. Reads the switch through romdump, changes
// only what the command names, writes it with romburn and checks it as the window does.
// The launcher q7352 hands it every command line that has words.
#include "base/files.h"
#include "base/language.h"
#include "base/message_text.h"
#include "cli/command_line.h"
#include "cli/history_commands.h"
#include "cli/load_each.h"
#include "cli/outcome.h"
#include "cli/port_choice.h"
#include "cli/probe_command.h"
#include "cli/program_name.h"
#include "cli/report.h"
#include "cli/switch_tools.h"
#include "cli/vlan_words.h"
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/port_kinds.h"
#include "link/remembered_port.h"
#include "link/setting_text.h"
#include "tools/transfer.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace q7352;
using namespace q7352::cli;
namespace fs = std::filesystem;

namespace {

// The help's closing part, naming this program as it was started.
// A table of the help, "  STATUS  MEANING" a line, each meaning wrapped beside its column.
struct HelpRow {
    // Printed as it stands, in every language, since it is a status or a word to type.
    const char* first;
    // Marked with N_ in the tables and translated only in help_table, after the language has been
    // chosen.
    const char* meaning;
};

// column is where the meanings begin, counted from the left edge; it is also taken off the
// wrapping width, so that the second column ends at kHelpWidth.
std::string help_table(std::initializer_list<HelpRow> rows, std::size_t column) {
    std::string text;
    for (const HelpRow& row : rows) {
        std::string line = "  " + std::string(row.first);
        // Pads to the column, but keeps two spaces after an entry too long for it: with column 5,
        // "0" is padded to 5, while "10-15" already takes 7 and is padded to 9.
        line.resize(std::max(column, line.size() + 2), ' ');
        for (const char c : wrapped(_(row.meaning), kHelpWidth - column)) {
            line += c;
            // Each line break that wrapped put in is followed by the indent, so continuation lines
            // begin at the column.
            if (c == '\n') {
                line += std::string(column, ' ');
            }
        }
        text += line + "\n";
    }
    return text;
}

// The help's closing part, naming this program as it was started.
std::string footer(const std::string& name) {
    // The values fill the places in order, which is why name is given twice: once for 'port
    // SETTING' and once for 'port --list'.
    return wrapped(filled(_("The port: --port, else Q7352_PORT, else the one remembered with '%s "
                            "port SETTING', else %s; '%s port --list' shows this machine's ports. "
                            "A read makes up to %s runs of romdump, %s s apart, until the image "
                            "begins with the signature 55 99. Progress goes to stderr when it is "
                            "a terminal; errors are one line on stderr. 'q7352 COMMAND ...' and "
                            "'vlanctl COMMAND ...' are this one program; 'q7352' alone opens the "
                            "window, and 'q7352 --workdir' prints its work folder."),
                          name, kDefaultPortSetting, name, kRunsPerRead,
                          kPauseBetweenRuns.count() / 1000),
                   kHelpWidth) +
           "\n\n" + _("Exit statuses:") + "\n" +
           help_table(
               {
                   {"0", N_("done (diff: the switch holds the file's bytes)")},
                   {"1", N_("diff: the switch and the file differ")},
                   {"2", N_("bad command line: nothing was read or written")},
                   {"3", N_("the switch did not answer: no 55 99 in any run, no acknowledge "
                            "while written, or a read that broke off")},
                   {"4", N_("written, but the switch read back differs; the cells are named")},
                   {"5", N_("the port, a tool or allowio can't be used")},
                   {"6", N_("a file can't be read or written, or holds no image (show: no 55 "
                            "99)")},
                   {"7", N_("the switch answered, but its EEPROM holds no configuration "
                            "(blank)")},
                   {"8", N_("the history can't be written: nothing written (--no-history)")},
                   {"10-15", N_("probe: what is wrong on the cable (probe --help)")},
                   {"130", N_("interrupted")},
               },
               5);
}

// Fitted to the help's width, as every command's help ends with it.
std::string common_options(const std::string& name) {
    // name stands for the program in the hint, so the reader is sent to the main help, where these
    // options are explained.
    return wrapped(filled(_("-p/--port SETTING, --tries N, --no-history and --lang LANGUAGE (%s "
                            "--help) go before or after the command."),
                          name),
                   kHelpWidth);
}

std::string set_words(const std::string& name) {
    // The table's column is 19 to leave room for "unicast=on|off" and "groups LIST...", 14
    // characters each, with the two before and at least two after. The examples stay outside
    // wrapped, so that each remains one line to copy.
    return _("Words, applied in order:") + std::string("\n") +
           help_table(
               {
                   {"PORT_n=LIST", N_("port n's VLAN (n 1 to 8): ports and ranges such as "
                                      "1,3-5, or all, or none for the port alone; the port "
                                      "itself is always in")},
                   {"unicast=on|off", N_("the flag \"VLAN configuration applies to unicast "
                                         "frames\", on (byte 2 is 01) or off (00)")},
                   {"defaults", N_("every port in every VLAN, and unicast=off (first, if "
                                   "given)")},
                   {"clear", N_("every port alone, and unicast=off (first, if given)")},
                   {"groups LIST...", N_("each LIST a group whose ports have it for their "
                                         "VLAN, as groups 1-4 5-8; ports in no group keep "
                                         "their rows")},
               },
               19) +
           _("Every byte not named goes back as read. Examples:") + "\n  " + name +
           " set PORT_2=1-4 PORT_3=none unicast=on\n  " + name + " set clear PORT_1=all\n  " +
           name + " set groups 1-4 5-8\n\n" + common_options(name);
}

std::string probe_statuses() {
    // Probe has statuses of its own from 10 up, for faults on the cable; they are listed here in
    // full, and the main help only points to them.
    return wrapped(_("One line each, from the port to the chip; --tries does not apply. Exit "
                     "statuses:"),
                   kHelpWidth) +
           "\n" +
           help_table(
               {
                   {"0", N_("a configured switch answers")},
                   {"5", N_("the port, a tool or allowio can't be used")},
                   {"10", N_("SDA stays low with both lines released, after nine clocks and a "
                             "stop")},
                   {"11", N_("no chip answers at 0x50 to 0x57")},
                   {"12", N_("a chip answers, but not at the address the tools use")},
                   {"13", N_("two full reads differ, or one broke off: a loose clip or a long "
                             "cable")},
                   {"14", N_("the chip is blank (128 x FF): load factory.dat")},
                   {"15", N_("the chip holds other bytes, without 55 99")},
               },
               6);
}

struct Common {
    // Empty when --port was not given; choose_port then looks at the other sources.
    std::optional<std::string> port;
    // Filled in by main from the text of --tries, once that has been checked to lie in 1 to
    // kMostTries.
    int tries = kRunsPerRead;
    bool no_history = false;

    // Turns the option, which says no, into a use, which says yes, and names who writes: restore
    // and undo pass HistoryWriter::Undo, set and load keep the default.
    HistoryUse history(HistoryWriter writer = HistoryWriter::Vlanctl) const {
        return {!no_history, writer};
    }
};

// The highest --tries: a read of 100 runs takes over three minutes already.
constexpr unsigned kMostTries = 100;

// The file's bytes, up to a whole image, as the window's load takes them. A longer file is
// no image of this switch (another chip's dump, or no dump at all) and is refused, unless
// only its first image is wanted, as show looks at it.
// "-", the standard stream as every terminal tool takes it, and how messages name it.
constexpr std::string_view kStandardStream = "-";

// For messages and JSON only. The name given on the command line must still be compared with
// kStandardStream, since this text is translated.
std::string named(const std::string& file) {
    return file == kStandardStream ? _("the standard input") : file;
}

// Up to into.size() bytes from descriptor fd, until its end.
ReadResult read_stream(int fd, std::span<std::uint8_t> into) {
    ReadResult read;
    // A pipe may hand over its bytes in pieces, so one read is not enough. With room for 129 bytes
    // and pieces of 100 and 40, the second call asks for 29 and the loop ends at 129.
    while (read.count < into.size()) {
        const ssize_t got = ::read(fd, into.data() + read.count, into.size() - read.count);
        // Interrupted before any byte came: the same call is made again, and nothing is lost or
        // counted twice.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The end of the stream leaves error empty; a failure sets it, and count still tells how
        // many bytes came before it.
        if (got <= 0) {
            read.error =
                got < 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
            break;
        }
        read.count += static_cast<std::size_t>(got);
    }
    return read;
}

// All of bytes to descriptor fd.
std::error_code write_stream(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // A pipe or device may take only part of the bytes; the span is cut by what was taken, and
        // the rest goes in the next round.
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write of nothing sets no errno, so EIO stands in for it; going round again could loop
        // for ever.
        if (put <= 0) {
            return std::error_code(put < 0 ? errno : EIO, std::generic_category());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return {};
}

std::vector<std::uint8_t> read_file(const std::string& file, bool first_image_only = false) {
    // One byte more than an image, so that a longer file shows itself as 129 bytes read, without
    // reading the rest of it.
    std::array<std::uint8_t, kImageSize + 1> bytes{};
    const ReadResult read =
        file == kStandardStream ? read_stream(STDIN_FILENO, bytes) : read_image_file(file, bytes);
    const std::string name = named(file);
    if (read.error && read.count == 0) {
        throw Failure(kBadFile, filled(_("cannot read %s: %s; give an image file of up to 128 "
                                         "bytes"),
                                       name, errno_text(read.error.value())));
    }
    // Reached with no error: the file or stream ended at once. An empty file is refused here,
    // since load would otherwise find nothing to change and call it a success.
    if (read.count == 0) {
        throw Failure(kBadFile,
                      filled(_("%s is empty: an image file holds up to 128 bytes"), name));
    }
    // With first_image_only the extra byte is allowed, and the return below cuts it off.
    if (read.count > kImageSize && !first_image_only) {
        throw Failure(kBadFile, filled(_("%s holds more than 128 bytes, the switch's whole image: "
                                         "give an image file of up to 128 bytes"),
                                       name));
    }
    // Returns what was there, 1 to 128 bytes, without padding: load and diff depend on the size to
    // know how much the file covers.
    return {bytes.begin(), bytes.begin() + static_cast<long>(std::min(read.count, kImageSize))};
}

// What the command printed reached stdout, or the command fails: a full disk, a closed
// pipe or /dev/full must not pass for a result. What it did stays done and is said.
int output_checked(int status) {
    // Both are asked: fflush reports a failure of what was still buffered, ferror one that
    // happened earlier, when a full buffer was written out.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    std::fprintf(stderr, _("%s: cannot write the output (%s); the command itself was done\n"),
                 program_name().c_str(), std::strerror(errno));
    // Replaces even a status of success or of a difference, so that a script does not take cut-off
    // output for the whole.
    return kBadFile;
}

SwitchTools tools_for(const Common& common) {
    // Where every command that needs the switch gets its tools: from this program's own folder,
    // and for the port that choose_port settles on.
    return SwitchTools(program_folder(), choose_port(common.port).setting);
}

// Only an image that begins with the signature is shown as a configuration; anything else
// leaves stdout empty, or with raw only the bytes, marked as no configuration, and ends
// in its error.
int show(const Common& common, const std::optional<std::string>& file, bool json, bool bytes,
         bool raw) {
    std::vector<std::uint8_t> image;
    // Kept and thrown only at the end, because --raw has to print the bytes first even when they
    // are refused as a configuration.
    std::optional<Failure> refusal;
    if (file) {
        // Here a long dump is allowed; its first 128 bytes are shown, and a note below tells that
        // there was more.
        image = read_file(*file, true);
        if (!goodread(image)) {
            refusal = Failure(kBadFile, filled(_("%s does not begin with 55 99, the switch's "
                                                 "signature: no image file (show --raw prints its "
                                                 "bytes)"),
                                               named(*file)));
        }
    } else {
        SwitchTools tools = tools_for(common);
        const ReadOutcome read = tools.read(common.tries);
        image.assign(read.image.begin(), read.image.end());
        // The image is kept although the read was not good, for raw to print.
        if (!read.good) {
            refusal = unsigned_read(tools, read.image, common.tries);
        }
    }
    if (raw) {
        std::fputs(raw_text(image).c_str(), stdout);
    } else if (!refusal) {
        std::fputs((json ? show_json(image) : show_text(image, bytes)).c_str(), stdout);
    }
    // Sends the image out before the note or the error goes to stderr, so that they come in that
    // order where both streams share a terminal.
    std::fflush(stdout);
    std::error_code error;
    // The size is asked only for a named file. Where it can't be told, as for a FIFO, error is set
    // and the note is left out; it is also left out when nothing was shown.
    if (const std::uintmax_t size =
            file && *file != kStandardStream ? fs::file_size(*file, error) : 0;
        (raw || !refusal) && !error && size > image.size()) {
        tell(program_name(), filled(_("%s is %s bytes long; only its first %s are shown"), *file,
                                    size, image.size()));
    }
    if (refusal) {
        throw *refusal;
    }
    return kDone;
}

// How many cells a write stored, beside the check's 128.
std::string cells_written(std::size_t cells) {
    // The count is given twice, once to choose the singular or plural form and once to fill the
    // first place.
    return filled(_n("%s cell written, %s checked", "%s cells written, %s checked", cells), cells,
                  kImageSize);
}

// Changed is the default; All is only for --all-cells.
CellsWritten cells_of(bool all_cells) {
    return all_cells ? CellsWritten::All : CellsWritten::Changed;
}

int set(const Common& common, const std::vector<std::string>& words, bool dry_run, bool all_cells,
        bool json) {
    // Comes before the tools are made, so a bad word ends the command before the port is chosen or
    // the switch read.
    const VlanChange change = parse_change(words);
    SwitchTools tools = tools_for(common);
    const EepromImage before = tools.read_signed(common.tries);
    // The change is made on a copy: bytes that no word names stay as read, and before is still
    // there for the comparison and the history.
    EepromImage after = before;
    apply(change, after);
    const std::string changed = changes(before, after);
    std::optional<std::size_t> written;
    // When nothing would change, nothing is written, --all-cells or not; written then stays empty,
    // which write_json gets as "no write".
    if (!changed.empty() && !dry_run) {
        // before is passed as a good read, since read_signed returned it; it is the image to be
        // kept in the history.
        written = write_keeping_before(tools, {before, true}, after, common.history(),
                                       cells_of(all_cells));
    }
    if (json) {
        print_json(write_json({}, before, after, written, dry_run));
    } else if (changed.empty()) {
        std::puts(_("the switch holds this already; nothing written"));
    } else if (dry_run) {
        std::printf("%s\n%s", _("would write (dry run, nothing written):"), changed.c_str());
    } else {
        // Only here is written used without a test: the branches before it have taken the cases in
        // which no write was made.
        std::printf("%s\n%s", filled(_("written and checked: %s"), cells_written(*written)).c_str(),
                    changed.c_str());
    }
    return kDone;
}

// Block devices are left out on purpose of the test, as are ordinary files and folders: save does
// not write those as a stream.
bool is_stream(mode_t mode) {
    return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// A character device, a FIFO or a socket at file, opened for writing as a stream, as cat's
// output is: /dev/stdout on a pipe or a terminal. -1 for anything else, an ordinary file
// or a folder first, which is replaced or refused, never written in place.
int stream_at(const std::string& file) {
    struct stat status {};
    // A file that does not exist yet also ends here, with -1, and is then created by the replacing
    // path in save.
    if (::stat(file.c_str(), &status) != 0 || !is_stream(status.st_mode)) {
        return -1;
    }
    // O_NOCTTY keeps a terminal opened here from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor from programs started later. A FIFO without a reader makes open wait for one.
    const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Known to be a stream by now, so a failure is told at once; -1 would send save on to
        // replace the device or FIFO with a file.
        throw Failure(kBadFile,
                      filled(_("cannot save %s: %s; nothing saved"), file, errno_text(errno)));
    }
    // What was opened is looked at, not what stood there before: it may have been replaced.
    if (::fstat(fd, &status) != 0 || !is_stream(status.st_mode)) {
        ::close(fd);
        // No stream any more: save goes on as for any other name.
        return -1;
    }
    return fd;
}

// Whether file is where stdout goes: "-", or /dev/stdout, or the FIFO or device it is on.
bool is_standard_output(const std::string& file) {
    struct stat named {};
    struct stat out {};
    // Device and inode together identify a file, whatever name leads to it. So "save out.bin
    // --json > out.bin" is caught too, where the JSON and the image would share one file.
    return file == kStandardStream ||
           (::stat(file.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
            named.st_dev == out.st_dev && named.st_ino == out.st_ino);
}

// "-" and a stream (a device, a FIFO) get the 128 bytes written to them, and the line that
// says so goes to stderr. Any other file is replaced whole and at once, synced. A link keeps
// leading where it led; the file it leads to is replaced, keeping its mode, and its owner
// and group where this user may. A file that this user may not write is refused, as cp
// refuses it. With json, what was saved is told on stdout instead, where the image then
// may not go (main refuses it).
int save(const Common& common, const std::string& file, bool json) {
    // The whole image is read before the target is opened or replaced, so a switch that does not
    // answer leaves an existing file as it was.
    const EepromImage image = tools_for(common).read_signed(common.tries);
    const auto saved = [&](bool stream) {
        print_json({{"file", file}, {"bytes", image.size()}, {"stream", stream}});
    };
    // Decided by the word alone, so "-" is not looked up as a file of that name.
    const bool to_stdout = file == kStandardStream;
    if (const int fd = to_stdout ? STDOUT_FILENO : stream_at(file); fd >= 0) {
        const std::error_code error = write_stream(fd, image);
        // Only a descriptor that stream_at opened is closed; stdout is still needed by
        // output_checked at the end.
        if (!to_stdout) {
            ::close(fd);
        }
        const std::string name = to_stdout ? _("the standard output") : file;
        if (error) {
            throw Failure(kBadFile, filled(_("cannot write the switch's 128 bytes to %s: %s"), name,
                                           errno_text(error.value())));
        }
        if (json) {
            saved(true);
        } else {
            // Told on stderr, because stdout may be carrying the image itself.
            tell(program_name(), filled(_("wrote the switch's 128 bytes to %s"), name));
        }
        return kDone;
    }
    const std::error_code error =
        replace_file(file, std::as_bytes(std::span(image)),
                     {.keep_mode = true, .follow_link = true, .sync = true, .writable_only = true});
    // Asked before the general error, to give this refusal a text of its own.
    if (error == not_an_ordinary_file()) {
        throw Failure(kBadFile, filled(_("%s is not an ordinary file; nothing saved"), file));
    }
    if (error) {
        throw Failure(kBadFile, filled(_("cannot save %s: %s; nothing saved"), file,
                                       errno_text(error.value())));
    }
    if (json) {
        saved(false);
    } else {
        std::printf("%s\n", filled(_("saved the switch's 128 bytes in %s"), file).c_str());
    }
    return kDone;
}

int load(const Common& common, const std::string& file, bool each, bool all_cells, bool json) {
    const std::vector<std::uint8_t> bytes = read_file(file);
    // A function, since the same refusal is thrown from two places: before the switch is read and
    // after the file has been laid over its image.
    const auto unsigned_file = [&] {
        return Failure(kBadFile, filled(_("%s does not begin with 55 99, the switch's signature; "
                                          "nothing written"),
                                        named(file)));
    };
    const bool whole = bytes.size() == kImageSize;
    // A whole file must carry the signature itself, so it can be refused without reading the
    // switch. A shorter one is judged later, together with the switch's bytes, except with --each,
    // where it is checked now, provided that it is long enough to hold the signature.
    if ((whole || (each && bytes.size() >= kSignature.size())) && !goodread(bytes)) {
        throw unsigned_file();
    }
    SwitchTools tools = tools_for(common);
    if (each) {
        if (json) {
            throw Failure(kBadCommandLine, _("load --each tells each switch in a line of its own, "
                                             "not in JSON; nothing was read or written"));
        }
        // From here on load_each does the whole work, switch after switch; the code below handles
        // a single one.
        return load_each(tools, bytes, file, common.tries, common.history());
    }
    // The switch is read first in every case: its image goes to the history, and a shorter
    // file takes the rest from it, which must then be a configuration.
    const ReadOutcome before =
        whole ? tools.read(common.tries) : ReadOutcome{tools.read_signed(common.tries), true};
    EepromImage image = before.image;
    // Lays the file over the image from byte 0: a file of 54 bytes replaces bytes 0 to 53, and 54
    // to 127 stay as read.
    std::copy(bytes.begin(), bytes.end(), image.begin());
    // Matters for a short file, whose first bytes may have replaced a good signature; nothing has
    // been written yet.
    if (!goodread(image)) {
        throw unsigned_file();
    }
    // The file's part of the JSON, the same in both outcomes; write_json gets it to start from.
    const nlohmann::ordered_json given = {{"file", named(file)}, {"file_bytes", bytes.size()}};
    // Compares the whole 128 bytes, so a short file counts as already there when its own bytes
    // match.
    if (image == before.image) {
        if (json) {
            print_json(write_json(given, before.image, image, std::nullopt, false));
            return kDone;
        }
        std::printf("%s\n",
                    filled(_("the switch holds the %s bytes of %s already; nothing written"),
                           bytes.size(), named(file))
                        .c_str());
        return kDone;
    }
    const std::size_t written =
        write_keeping_before(tools, before, image, common.history(), cells_of(all_cells));
    if (json) {
        print_json(write_json(given, before.image, image, written, false));
        return kDone;
    }
    std::printf("%s\n",
                filled(whole ? _("written and checked: %s bytes of %s; %s")
                             : _("written and checked: %s bytes of %s, the rest as the switch held "
                                 "them; %s"),
                       bytes.size(), named(file), cells_written(written))
                    .c_str());
    std::fputs(changes(before.image, image).c_str(), stdout);
    return kDone;
}

int diff(const Common& common, const std::string& file, bool json) {
    const std::vector<std::uint8_t> bytes = read_file(file);
    // The file is read first, so a bad file name is told without waiting for the switch.
    const EepromImage image = tools_for(common).read_signed(common.tries);
    const std::string differs = differences(image, bytes);
    if (json) {
        nlohmann::ordered_json told = {
            {"file", named(file)}, {"file_bytes", bytes.size()}, {"same", differs.empty()}};
        // Adds the cells, rows and flag to the same object, after the file's own fields, so that
        // one JSON value carries the whole answer.
        told.update(differences_json(image, bytes));
        print_json(told);
        // A difference is a result and not a Failure: it is returned, so the output is still
        // printed and checked, and a script can tell it from an error.
        return differs.empty() ? kDone : kFileDiffers;
    }
    if (differs.empty()) {
        std::printf(
            "%s\n",
            filled(_("the switch holds the %s bytes of %s"), bytes.size(), named(file)).c_str());
        return kDone;
    }
    std::fputs(differs.c_str(), stdout);
    return kFileDiffers;
}

int history(const Common& common, const std::vector<std::string>& words, bool json, bool raw,
            bool force) {
    // Without words it is the list, which has no use for --raw or --force; they are refused
    // instead of passed over in silence.
    if (words.empty()) {
        if (raw || force) {
            throw Failure(kBadCommandLine, filled(_("%s is for history show N or restore N; "
                                                    "nothing was read or written"),
                                                  raw ? "--raw" : "--force"));
        }
        return list_history(json);
    }
    // Past this test words[0] is show or restore and words[1] exists, which the rest relies on.
    // The number itself is left to the functions that get it.
    if (words.size() != 2 || (words[0] != "show" && words[0] != "restore")) {
        throw Failure(kBadCommandLine, _("history takes nothing, show N or restore N; nothing "
                                         "was read or written"));
    }
    if (force && words[0] == "show") {
        throw Failure(kBadCommandLine, _("--force is for restore N, not show N; nothing was "
                                         "read or written"));
    }
    if (raw && words[0] == "restore") {
        throw Failure(kBadCommandLine,
                      _("--raw is for show N, not restore N; nothing was read or written"));
    }
    // Answered without making the tools, so a kept image can be shown with no switch or port at
    // hand.
    if (words[0] == "show") {
        return show_history(words[1], json, raw);
    }
    SwitchTools tools = tools_for(common);
    // Recorded as Undo, the same as the undo command, which calls this function with no entry
    // named.
    return restore_history(tools, words[1], force, common.history(HistoryWriter::Undo),
                           common.tries, json);
}

int port(const Common& common, const std::optional<std::string>& setting, bool list, bool kinds,
         bool json) {
    // The order of the tests decides when several are given: --kinds, then --list, then SETTING,
    // and with none of them the port in use.
    if (kinds) { // for the completion: each kind's prefix, and "file" where a file follows it
        for (const PortKind* kind : port_kinds()) {
            // The prefix is printed by its length, since a view need not end in a null character.
            std::printf("%.*s%s\n", static_cast<int>(kind->prefix.size()), kind->prefix.data(),
                        kind->path_argument == PathArgument::Always ? " file" : "");
        }
        return kDone;
    }
    if (list) {
        std::fputs((json ? offered_ports_json() : offered_ports()).c_str(), stdout);
        return kDone;
    }
    if (setting) {
        // Returns the setting as kept and how it was found usable; both go into the answer, with
        // the file that holds it.
        const KeptPort kept = remember_port(*setting);
        if (json) {
            print_json({{"setting", kept.setting},
                        {"through_allowio", kept.through_allowio},
                        {"remembered_file", remembered_port_file().string()}});
        } else {
            // TRANSLATORS: the setting, what it is ("opens" or "is a parallel port that allowio
            // grants ..."), the file that keeps it.
            std::printf("%s\n", filled(_("%s %s; remembered in %s"), kept.setting, kept.how,
                                       remembered_port_file().string())
                                    .c_str());
        }
        return kDone;
    }
    // Makes no tools and does not touch the switch: it tells which setting a command would use
    // now, and from which source.
    const PortChoice choice = choose_port(common.port);
    if (json) {
        print_json({{"setting", choice.setting},
                    {"source", source_name(choice.source)},
                    {"remembered_file", remembered_port_file().string()}});
    } else {
        std::printf("%s (%s)\n", choice.setting.c_str(), choice.told.c_str());
    }
    return kDone;
}

// Descriptors 0 to 2 that were closed at the start are opened on /dev/null: a file that
// this program opens would take the place of a standard stream, the port's lock among them,
// and be lost to the tools, which get /dev/null there.
void keep_standard_descriptors() {
    // Must go upwards: open gives the lowest free number, so 0 has to be filled before 1 is tried,
    // or the wrong one would be taken.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // EBADF alone means closed; a descriptor that is open, on whatever it may be, is left as
        // it is.
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free descriptor, fd itself.
            ::open("/dev/null", O_RDWR);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // First of all, before anything here can open a file and be given 0, 1 or 2.
    keep_standard_descriptors();
    const LanguageWord language = language_word(argc, argv);
    // The language must be set before the parser is built, because _() looks each help text up at
    // the moment it is passed in. That is why --lang is picked out of argv beforehand.
    speak(chosen_language(language.language));
    const std::string name = program_name();
    CLI::App app{_("The VLANs of a q7352s switch from a terminal: show, set, save, load and "
                   "compare its configuration, and choose the port it is reached by."),
                 name};
    app.formatter(std::make_shared<HelpFormat>());
    app.set_help_flag("-h,--help", _("this help"));
    app.set_version_flag("--version", name + " " Q7352_VERSION, _("the version"));
    app.footer(footer(name));
    // Exactly one command per run. The variables below that several commands bind, such as json,
    // file, raw and all_cells, can be shared because of it.
    app.require_subcommand(1);
    Common common;
    // Text and not a number, so that a bad value is refused below with this program's own message.
    // It also serves as the default shown in the help.
    std::string tries = std::to_string(kRunsPerRead);
    app.add_option("-p,--port", common.port, _("the port setting, as Q7352_PORT takes it"))
        ->type_name("SETTING");
    app.add_flag("--no-history", common.no_history,
                 _("write without keeping the switch's image in the history first"));
    app.add_option("--tries", tries,
                   filled(_("reader runs of a read, 1 to %s (default %s)"), kMostTries, tries))
        ->type_name("N");
    // Taken from the command line before anything else; here for the help and so that CLI11
    // lets it stand before or after the command.
    std::string language_asked;
    app.add_option("--lang", language_asked,
                   _("the language of this run and of the tools it starts, en or zh (default: "
                     "the environment's, as gettext chooses it)"))
        ->type_name("LANGUAGE");

    // Every command made by the function below, in that order; names is filled from it later and
    // has to keep the same order.
    std::vector<CLI::App*> commands;
    const auto command = [&](const char* word, const std::string& what) {
        CLI::App* sub = app.add_subcommand(word, what);
        // Without this, "show --port X" would fail, as --port belongs to the main parser and not
        // to show.
        sub->fallthrough(); // the common options after the command word too
        sub->group(kCommandsGroup);
        sub->footer(common_options(name));
        commands.push_back(sub);
        return sub;
    };

    std::optional<std::string> show_file;
    bool json = false;
    bool bytes = false;
    bool raw = false;
    CLI::App* show_command = command(
        "show",
        _("read the switch (or an image file) and print its VLANs as the window shows them"));
    show_command->add_option("FILE", show_file,
                             _("an image file instead of the switch; - for the standard input"));
    show_command->add_flag(
        "-j,--json", json,
        filled(_("JSON: %s"), "signature, signature_ok, unicast, rows, groups, bytes"));
    show_command->add_flag("--bytes", bytes,
                           _("also the shown bytes 0 to 53, as i2cdump prints them"));
    // CLI11 looks excluded options up by name when this is called, so --json and --bytes must have
    // been added before.
    show_command
        ->add_flag("--raw", raw,
                   _("the bytes as read, also without 55 99 (marked as no configuration)"))
        ->excludes("--json", "--bytes");

    std::vector<std::string> words;
    bool dry_run = false;
    CLI::App* set_command =
        command("set", _("read the switch, change what the words name, write it and check it"));
    set_command
        ->add_option("WORDS", words,
                     _("PORT_n=LIST, unicast=on|off, defaults, clear, groups LIST..."))
        ->required();
    set_command->add_flag("-n,--dry-run", dry_run,
                          _("read and print what would be written; write nothing"));
    bool all_cells = false;
    // One text for set and load, which offer the same option.
    const char* const kAllCellsHelp =
        _("write all 128 cells, not only those whose byte changes (the check reads all 128 "
          "either way)");
    set_command->add_flag("--all-cells", all_cells, kAllCellsHelp);
    const std::string kWriteJson =
        "written, dry_run, cells_written, checked, changes (rows, unicast, cells)";
    set_command->add_flag("-j,--json", json, filled(_("JSON: %s"), kWriteJson));
    const std::string kRestoreJson =
        filled(_("entry (as history --json lists it), %s"), kWriteJson);
    // Replaces the plain footer that command gave it; set_words ends with the common options
    // itself, so they are not lost.
    set_command->footer(set_words(name));

    std::string file;
    CLI::App* save_command =
        command("save", _("the switch's 128 bytes into FILE, replaced whole and at once"));
    save_command
        ->add_option("FILE", file, _("the image file; - or a device or FIFO: written to it"))
        ->required();
    save_command->add_flag("-j,--json", json, "JSON: file, bytes, stream");
    CLI::App* load_command = command(
        "load", _("write FILE's bytes into the switch and check them; a shorter file takes the "
                  "rest from the switch"));
    load_command->add_option("FILE", file, _("the image file; - for the standard input"))
        ->required();
    bool each = false;
    load_command->add_flag("--each", each,
                           _("switch after switch until interrupted: wait for one to answer, write "
                             "and check it, one line each, wait until it is gone"));
    load_command->add_flag("--all-cells", all_cells, kAllCellsHelp);
    load_command->add_flag("-j,--json", json,
                           filled(_("JSON: %s"), "file, file_bytes, " + kWriteJson));
    CLI::App* diff_command =
        command("diff", _("the switch against FILE, cell by cell, and the rows that differ"));
    diff_command->add_option("FILE", file, _("the image file; - for the standard input"))
        ->required();
    diff_command->add_flag("-j,--json", json,
                           filled(_("JSON: %s"), "file, file_bytes, same, cells, rows, unicast"));

    std::optional<std::string> port_setting;
    bool list = false;
    bool kinds = false;
    CLI::App* port_command = command(
        "port", _("print the port in use and where it comes from; with SETTING check it and "
                  "remember it for this user"));
    port_command->add_option("SETTING", port_setting, kind_names());
    port_command->add_flag("--list", list, _("the ports this machine offers"));
    port_command->add_flag("-j,--json", json,
                           filled(_("JSON: %s; with SETTING %s; with --list %s"),
                                  "setting, source, remembered_file",
                                  "setting, through_allowio, remembered_file",
                                  "kinds, kind, title, ports (setting, about), none"));
    // An empty group keeps an option out of the help in CLI11, though it is still accepted.
    port_command->add_flag("--kinds", kinds)->group(""); // for the completion

    std::vector<std::string> history_words;
    bool force = false;
    CLI::App* history_command = command(
        "history", _("the writes kept, newest first; show N prints the image write N replaced, "
                     "restore N writes it back"));
    // Takes any number of words; history checks their count and meaning itself, to refuse them in
    // its own terms.
    history_command->add_option("ACTION", history_words, _("show N or restore N"));
    history_command->add_flag(
        "-j,--json", json,
        filled(_("JSON: the list; show N: the image as show --json gives it; restore N: %s"),
               kRestoreJson));
    history_command->add_flag("--raw", raw, _("show N: the bytes as kept"))->excludes("--json");
    history_command->add_flag("--force", force,
                              _("restore N: also an image without 55 99 (a blank chip's)"));
    // The folder is asked for now, so that the help names the one this user's writes go to.
    history_command->footer(wrapped(filled(_("Kept in %s ($XDG_STATE_HOME/q7352/history): one "
                                             "image file per write and an index. Every write "
                                             "keeps the image it replaces first."),
                                           History().folder().string()),
                                    kHelpWidth) +
                            "\n\n" + common_options(name));
    CLI::App* undo_command = command(
        "undo", _("write back the image that the last write on this port replaced, and check it"));
    undo_command->add_flag("--force", force, _("also an image without 55 99 (a blank chip's)"));
    undo_command->add_flag("-j,--json", json, filled(_("JSON: %s"), kRestoreJson));

    CLI::App* probe_command =
        command("probe", _("check the cable: the port, the lines, the addresses that answer, two "
                           "reads, what the chip holds; writes nothing"));
    probe_command->add_flag("-j,--json", json,
                            filled(_("JSON: %s"), "port, opens, error, lines, address, answering, "
                                                  "reads_agree, broken_at, first_difference, "
                                                  "verdict, status"));
    probe_command->footer(probe_statuses() + "\n" + common_options(name));

    std::optional<std::string> asked;
    CLI::App* help_command = command("help", _("this help; with COMMAND, that command's"));
    help_command->add_option("COMMAND", asked, _("one of the commands above"));

    std::vector<std::string> names;
    // Same order as commands, so that a position in names is a position in commands: find_command
    // relies on it.
    for (const CLI::App* sub : commands) {
        names.push_back(sub->get_name());
    }
    // Returns null for a word that is no command; the callers test for it and suggest another
    // word.
    const auto find_command = [&](const std::string& word) -> CLI::App* {
        const auto at = std::find(names.begin(), names.end(), word);
        return at == names.end() ? nullptr : commands[static_cast<std::size_t>(at - names.begin())];
    };
    // --json asks for the refusal of the command line in JSON too, before CLI11 has set it.
    const bool json_asked = std::any_of(argv + 1, argv + argc, [](const char* word) {
        return std::string_view(word) == "-j" || std::string_view(word) == "--json";
    });
    // Every refusal of the command line goes through here: one line on stderr, the same text in
    // JSON if that was asked for, and kBadCommandLine as the status. It must run before any
    // command has started, as the text says that nothing was read or written.
    const auto refuse = [&](const std::string& what, const CLI::App* sub) {
        // With a known command the hint leads to that command's help; without one, or for help
        // itself, to the main help.
        const std::string help =
            name + (sub != nullptr && sub != help_command ? " " + sub->get_name() : "") + " --help";
        // A question, "did you mean 'show'?", ends its sentence.
        const bool question = what.ends_with('?') || what.ends_with("？");
        const std::string line = filled(question ? _("%s Nothing was read or written (%s)")
                                                 : _("%s; nothing was read or written (%s)"),
                                        what, help);
        if (json_asked) {
            print_json({{"status", kBadCommandLine}, {"error", line}});
        }
        tell(name, line);
        return kBadCommandLine;
    };

    if (language.wrong) {
        return refuse(filled(_("--lang takes en or zh, not %s"), q7352::quoted(*language.wrong)),
                      nullptr);
    }
    // The command word is looked at first: CLI11 would take an unknown one for a stray word.
    const CommandWord found = find_command_word(app, argc, argv);
    const CLI::App* chosen = found.word ? find_command(*found.word) : nullptr;
    if (found.word && chosen == nullptr) {
        // A suggestion from the words as a whole comes first; unknown_command has only the one
        // word to go by.
        if (const std::optional<std::string> meant = in_order(app, name, argc, argv, names)) {
            return refuse(filled(_("unknown command %s; did you mean %s?"),
                                 q7352::quoted(*found.word), q7352::quoted(*meant)),
                          nullptr);
        }
        return refuse(unknown_command(*found.word, names), nullptr);
    }
    if (!found.refusal.empty()) {
        return refuse(found.refusal, chosen);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help and --version as exceptions with exit code 0, so they are not
        // refusals. exit prints the text, and output_checked makes sure that it arrived.
        if (error.get_exit_code() == 0) {
            return output_checked(app.exit(error)); // --help, --version
        }
        return refuse(refusal(app, chosen, error), chosen);
    }
    unsigned runs = 0;
    // Has to come after parse, which fills tries; 0, 101 and text that is no number all end here.
    if (!parse_count(tries, runs) || runs < 1 || runs > kMostTries) {
        return refuse(filled(_("--tries takes a whole number from 1 to %s, not %s"), kMostTries,
                             q7352::quoted(tries)),
                      chosen);
    }
    common.tries = static_cast<int>(runs);
    // Refused before the switch is read, since the JSON would be mixed into the 128 bytes.
    if (*save_command && json && is_standard_output(file)) {
        return refuse(_("--json and the image can't both go to the standard output"), save_command);
    }
    if (list && port_setting) {
        return refuse(_("port takes SETTING or --list, not both"), port_command);
    }
    // Help is answered before the signals are set up and without tools, so it works with no port
    // at all.
    if (*help_command) {
        if (!asked) {
            std::fputs(
                app.get_formatter()->make_help(&app, name, CLI::AppFormatMode::Normal).c_str(),
                stdout);
            return kDone;
        }
        const CLI::App* sub = find_command(*asked);
        if (sub == nullptr) {
            return refuse(unknown_command(*asked, names), nullptr);
        }
        std::fputs(sub->help(name).c_str(), stdout);
        return kDone;
    }

    // Placed after the command line has been dealt with: until here a signal simply ends the
    // program, and from here on it is turned into a Failure, which the catch below reports like
    // any other.
    end_on_signals();
    try {
        // One function, so that each command's status passes through the same output_checked and
        // each Failure through the same catch.
        const auto status = [&] {
            if (*show_command) {
                return show(common, show_file, json, bytes, raw);
            }
            if (*set_command) {
                return set(common, words, dry_run, all_cells, json);
            }
            if (*save_command) {
                return save(common, file, json);
            }
            if (*load_command) {
                return load(common, file, each, all_cells, json);
            }
            if (*diff_command) {
                return diff(common, file, json);
            }
            if (*history_command) {
                return history(common, history_words, json, raw, force);
            }
            if (*undo_command) {
                // Undo is a restore without an entry named; the empty argument leaves the choice
                // of the image to restore_history.
                SwitchTools tools = tools_for(common);
                return restore_history(tools, {}, force, common.history(HistoryWriter::Undo),
                                       common.tries, json);
            }
            if (*probe_command) {
                SwitchTools tools = tools_for(common);
                return probe(tools, json);
            }
            // What remains is port, since help has returned already and the parser demands one
            // command.
            return port(common, port_setting, list, kinds, json);
        };
        // Inside the try, so that output is checked after the command has succeeded; a command
        // that throws goes to the catch and keeps its own status.
        return output_checked(status());
    } catch (const Failure& failure) {
        // A script that asked for JSON gets the error on stdout in that form too, beside the line
        // on stderr.
        if (json) {
            print_json({{"status", failure.status()}, {"error", failure.what()}});
        }
        // Flushes what the command had printed before the error line goes to stderr, so that the
        // error comes last on a shared terminal.
        std::fflush(stdout);
        tell(name, failure.what());
        return failure.status();
    }
}
