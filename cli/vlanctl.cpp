// vlanctl: the switch's VLANs from a terminal. Reads the switch through romdump, changes
// only what the command names, writes it with romburn and checks it as the window does.
// The launcher q7352 hands it every command line that has words.
#include "cli/outcome.h"
#include "cli/port_choice.h"
#include "cli/report.h"
#include "cli/switch_tools.h"
#include "cli/vlan_words.h"
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/port_kinds.h"
#include "tools/transfer.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace q7352;
using namespace q7352::cli;
namespace fs = std::filesystem;

namespace {

const char* const kFooter = R"(The port: --port, else Q7352_PORT, else the one remembered with
'vlanctl port SETTING', else ppdev:/dev/parport0. 'vlanctl port --list' shows this
machine's ports. The read makes up to 7 runs of romdump, 2 s apart, until the image begins
with the signature 55 99. Progress goes to stderr when it is a terminal; errors are one
line on stderr.

Run as 'q7352 COMMAND ...' too; 'q7352' alone opens the window.

Exit statuses:
  0  done (diff: the switch holds the file's bytes)
  1  diff: the switch and the file differ
  2  bad command line: nothing was read or written
  3  the switch did not answer: no 55 99 in any run, or no acknowledge while written
  4  written, but the switch read back differs; the cells are named
  5  the port, a tool or allowio can't be used
  6  a file can't be read or written, or holds no image (show: no 55 99)
  130  interrupted)";

const char* const kCommonOptions =
    "--port SETTING and --tries N (vlanctl --help) go before or after the command.";

const char* const kSetWords = R"(Words, applied in order:
  PORT_n=LIST      port n's VLAN (n 1 to 8): ports and ranges such as 1,3-5, or all, or
                   none for the port alone; the port itself is always a member
  unicast=on|off   whether the VLAN configuration applies to unicast frames
  defaults         every port in every VLAN, unicast off (first, if given)
  clear            every port alone, unicast off (first, if given)
Every byte not named goes back as read. Examples:
  vlanctl set PORT_2=1-4 PORT_3=none unicast=on
  vlanctl set clear PORT_1=all)";

struct Common {
    std::optional<std::string> port;
    int tries = kRunsPerRead;
};

// The file's first bytes, up to a whole image, as the window's load takes them.
std::vector<std::uint8_t> read_file(const std::string& name) {
    EepromImage bytes{};
    const ReadResult read = read_image_file(name, bytes);
    if (read.error && read.count == 0) {
        throw Failure(kBadFile, "cannot read " + name + ": " + read.error.message() +
                                    "; give an image file of up to 128 bytes");
    }
    if (read.count == 0) {
        throw Failure(kBadFile, name + " is empty: an image file holds up to 128 bytes");
    }
    return {bytes.begin(), bytes.begin() + static_cast<long>(read.count)};
}

// Replaces name whole and at once: a new file beside it, synced, renamed over it. A link
// keeps leading where it led; the file it leads to is replaced, keeping its mode.
void replace_file(const std::string& name, const EepromImage& image) {
    std::error_code error;
    fs::path target = name;
    if (fs::is_symlink(target, error)) {
        target = fs::weakly_canonical(target, error);
    }
    mode_t mode = 0666 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }();
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            throw Failure(kBadFile, name + " is not an ordinary file; nothing saved");
        }
        mode = info.st_mode & 07777;
    }
    std::string fresh =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(fresh.data());
    const auto failed = [&](int number) {
        throw Failure(kBadFile,
                      "cannot save " + name + ": " + std::strerror(number) + "; nothing saved");
    };
    if (fd < 0) {
        failed(errno);
    }
    const bool written =
        ::fchmod(fd, mode) == 0 &&
        ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) &&
        ::fsync(fd) == 0;
    const int number = errno;
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), target.c_str()) != 0) {
        const int why = written ? errno : number;
        ::unlink(fresh.c_str());
        failed(why);
    }
}

SwitchTools tools_for(const Common& common) {
    return SwitchTools(program_folder(), choose_port(common.port).setting);
}

// Only an image that begins with the signature is shown as a configuration; anything else
// leaves stdout empty, or with raw only the bytes, marked as no configuration, and ends
// in its error.
int show(const Common& common, const std::optional<std::string>& file, bool json, bool bytes,
         bool raw) {
    std::vector<std::uint8_t> image;
    std::optional<Failure> refusal;
    if (file) {
        image = read_file(*file);
        if (!goodread(image)) {
            refusal = Failure(kBadFile, *file + " does not begin with 55 99, the switch's "
                                                "signature: no image file (show --raw prints its "
                                                "bytes)");
        }
    } else {
        const ReadOutcome read = tools_for(common).read(common.tries);
        image.assign(read.image.begin(), read.image.end());
        if (!read.good) {
            refusal = no_signature(common.tries);
        }
    }
    if (raw) {
        std::fputs(raw_text(image).c_str(), stdout);
    } else if (!refusal) {
        std::fputs((json ? show_json(image) : show_text(image, bytes)).c_str(), stdout);
    }
    std::fflush(stdout);
    std::error_code error;
    if (const std::uintmax_t size = file ? fs::file_size(*file, error) : 0;
        (raw || !refusal) && !error && size > image.size()) {
        std::fprintf(stderr, "vlanctl: %s is %ju bytes long; only its first %zu are shown\n",
                     file->c_str(), size, image.size());
    }
    if (refusal) {
        throw *refusal;
    }
    return kDone;
}

int set(const Common& common, const std::vector<std::string>& words, bool dry_run) {
    const VlanChange change = parse_change(words);
    SwitchTools tools = tools_for(common);
    const EepromImage before = tools.read_signed(common.tries);
    EepromImage after = before;
    apply(change, after);
    const std::string changed = changes(before, after);
    if (changed.empty()) {
        std::puts("the switch holds this already; nothing written");
        return kDone;
    }
    if (dry_run) {
        std::printf("would write (dry run, nothing written):\n%s", changed.c_str());
        return kDone;
    }
    tools.write_and_check(after);
    std::printf("written and checked:\n%s", changed.c_str());
    return kDone;
}

int save(const Common& common, const std::string& file) {
    const EepromImage image = tools_for(common).read_signed(common.tries);
    replace_file(file, image);
    std::printf("saved the switch's 128 bytes in %s\n", file.c_str());
    return kDone;
}

int load(const Common& common, const std::string& file) {
    const std::vector<std::uint8_t> bytes = read_file(file);
    SwitchTools tools = tools_for(common);
    EepromImage image{};
    std::optional<EepromImage> before;
    if (bytes.size() < image.size()) {
        before = tools.read_signed(common.tries);
        image = *before;
    }
    std::copy(bytes.begin(), bytes.end(), image.begin());
    if (!goodread(image)) {
        throw Failure(kBadFile, file + " does not begin with 55 99, the switch's signature; "
                                       "nothing written");
    }
    tools.write_and_check(image);
    std::printf("written and checked: %zu bytes of %s%s\n", bytes.size(), file.c_str(),
                before ? ", the rest as the switch held them" : "");
    if (before) {
        std::fputs(changes(*before, image).c_str(), stdout);
    }
    return kDone;
}

int diff(const Common& common, const std::string& file) {
    const std::vector<std::uint8_t> bytes = read_file(file);
    const EepromImage image = tools_for(common).read_signed(common.tries);
    const std::string differs = differences(image, bytes);
    if (differs.empty()) {
        std::printf("the switch holds the %zu bytes of %s\n", bytes.size(), file.c_str());
        return kDone;
    }
    std::fputs(differs.c_str(), stdout);
    return kFileDiffers;
}

int port(const Common& common, const std::optional<std::string>& setting, bool list) {
    if (list) {
        std::fputs(offered_ports().c_str(), stdout);
        return kDone;
    }
    if (setting) {
        const KeptPort kept = remember_port(*setting);
        std::printf("%s %s; remembered in %s\n", kept.setting.c_str(), kept.how.c_str(),
                    remembered_port_file().c_str());
        return kDone;
    }
    const PortChoice choice = choose_port(common.port);
    std::printf("%s (%s)\n", choice.setting.c_str(), choice.source.c_str());
    return kDone;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"The VLANs of a q7352s switch from a terminal: show, set, save, load and "
                 "compare its configuration, and choose the port it is reached by.",
                 "vlanctl"};
    app.set_version_flag("--version", "vlanctl " Q7352_VERSION);
    app.footer(kFooter);
    app.require_subcommand(1);
    Common common;
    app.add_option("--port", common.port, "the port setting, as Q7352_PORT takes it")
        ->type_name("SETTING");
    app.add_option("--tries", common.tries, "reader runs of a read (default 7)")
        ->type_name("N")
        ->check(CLI::Range(1, 100));

    const auto command = [&](const char* name, const char* what) {
        CLI::App* sub = app.add_subcommand(name, what);
        sub->fallthrough(); // the common options after the command word too
        sub->footer(kCommonOptions);
        return sub;
    };

    std::optional<std::string> show_file;
    bool json = false;
    bool bytes = false;
    bool raw = false;
    CLI::App* show_command = command(
        "show", "read the switch (or an image file) and print its VLANs as the window shows them");
    show_command->add_option("FILE", show_file, "an image file instead of the switch");
    show_command->add_flag("--json", json,
                           "JSON: signature, signature_ok, unicast, rows (lists of ports), bytes");
    show_command->add_flag("--bytes", bytes,
                           "also the shown bytes 0 to 53, numbered as on the byte page");
    show_command
        ->add_flag("--raw", raw,
                   "the bytes as read, also without 55 99 (marked as no configuration)")
        ->excludes("--json", "--bytes");

    std::vector<std::string> words;
    bool dry_run = false;
    CLI::App* set_command =
        command("set", "read the switch, change what the words name, write it and check it");
    set_command->add_option("WORDS", words, "PORT_n=LIST, unicast=on|off, defaults, clear")
        ->required();
    set_command->add_flag("--dry-run", dry_run,
                          "read and print what would be written; write nothing");
    set_command->footer(std::string(kSetWords) + "\n" + kCommonOptions);

    std::string file;
    CLI::App* save_command =
        command("save", "the switch's 128 bytes into FILE, replaced whole and at once");
    save_command->add_option("FILE", file, "the image file")->required();
    CLI::App* load_command = command(
        "load", "write FILE's bytes into the switch and check them; a shorter file takes the "
                "rest from the switch");
    load_command->add_option("FILE", file, "the image file")->required();
    CLI::App* diff_command =
        command("diff", "the switch against FILE, cell by cell, and the rows that differ");
    diff_command->add_option("FILE", file, "the image file")->required();

    std::optional<std::string> port_setting;
    bool list = false;
    CLI::App* port_command =
        command("port", "print the port in use and where it comes from; with SETTING check it and "
                        "remember it for this user");
    port_command->add_option("SETTING", port_setting, kind_names());
    port_command->add_flag("--list", list, "the ports this machine offers");
    port_command->get_option("SETTING")->excludes("--list");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error); // --help, --version
        }
        std::fprintf(stderr, "vlanctl: %s; nothing was read or written (vlanctl --help)\n",
                     error.what());
        return kBadCommandLine;
    }

    end_on_signals();
    try {
        if (*show_command) {
            return show(common, show_file, json, bytes, raw);
        }
        if (*set_command) {
            return set(common, words, dry_run);
        }
        if (*save_command) {
            return save(common, file);
        }
        if (*load_command) {
            return load(common, file);
        }
        if (*diff_command) {
            return diff(common, file);
        }
        return port(common, port_setting, list);
    } catch (const Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "vlanctl: %s\n", failure.what());
        return failure.status();
    }
}
