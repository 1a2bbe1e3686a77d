// SPDX-License-Identifier: GPL-2.0-or-later
// vlanctl through the real tools on the simulated switch: each command, each exit status,
// and what it leaves alone.
#include "testbed/bus_trace.h"
#include "testbed/child_process.h"
#include "testbed/gpio/fake_gpio_board.h"
#include "testbed/hardware/fake_port.h"
#include "testbed/i2c/fake_i2c_board.h"
#include "testbed/image_files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
// ASignalEndsTheReadAfterTheToolRunning walks it to hand the test's own environment on to a child
// that it starts with posix_spawn.
extern char** environ;

namespace q7352::testing {
namespace {

namespace fs = std::filesystem;

using Variables = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The variables that choose the language, all unset, then those given.
Variables language_variables(const Variables& given) {
    Variables variables;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "Q7352_LANG"}) {
        variables.emplace_back(name, std::nullopt);
    }
    variables.insert(variables.end(), given.begin(), given.end());
    return variables;
}

// The columns of a line of the help: a character of three bytes in UTF-8, as every Chinese
// one of the help is, takes two.
std::size_t terminal_columns(const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        count += length >= 3 ? 2 : 1;
        at += length;
    }
    return count;
}

// The signature, the flag on, port 1's VLAN holding ports 2 and 4, port 8's only port 7,
// every other port in every VLAN; every other byte differs from its neighbours.
Bytes known_image() {
    // Bytes 13 to 20 hold the rows of ports 1 to 8. Bit 7 stands for the row's own port, and bits
    // 0 to 6 for the seven other ports in ascending order, so a bit's meaning shifts with the row.
    // In row 1, 0x85 has bits 0, 2 and 7, which are ports 2, 4 and 1; in row 8, 0xC0 has bits 6
    // and 7, which are ports 7 and 8.
    Bytes image = test_image();
    image[2] = 0x01;
    // All eight rows are opened first and two of them narrowed afterwards. Most expected outputs
    // below, such as FF -> 87 for PORT_2, are worked out from these values, so a change here has
    // to be followed through the literals of the cases.
    for (std::size_t at = 13; at <= 20; ++at) {
        image[at] = 0xFF;
    }
    image[13] = 0x85;
    image[20] = 0xC0;
    return image;
}

// Works on its own copy, so a case can build an expected image from known_image() without
// disturbing the one it compares with. The keys are byte positions and go unchecked into
// operator[], so they have to lie below the image's size. An empty map gives the image back as it
// was.
Bytes with(Bytes image, const std::map<std::size_t, std::uint8_t>& changes) {
    for (const auto& [at, value] : changes) {
        image[at] = value;
    }
    return image;
}

// A user's folders: the switch, the current folder holding a window's 97.dat and temp.dat,
// the temporary folder and the configuration home.
class Vlanctl : public ::testing::Test {
protected:
    // The members are built before this body runs, so scratch_ is there for the paths made from
    // it. create_directory makes a single level, which is enough because all three folders lie
    // directly in the scratch folder. The configuration folder starts empty: no port is remembered
    // until a case does so.
    Vlanctl() {
        for (const fs::path& folder : {work(), tmp(), config()}) {
            fs::create_directory(folder);
        }
        store(sw(), known_image());
        // The two files get different seeds, so one written over the other would show in TearDown
        // as surely as a file changed by a tool.
        store(work() / "97.dat", pattern_of(3));
        store(work() / "temp.dat", pattern_of(5));
    }

    // As 11 is odd, the 128 values are all different, and a byte moved or lost shows in a
    // comparison. The seed is the first byte: seed 7 begins 07 12, which is not the signature, so
    // a case that needs a loadable file has to set bytes 0 and 1 to 55 99 itself.
    static Bytes pattern_of(unsigned seed) {
        Bytes bytes(128);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 11 + seed);
        }
        return bytes;
    }

    fs::path sw() const { return scratch_ / "switch.bin"; }
    fs::path work() const { return scratch_ / "work"; }
    fs::path tmp() const { return scratch_ / "tmp"; }
    fs::path config() const { return scratch_ / "config"; }
    fs::path trace() const { return scratch_ / "bus.vcd"; }
    fs::path remembered() const { return config() / "q7352" / "port"; }

    // Builds the child without starting it, so a case can still change its program, arguments or
    // variables. The port text is glued to the end of the simulated switch's setting and therefore
    // brings its own comma: ",absent" gives "sim:" plus the file plus ",absent".
    ChildSpec child_for(std::vector<std::string> arguments, std::string port = "") const {
        ChildSpec child;
        child.program = VLANCTL;
        child.arguments = std::move(arguments);
        // The child's current folder is the one with the window's two files, so a tool that wrote
        // its files where the user stands would spoil them and fail TearDown.
        child.folder = work();
        // The order of these entries counts: cases reach Q7352_PORT as environment[0] and TMPDIR
        // as environment[1]. An entry put in front of them would make those cases change the wrong
        // variable. With all four set, neither the port nor the folders come from the settings of
        // whoever runs the tests.
        child.environment = {
            {"Q7352_PORT", "sim:" + sw().string() + port},
            {"TMPDIR", tmp().string()},
            {"XDG_CONFIG_HOME", config().string()},
            {"HOME", scratch_.path().string()},
        };
        return child;
    }

    // Starts the child and returns only when it has ended. The cases that must act while vlanctl
    // is still running use RunningChild or run_pausing instead.
    ChildResult run(std::vector<std::string> arguments, std::string port = "") const {
        return run_child(child_for(std::move(arguments), std::move(port)));
    }

    // The child with the variables that choose the language unset, but those given.
    ChildSpec child_choosing(std::vector<std::string> arguments, const Variables& variables) const {
        ChildSpec child = child_for(std::move(arguments));
        const Variables chosen = language_variables(variables);
        child.environment.insert(child.environment.end(), chosen.begin(), chosen.end());
        return child;
    }

    // Every help, the program's and each command's, in the language that variables choose:
    // each line fits a terminal of 80 columns, and holds none of the texts absent.
    void check_every_help(const Variables& variables,
                          std::initializer_list<const char*> absent) const {
        for (const char* command : {"", "show", "set", "save", "load", "diff", "port", "history",
                                    "undo", "probe", "help"}) {
            ChildSpec child = child_choosing({"--help"}, variables);
            if (*command != '\0') {
                child.arguments.insert(child.arguments.begin(), command);
            }
            const ChildResult shown = run_child(child);
            EXPECT_EQ(shown.status, 0) << command;
            std::istringstream lines(shown.out);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_LE(terminal_columns(line), 80u) << command << ": " << line;
            }
            for (const char* text : absent) {
                EXPECT_EQ(shown.out.find(text), std::string::npos) << command << ": " << text;
            }
        }
    }

    // The child as 'nobody', from copies of vlanctl and its tools, on a switch and with a
    // temporary folder that 'nobody' may use.
    void as_ordinary_user(ChildSpec& child) const {
        // This call has to come first, because the tools are then copied into the folder of
        // child.program as it stands afterwards, and vlanctl looks for its tools beside itself.
        // ASSERT_TRUE returns from the function it stands in, which is why this helper returns
        // void.
        ASSERT_TRUE(run_as_ordinary_user(child, scratch_.path())) << "no user 'nobody'";
        for (const char* tool : {"romdump", "romburn", "allowio"}) {
            fs::copy_file(fs::path(VLANCTL).parent_path() / tool,
                          child.program.parent_path() / tool, fs::copy_options::overwrite_existing);
        }
        // The folder itself is open to everyone and not just the file in it, since the simulated
        // switch's lock is a file of its own beside the cells, named after them with .lock added.
        const fs::path open = scratch_ / "open";
        fs::create_directories(open);
        fs::permissions(open, fs::perms::all);
        fs::copy_file(sw(), open / "switch.bin", fs::copy_options::overwrite_existing);
        fs::permissions(open / "switch.bin", fs::perms(0666));
        fs::permissions(tmp(), fs::perms::all);
        // Replaces the whole Q7352_PORT setting, along with any suffix that child_for put there.
        // From here on the child works on the copy, so what it writes appears in open/switch.bin
        // and not in sw().
        child.environment[0].second = "sim:" + (open / "switch.bin").string();
    }

    // A copy of vlanctl and its tools in which tool, once started for the from_run-th time in
    // a command, leaves the file started() and waits for go() before it goes on as itself: a
    // test acts while the tool runs.
    fs::path programs_pausing(const std::string& tool, int from_run = 1) const {
        const fs::path programs = scratch_ / ("pausing-" + tool);
        fs::create_directory(programs);
        for (const char* program : {"vlanctl", "romdump", "romburn", "allowio"}) {
            fs::copy_file(fs::path(VLANCTL).parent_path() / program,
                          programs / (program == tool ? tool + ".real" : program));
        }
        const fs::path runs = scratch_ / ("runs-" + tool);
        std::ofstream(programs / tool)
            << "#!/bin/sh\n"
            << "echo >> '" << runs.string() << "'\n"
            << "if [ \"$(wc -l < '" << runs.string() << "')\" -ge " << from_run << " ]; then\n"
            << "  : > '" << started().string() << "'\n"
            << "  while [ ! -e '" << go().string() << "' ]; do sleep 0.01; done\n"
            << "fi\n"
            << "exec '" << (programs / (tool + ".real")).string() << "' \"$@\"\n";
        fs::permissions(programs / tool, fs::perms(0755));
        return programs;
    }
    fs::path started() const { return scratch_ / "started"; }
    fs::path go() const { return scratch_ / "go"; }

    // Runs child until its paused tool has started, then does what the case does while the
    // tool waits, lets the tool go on and waits for the end.
    ChildResult run_pausing(const ChildSpec& child,
                            const std::function<void(RunningChild&)>& act) const {
        fs::remove(started());
        fs::remove(go());
        for (const char* tool : {"romdump", "romburn"}) {
            fs::remove(scratch_ / (std::string("runs-") + tool));
        }
        RunningChild running(child);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(started()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(fs::exists(started())) << "the tool never started";
        act(running);
        std::ofstream{go()};
        return running.finish();
    }

    // What every run must leave: a window's files as they were, no private folder.
    void TearDown() override {
        EXPECT_EQ(contents(work() / "97.dat"), pattern_of(3));
        EXPECT_EQ(contents(work() / "temp.dat"), pattern_of(5));
        EXPECT_TRUE(fs::is_empty(tmp())) << "a private folder was left behind";
    }

    // As a member it is built before the constructor's body and destroyed after TearDown, so each
    // path made from it is valid for the whole case.
    ScratchFolder scratch_;
};

// The heading of the columns above the bytes, as i2cdump heads them.
constexpr char kByteColumns[] =
    "     0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F    0123456789ABCDEF\n";

// What a failure leaves on stdout: nothing, or with --json the one object of its status and
// its line on stderr.
std::string failure_output(const ChildResult& failed) {
    const std::string line = failed.err.substr(0, failed.err.find('\n'));
    const std::string prefix = "vlanctl: ";
    if (failed.out.empty() || !line.starts_with(prefix)) {
        return "";
    }
    return nlohmann::ordered_json(
               {{"status", failed.status}, {"error", line.substr(prefix.size())}})
               .dump() +
           "\n";
}

// Text without a line end comes back whole: find then gives npos, and substr takes that as
// everything to the end.
std::string one_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST_F(Vlanctl, ShowsTheMatrixAndTheFlag) {
    const ChildResult shown = run({"show"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "signature  55 99\n"
                         "unicast    on (VLAN configuration applies to unicast frames)\n"
                         "VLAN of    1 2 3 4 5 6 7 8  members\n"
                         "PORT_1     x x . x . . . .  1-2,4\n"
                         "PORT_2     x x x x x x x x  1-8\n"
                         "PORT_3     x x x x x x x x  1-8\n"
                         "PORT_4     x x x x x x x x  1-8\n"
                         "PORT_5     x x x x x x x x  1-8\n"
                         "PORT_6     x x x x x x x x  1-8\n"
                         "PORT_7     x x x x x x x x  1-8\n"
                         "PORT_8     . . . . . . x x  7-8\n");
    EXPECT_EQ(shown.err, "") << "progress goes only to a terminal";

    const ChildResult bytes = run({"show", "--bytes"});
    EXPECT_EQ(bytes.status, 0) << bytes.err;
    // As i2cdump prints a chip: 16 a row behind hex addresses, then the bytes as characters.
    EXPECT_NE(bytes.out.find("\n" + std::string(kByteColumns) +
                             "00: 55 99 01 7A 9F C4 E9 0E 33 58 7D A2 C7 85 FF FF    "
                             "U??z????3X}???..\n"),
              std::string::npos)
        << bytes.out;
    EXPECT_NE(bytes.out.find("\n30: FB 20 45 6A 8F B4" + std::string(30, ' ') + "    ? Ej??\n"),
              std::string::npos)
        << bytes.out;
    EXPECT_EQ(bytes.out.substr(bytes.out.find(kByteColumns)).find("\n40:"), std::string::npos)
        << "only bytes 0 to 53 are shown";

    const ChildResult raw = run({"show", "--raw"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(one_line(raw.out), "the bytes as read, beginning with the signature 55 99");
    EXPECT_NE(raw.out.find("\n70: "), std::string::npos) << raw.out;
    EXPECT_EQ(std::count(raw.out.begin(), raw.out.end(), '\n'), 2 + 128 / 16) << raw.out;
}

TEST_F(Vlanctl, ProgressGoesToATerminalOnly) {
    if (!fs::exists("/usr/bin/script")) {
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    }
    // script runs the command on a terminal of its own: -e makes it end with the command's status,
    // which the check below relies on, -c takes the command as one string, and /dev/null receives
    // the recording. vlanctl's stdout and stderr both go to that terminal, so results and progress
    // arrive together in shown.out.
    ChildSpec child =
        child_for({"-qec", std::string(VLANCTL) + " set --tries 1 PORT_2=1-4", "/dev/null"});
    child.program = "/usr/bin/script";
    const ChildResult shown = run_child(child);
    EXPECT_EQ(shown.status, 0) << shown.out;
    for (const char* step :
         {"vlanctl: reading the switch, run 1 of 1", "vlanctl: writing the switch",
          "vlanctl: checking", "written and checked:"}) {
        EXPECT_NE(shown.out.find(step), std::string::npos) << step << " in:\n" << shown.out;
    }
}

TEST_F(Vlanctl, ShowsJsonForScripts) {
    // The options go before or after the command.
    for (const auto& arguments : {std::vector<std::string>{"show", "--json"},
                                  std::vector<std::string>{"--tries", "1", "show", "--json"}}) {
        const ChildResult shown = run(arguments);
        ASSERT_EQ(shown.status, 0) << shown.err;
        const auto json = nlohmann::json::parse(shown.out);
        EXPECT_EQ(json["signature"], nlohmann::json({"55", "99"}));
        EXPECT_EQ(json["signature_ok"], true);
        EXPECT_EQ(json["unicast"], true);
        EXPECT_EQ(json["rows"]["PORT_1"], nlohmann::json({1, 2, 4}));
        EXPECT_EQ(json["rows"]["PORT_2"], nlohmann::json({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(json["rows"]["PORT_8"], nlohmann::json({7, 8}));
        EXPECT_TRUE(json["groups"].is_null()) << "the matrix is made of no groups";
        ASSERT_EQ(json["bytes"].size(), 128u);
        EXPECT_EQ(json["bytes"][127], "66"); // 127 * 37 + 11, cut to a byte
    }
}

// --json gives scripts what a set, a load and a diff did, and a failure as one object with
// the status, the line on stderr staying as it is.
TEST_F(Vlanctl, WritesDiffsAndFailuresInJson) {
    const auto json_of = [](const ChildResult& result) {
        return nlohmann::json::parse(result.out.empty() ? "null" : result.out);
    };
    const ChildResult set = run({"set", "-j", "PORT_2=1-4"});
    ASSERT_EQ(set.status, 0) << set.err;
    const auto written = json_of(set);
    EXPECT_EQ(written["written"], true);
    EXPECT_EQ(written["dry_run"], false);
    EXPECT_EQ(written["cells_written"], 1);
    EXPECT_EQ(written["checked"], 128);
    EXPECT_EQ(written["changes"]["rows"]["PORT_2"]["after"], nlohmann::json({1, 2, 3, 4}));
    EXPECT_TRUE(written["changes"]["unicast"].is_null());
    EXPECT_EQ(written["changes"]["cells"],
              nlohmann::json::parse(R"([{"cell": 14, "before": "FF", "after": "87"}])"));

    const Bytes after_set = contents(sw());
    const auto dry = json_of(run({"set", "--json", "-n", "unicast=off"}));
    EXPECT_EQ(dry["written"], false);
    EXPECT_EQ(dry["dry_run"], true);
    EXPECT_EQ(dry["changes"]["unicast"],
              nlohmann::json::parse(R"({"before": true, "after": false})"));
    EXPECT_EQ(contents(sw()), after_set);

    store(scratch_ / "known.bin", known_image());
    const ChildResult differs = run({"diff", "-j", (scratch_ / "known.bin").string()});
    EXPECT_EQ(differs.status, 1);
    const auto diff = json_of(differs);
    EXPECT_EQ(diff["same"], false);
    EXPECT_EQ(diff["file_bytes"], 128);
    EXPECT_EQ(diff["cells"],
              nlohmann::json::parse(R"([{"cell": 14, "switch": "87", "file": "FF"}])"));
    EXPECT_EQ(diff["rows"]["PORT_2"]["file"], nlohmann::json({1, 2, 3, 4, 5, 6, 7, 8}));

    const auto loaded = json_of(run({"load", "-j", (scratch_ / "known.bin").string()}));
    EXPECT_EQ(loaded["file"], (scratch_ / "known.bin").string());
    EXPECT_EQ(loaded["cells_written"], 1);
    EXPECT_EQ(json_of(run({"load", "-j", (scratch_ / "known.bin").string()}))["written"], false);
    EXPECT_EQ(json_of(run({"diff", "--json", (scratch_ / "known.bin").string()}))["same"], true);

    const struct {
        std::vector<std::string> arguments;
        int status;
    } failures[] = {
        {{"load", "-j", (scratch_ / "missing.bin").string()}, 6},
        {{"-j", "sho"}, 2},
        {{"show", "--json", "--jsno"}, 2},
        {{"--tries", "1", "show", "--json"}, 3},
    };
    for (const auto& c : failures) {
        const ChildResult failed = run(c.arguments, c.status == 3 ? ",absent" : "");
        EXPECT_EQ(failed.status, c.status) << failed.err;
        const auto object = json_of(failed);
        EXPECT_EQ(object["status"], c.status) << failed.out;
        EXPECT_EQ("vlanctl: " + object["error"].get<std::string>() + "\n", failed.err);
        EXPECT_EQ(object.size(), 2u) << failed.out;
    }
}

// The fields of each command's JSON as q7352(1) lists them under JSON OUTPUT, the contract
// of scripts: a subsection for each command, a tag for each field, by its path as jq writes
// it; a line naming "the fields of COMMAND" takes that command's fields in its place.
std::map<std::string, std::vector<std::string>> documented_fields() {
    const auto plain = [](std::string text) { // without its fonts and its escaped hyphens
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\\f") == 0) {
                ++i, ++i;
            } else if (text.compare(i, 2, "\\-") == 0) {
                out += '-', ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::map<std::string, std::vector<std::string>> listed; // "@COMMAND" for its fields
    std::ifstream page(MAN_PAGE);
    std::string line;
    std::string command;
    bool in_section = false;
    bool tag_next = false;
    while (std::getline(page, line)) {
        if (line.starts_with(".SH")) {
            in_section = line == ".SH \"JSON OUTPUT\"";
        } else if (!in_section) {
            continue;
        } else if (line.starts_with(".SS ")) {
            command = plain(line.substr(4));
            if (command.starts_with('"')) {
                command = command.substr(1, command.size() - 2);
            }
            listed[command];
        } else if (line == ".TP") {
            tag_next = true;
            continue;
        } else if (tag_next && (line.starts_with(".BR ") || line.starts_with(".B "))) {
            std::istringstream words(line.substr(line.find(' ') + 1));
            std::string path;
            words >> path;
            listed[command].push_back(plain(path));
        } else if (const auto at = line.find("fields of \\fB"); at != std::string::npos) {
            const std::size_t from = at + std::strlen("fields of \\fB");
            listed[command].push_back("@" + line.substr(from, line.find("\\fR", from) - from));
        }
        tag_next = false;
    }
    std::map<std::string, std::vector<std::string>> fields;
    const std::function<std::vector<std::string>(const std::string&)> resolved =
        [&](const std::string& name) {
            std::vector<std::string> all;
            for (const std::string& field : listed.at(name)) {
                if (field.starts_with('@')) {
                    const std::vector<std::string> more = resolved(field.substr(1));
                    all.insert(all.end(), more.begin(), more.end());
                } else {
                    all.push_back(field);
                }
            }
            return all;
        };
    for (const auto& [name, own] : listed) {
        fields[name] = resolved(name);
    }
    return fields;
}

// Every field's path in value, as the man page names it: PORT_1 to PORT_8 as PORT_n, the
// fields of a list's objects under [].
void add_paths(const nlohmann::ordered_json& value, const std::string& path,
               std::vector<std::string>& paths) {
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) {
            const bool row =
                key.size() == 6 && key.starts_with("PORT_") && key[5] >= '1' && key[5] <= '8';
            const std::string field = (path == "." ? "." : path + ".") + (row ? "PORT_n" : key);
            paths.push_back(field);
            add_paths(child, field, paths);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (element.is_object()) {
                add_paths(element, path == "." ? ".[]" : path + "[]", paths);
            }
        }
    }
}

// The fields of the object's first level, or of each object of a list, in their order.
std::vector<std::string> first_level(const std::vector<std::string>& paths) {
    std::vector<std::string> first;
    for (const std::string& path : paths) {
        const std::string rest = path.starts_with(".[].") ? path.substr(4) : path.substr(1);
        if (rest.find_first_of(".[") == std::string::npos &&
            std::find(first.begin(), first.end(), path) == first.end()) {
            first.push_back(path);
        }
    }
    return first;
}

// Every command's --json prints one object of exactly the fields that the man page lists for
// it, in its order, and a failure its own; together the runs give every field listed.
TEST_F(Vlanctl, EveryCommandsJsonHasTheFieldsOfItsManPage) {
    const std::map<std::string, std::vector<std::string>> documented = documented_fields();
    ASSERT_GE(documented.size(), 10u) << "no JSON OUTPUT section with its commands";
    const std::string changed = (scratch_ / "changed.bin").string();
    const std::string known = (scratch_ / "known.bin").string();
    store(changed, with(known_image(), {{2, 0x00}, {16, 0x80}}));
    store(known, known_image());
    const Bytes blank(128, 0xFF);
    const struct {
        std::string command; // its subsection in the man page
        std::vector<std::string> arguments;
        int status;
        std::function<void()> before = [] {};
    } runs[] = {
        {"show", {"show", "--json"}, 0},
        {"show", {"show", "-j", known}, 0},
        {"set", {"set", "--json", "PORT_2=1-4", "unicast=off"}, 0},
        {"set", {"set", "-j", "-n", "clear"}, 0},
        {"set", {"set", "-j", "PORT_2=1-4", "unicast=on"}, 0},
        {"load", {"load", "-j", changed}, 0},
        {"diff", {"diff", "-j", known}, 1},
        {"diff", {"diff", "-j", changed}, 0},
        {"save", {"save", "-j", (scratch_ / "saved.bin").string()}, 0},
        {"save", {"save", "-j", "/dev/null"}, 0},
        {"port", {"port", "-j"}, 0},
        {"port SETTING", {"port", "-j", "sim:" + sw().string()}, 0},
        {"port --list", {"port", "--list", "-j"}, 0},
        {"history", {"history", "-j"}, 0},
        {"history show", {"history", "show", "1", "-j"}, 0},
        {"history restore", {"history", "restore", "3", "-j"}, 0},
        {"undo", {"undo", "-j"}, 0},
        {"probe", {"probe", "-j"}, 0},
        {"failures", {"probe", "-j", "-p", "sim:" + (scratch_ / "none" / "sw.bin").string()}, 5},
        {"failures", {"-j", "sho"}, 2},
        {"failures", {"load", "-j", (scratch_ / "missing.bin").string()}, 6},
        // An entry that replaced no configuration is shown in JSON all the same.
        {"history show",
         {"history", "show", "1", "--json"},
         0,
         [&] {
             store(sw(), blank);
             ASSERT_EQ(run({"--tries", "1", "load", known}).status, 0);
         }},
    };
    std::map<std::string, std::set<std::string>> seen;
    for (const auto& c : runs) {
        c.before();
        const std::string named = c.command + ": " + c.arguments[0];
        ASSERT_EQ(documented.count(c.command), 1u) << named << " is not in the man page";
        const std::vector<std::string>& fields = documented.at(c.command);
        const ChildResult ran = run(c.arguments);
        EXPECT_EQ(ran.status, c.status) << named << ": " << ran.err;
        EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1) << named << ": " << ran.out;
        nlohmann::ordered_json json;
        ASSERT_NO_THROW(json = nlohmann::ordered_json::parse(ran.out)) << named << ": " << ran.out;
        std::vector<std::string> paths;
        add_paths(json, ".", paths);
        EXPECT_EQ(first_level(paths), first_level(fields)) << named << ": " << ran.out;
        for (const std::string& path : paths) {
            EXPECT_NE(std::find(fields.begin(), fields.end(), path), fields.end())
                << named << " gives " << path << ", which the man page does not list";
            seen[c.command].insert(path);
        }
    }
    for (const auto& [command, fields] : documented) {
        EXPECT_EQ(seen[command], std::set<std::string>(fields.begin(), fields.end()))
            << command << ": the fields the runs gave, and those the man page lists";
    }
    EXPECT_EQ(contents(sw()), known_image());
}

TEST_F(Vlanctl, ShowsAFileAndAWindowsShortSave) {
    const Bytes image = known_image();
    // 54 bytes reach past the rows at 13 to 20, so the short file still gives the whole matrix.
    // The port is set to an absent switch: show would end with status 3 if it turned to the
    // switch, so status 0 tells that the file was enough.
    store(scratch_ / "saved.bin", Bytes(image.begin(), image.begin() + 54));
    const ChildResult shown = run({"show", "--json", (scratch_ / "saved.bin").string()}, ",absent");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto json = nlohmann::json::parse(shown.out);
    EXPECT_EQ(json["rows"]["PORT_1"], nlohmann::json({1, 2, 4}));
    EXPECT_EQ(json["bytes"].size(), 54u);
    EXPECT_EQ(shown.err, "");

    // Of a longer file only the first 128 bytes count, and show says so.
    Bytes longer = image;
    longer.resize(200, 0x00);
    store(scratch_ / "long.bin", longer);
    const ChildResult cut = run({"show", "--json", (scratch_ / "long.bin").string()});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(nlohmann::json::parse(cut.out)["bytes"].size(), 128u);
    // The note goes to stderr, so stdout remains JSON that a script can parse, and the status
    // stays 0. load and diff are stricter and refuse a file that is longer than 128 bytes.
    EXPECT_EQ(cut.err, "vlanctl: " + (scratch_ / "long.bin").string() +
                           " is 200 bytes long; only its first 128 are shown\n");
}

// Without the signature nothing is shown that a script could take for a configuration:
// stdout stays empty, the error is one line and the status its own. --raw prints the bytes
// as read instead, marked as no configuration, with the same status.
TEST_F(Vlanctl, ShowsNothingBelievableWithoutTheSignature) {
    const fs::path notes = scratch_ / "notes.txt";
    store(notes, Bytes(300, 'x'));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string port;
        int status;
        std::string error;
        std::string raw_start; // the first two lines of --raw
    } cases[] = {
        {"an absent switch",
         {"--tries", "1", "show"},
         ",absent",
         3,
         "did not answer",
         "00: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF    ................\n"},
        {"an absent switch as JSON",
         {"--tries", "1", "show", "--json"},
         ",absent",
         3,
         "did not answer",
         ""},
        {"a file that is no image",
         {"show", notes.string()},
         "",
         6,
         notes.string() + " does not begin with 55 99",
         "00: 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78    xxxxxxxxxxxxxxxx\n"},
    };
    for (const auto& c : cases) {
        const ChildResult shown = run(c.arguments, c.port);
        EXPECT_EQ(shown.status, c.status) << c.name;
        EXPECT_EQ(shown.out, failure_output(shown)) << c.name;
        EXPECT_NE(shown.err.find(c.error), std::string::npos) << c.name << ": " << shown.err;
        EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;
        if (c.raw_start.empty()) {
            continue;
        }
        std::vector<std::string> raw = c.arguments;
        raw.push_back("--raw");
        const ChildResult bytes = run(raw, c.port);
        EXPECT_EQ(bytes.status, c.status) << c.name;
        EXPECT_EQ(bytes.out.substr(0, bytes.out.find("\n10: ") + 1),
                  "not a configuration: the bytes as read do not begin with the signature "
                  "55 99\n" +
                      std::string(kByteColumns) + c.raw_start)
            << c.name;
        EXPECT_EQ(std::count(bytes.out.begin(), bytes.out.end(), '\n'), 2 + 128 / 16) << c.name;
        EXPECT_NE(bytes.err.find(c.error), std::string::npos) << c.name << ": " << bytes.err;
    }
}

TEST_F(Vlanctl, SetChangesOnlyWhatItsWordsName) {
    const struct {
        std::vector<std::string> words;
        std::map<std::size_t, std::uint8_t> changes;
    } cases[] = {
        {{"PORT_2=1-4"}, {{14, 0x87}}},
        {{"PORT_1=none", "PORT_8=all"}, {{13, 0x80}, {20, 0xFF}}},
        {{"port_3=1,5-6"}, {{15, 0x99}}},
        {{"PORT_4=4"}, {{16, 0x80}}},
        {{"unicast=off"}, {{2, 0x00}}},
        {{"defaults"},
         {{2, 0x00},
          {13, 0xFF},
          {14, 0xFF},
          {15, 0xFF},
          {16, 0xFF},
          {17, 0xFF},
          {18, 0xFF},
          {19, 0xFF},
          {20, 0xFF}}},
        {{"clear", "PORT_1=2", "unicast=on"},
         {{2, 0x01},
          {13, 0x81},
          {14, 0x80},
          {15, 0x80},
          {16, 0x80},
          {17, 0x80},
          {18, 0x80},
          {19, 0x80},
          {20, 0x80}}},
    };
    for (const auto& c : cases) {
        store(sw(), known_image());
        std::vector<std::string> arguments{"set"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const ChildResult set = run(arguments);
        EXPECT_EQ(set.status, 0) << c.words[0] << ": " << set.err;
        EXPECT_EQ(contents(sw()), with(known_image(), c.changes)) << c.words[0];
        const auto written = std::count_if(c.changes.begin(), c.changes.end(), [](const auto& at) {
            return known_image()[at.first] != at.second;
        });
        EXPECT_EQ(one_line(set.out), "written and checked: " + std::to_string(written) +
                                         (written == 1 ? " cell" : " cells") +
                                         " written, 128 checked")
            << c.words[0];
    }
}

TEST_F(Vlanctl, SetTellsEachChangeBeforeAndAfter) {
    const ChildResult set = run({"set", "PORT_2=1-4", "unicast=off"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "written and checked: 2 cells written, 128 checked\n"
                       "PORT_2: 1-8 -> 1-4 (byte 14: FF -> 87)\n"
                       "unicast: on -> off (byte 2: 01 -> 00)\n");
    const ChildResult again = run({"set", "PORT_2=1-4"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "the switch holds this already; nothing written\n");
}

// A set writes only the cells whose byte changes, in rising order, each after the write
// cycle of the one before; --all-cells writes all 128 as the window's writer does. The check
// reads all 128 either way.
TEST_F(Vlanctl, ASetWritesOnlyTheCellsThatChangeAndChecksAll) {
    std::vector<std::size_t> every_cell(128);
    std::iota(every_cell.begin(), every_cell.end(), std::size_t{0});
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::size_t> cells;
    } cases[] = {
        {{"set", "PORT_2=1-4", "unicast=off"}, {2, 14}},
        {{"set", "--all-cells", "PORT_2=1-4", "unicast=off"}, every_cell},
    };
    const Bytes after = with(known_image(), {{2, 0x00}, {14, 0x87}});
    // The check's romdump waits while the trace still holds romburn's run.
    const fs::path programs = programs_pausing("romdump", 2);
    const fs::path written = scratch_ / "romburn.vcd";
    const auto decoded = [&](const fs::path& vcd) {
        const DecodedTrace trace = decode_trace(SIGROK_CLI, vcd, scratch_.path());
        EXPECT_EQ(trace.status, 0) << trace.err;
        return trace.events;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        store(sw(), known_image());
        ChildSpec child = child_for(c.arguments, ",trace=" + trace().string());
        child.program = programs / "vlanctl";
        const ChildResult set = run_pausing(child, [&](RunningChild&) {
            fs::copy_file(trace(), written, fs::copy_options::overwrite_existing);
        });
        ASSERT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(contents(sw()), after);
        EXPECT_EQ(one_line(set.out), "written and checked: " + std::to_string(c.cells.size()) +
                                         " cells written, 128 checked");

        const ByteWrites writes = byte_writes(decoded(written));
        std::vector<std::string> expected;
        for (const std::size_t cell : c.cells) {
            const std::vector<std::string> events = byte_write(cell, after[cell]);
            expected.insert(expected.end(), events.begin(), events.end());
        }
        EXPECT_EQ(writes.events, expected);
        ASSERT_EQ(writes.polls.size(), c.cells.size());
        for (std::size_t k = 1; k < c.cells.size(); ++k) {
            EXPECT_GT(writes.polls[k], 0u) << "no write cycle before cell " << c.cells[k];
        }

        EXPECT_EQ(decoded(trace()), sequential_read(after)) << "the check reads all 128 cells";
    }
}

// The set's read, its write and its check are one run under the port's lock, which no other
// run can come between. A cell changed behind the lock's back, which only a fake can do, is
// not written by a set that does not change it; the check, reading all 128, finds it, and
// --all-cells writes it over.
TEST_F(Vlanctl, ACellChangedBehindTheLocksBackFailsTheCheck) {
    const fs::path programs = programs_pausing("romburn");
    const Bytes behind = with(known_image(), {{40, 0x00}});
    const struct {
        std::vector<std::string> arguments;
        int status;
        Bytes left;
    } cases[] = {
        {{"set", "PORT_2=1-4"}, 4, with(behind, {{14, 0x87}})},
        {{"set", "--all-cells", "PORT_2=1-4"}, 0, with(known_image(), {{14, 0x87}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        store(sw(), known_image());
        ChildSpec child = child_for(c.arguments);
        child.program = programs / "vlanctl";
        const ChildResult set = run_pausing(child, [&](RunningChild&) { store(sw(), behind); });
        EXPECT_EQ(set.status, c.status) << set.err;
        EXPECT_EQ(contents(sw()), c.left);
        if (c.status == 4) {
            EXPECT_NE(set.err.find("(cell 40: set " + hex_byte(known_image()[40]) + ", read 00)"),
                      std::string::npos)
                << set.err;
        }
    }
}

// Each port of a group gets the group for its VLAN, the others keep their rows; show names
// the groups when the whole matrix is made of them.
TEST_F(Vlanctl, GroupsGiveTheirPortsOneVlanEach) {
    using Rows = std::map<std::string, nlohmann::json>;
    const struct {
        std::vector<std::string> words;
        Rows rows; // the rows that change
        nlohmann::json groups;
    } cases[] = {
        {{"groups", "1-4", "5-8"},
         {{"PORT_1", {1, 2, 3, 4}}, {"PORT_5", {5, 6, 7, 8}}, {"PORT_8", {5, 6, 7, 8}}},
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {{"groups", "1,3", "2", "unicast=off"},
         {{"PORT_1", {1, 3}},
          {"PORT_2", {2}},
          {"PORT_3", {1, 3}},
          {"PORT_4", {1, 2, 3, 4, 5, 6, 7, 8}},
          {"PORT_8", {7, 8}}},
         nullptr},
        {{"clear", "groups", "all"},
         {{"PORT_8", {1, 2, 3, 4, 5, 6, 7, 8}}},
         {{1, 2, 3, 4, 5, 6, 7, 8}}},
        {{"clear"}, {{"PORT_8", {8}}}, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}}},
    };
    for (const auto& c : cases) {
        store(sw(), known_image());
        std::vector<std::string> arguments{"set"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const ChildResult set = run(arguments);
        ASSERT_EQ(set.status, 0) << c.words[1] << ": " << set.err;
        const ChildResult shown = run({"show", "--json"});
        const auto json = nlohmann::json::parse(shown.out);
        for (const auto& [row, ports] : c.rows) {
            EXPECT_EQ(json["rows"][row], ports) << c.words[1] << ": " << row;
        }
        EXPECT_EQ(json["groups"], c.groups) << c.words[1];
    }
    store(sw(), known_image());
    const ChildResult dry = run({"set", "-n", "groups", "1-4", "5-8"});
    EXPECT_EQ(one_line(dry.out), "would write (dry run, nothing written):") << dry.err;
    EXPECT_NE(dry.out.find("\nPORT_5: 1-8 -> 5-8 (byte 17: FF -> F0)\n"), std::string::npos)
        << dry.out;
    EXPECT_EQ(contents(sw()), known_image());
    ASSERT_EQ(run({"set", "groups", "1-4", "5-8"}).status, 0);
    EXPECT_NE(run({"show"}).out.find("\nPORT_8     . . . . x x x x  5-8\ngroups     1-4 5-8\n"),
              std::string::npos);
}

TEST_F(Vlanctl, DryRunWritesNothing) {
    // The trace file is the evidence that the simulated switch was used: it appears once a tool
    // reads. Here it has to exist, because the changes can be told only after a read, while the
    // unchanged cells show that no write followed.
    const ChildResult dry = run({"set", "--dry-run", "defaults"}, ",trace=" + trace().string());
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.substr(0, dry.out.find('\n')), "would write (dry run, nothing written):");
    EXPECT_NE(dry.out.find("PORT_1: 1-2,4 -> 1-8 (byte 13: 85 -> FF)"), std::string::npos);
    EXPECT_EQ(contents(sw()), known_image());
    EXPECT_TRUE(fs::exists(trace())) << "the switch was read";
}

TEST_F(Vlanctl, BadCommandLinesReadAndWriteNothing) {
    const std::vector<std::string> cases[] = {
        {"set", "PORT_9=1"},
        {"set", "PORT_2=0"},
        {"set", "PORT_2=1-9"},
        {"set", "PORT_2=4-2"},
        {"set", "PORT_2="},
        {"set", "PORT_2=1,,3"},
        {"set", "PORT_2"},
        {"set", "unicast=yes"},
        {"set", "vlan"},
        {"set", "PORT_2=1", "PORT_2=3"},
        {"set", "PORT_1=all", "defaults"},
        {"set", "defaults", "clear"},
        {"set", "groups"},
        {"set", "groups", "unicast=on"},
        {"set", "groups", "1-4", "3-5"},
        {"set", "groups", "1-4", "PORT_2=1"},
        {"set", "groups", "1-4", "groups", "5-8"},
        {"set", "groups", "1-4", "clear"},
        {"set", "groups", "none"},
        {"set"},
        {"set", "--bogus", "PORT_2=1"},
        {"save"},
        {"load"},
        {"diff"},
        {"history", "--raw"},
        {"history", "--force"},
        {"history", "show", "1", "--force"},
        {"history", "restore", "1", "--raw"},
        {"history", "show", "1", "--json", "--raw"},
        {"save", "--json", "/dev/stdout"},
        {"show", "a", "b"},
        {"show", "--raw", "--json"},
        {"frobnicate"},
        {},
        {"--tries", "0", "show"},
        {"port", "--list", "sim:x"},
    };
    for (const auto& arguments : cases) {
        const ChildResult refused = run(arguments, ",trace=" + trace().string());
        const std::string named = arguments.empty() ? "" : arguments.back();
        EXPECT_EQ(refused.status, 2) << named;
        EXPECT_EQ(refused.out, failure_output(refused)) << named;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1)
            << named << ": " << refused.err;
        EXPECT_FALSE(fs::exists(trace())) << named << ": the switch was read";
    }
    EXPECT_EQ(contents(sw()), known_image());
}

TEST_F(Vlanctl, HelpAndVersion) {
    const ChildResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"show", "set", "save", "load", "diff", "port", "help",
                             "Exit statuses:", "  4  written, but the switch read back differs"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(run({"help"}).out, help.out);
    const ChildResult set_help = run({"set", "--help"});
    EXPECT_EQ(set_help.status, 0);
    EXPECT_NE(set_help.out.find("PORT_n=LIST"), std::string::npos);
    EXPECT_EQ(run({"help", "set"}).out, set_help.out);
    const ChildResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.substr(0, 8), "vlanctl ");

    // Every line of every help fits a terminal of 80 columns, in this program's words.
    check_every_help({{"Q7352_LANG", "en"}}, {"Print this help", "TEXT", "REQUIRED", "Excludes",
                                              "INT", "Subcommand", "SUBCOMMAND", "Positionals"});
}

// The program calls itself as it was started: the launcher starts it as q7352.
TEST_F(Vlanctl, NamesItselfAsItWasStarted) {
    // The link leads to the same program file, so any difference between the two rounds can come
    // only from the name it was started under.
    fs::create_symlink(VLANCTL, scratch_ / "q7352");
    for (const std::string name : {"vlanctl", "q7352"}) {
        const auto as = [&](std::vector<std::string> arguments, std::string port = "") {
            ChildSpec child = child_for(std::move(arguments), std::move(port));
            if (name == "q7352") {
                child.program = scratch_ / "q7352";
            }
            return run_child(child);
        };
        // The blank at the end limits the search to the name used as a word of a command. A path
        // in a message may hold the same letters, followed by something else, without failing the
        // case.
        const std::string other = name == "q7352" ? "vlanctl " : "q7352 ";
        EXPECT_NE(as({"--help"}).out.find("Usage: " + name + " [OPTIONS] COMMAND\n"),
                  std::string::npos);
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The prefix checks in the cases below use the same form.
        EXPECT_EQ(as({"--version"}).out.rfind(name + " ", 0), 0u);
        const ChildResult set_help = as({"help", "set"});
        EXPECT_NE(set_help.out.find("Usage: " + name + " set [OPTIONS] WORDS...\n"),
                  std::string::npos)
            << set_help.out;
        EXPECT_NE(set_help.out.find("\n  " + name + " set clear PORT_1=all\n"), std::string::npos);
        for (const ChildResult& refused :
             {as({"sho"}), as({"set", "PORT_9=1"}), as({"save"}),
              as({"port", "sim:" + (scratch_ / "no-folder" / "x").string()})}) {
            EXPECT_EQ(refused.err.rfind(name + ": ", 0), 0u) << refused.err;
            EXPECT_EQ(refused.err.find(other), std::string::npos) << refused.err;
        }
        EXPECT_NE(as({"save"}).err.find("(" + name + " save --help)"), std::string::npos);
        EXPECT_NE(as({"port", "sim:" + (scratch_ / "no-folder" / "x").string()})
                      .err.find("(" + name + " port --list shows"),
                  std::string::npos);
    }
}

// An unknown command is told as one, with the commands it most likely meant.
TEST_F(Vlanctl, AnUnknownCommandSuggestsTheNearest) {
    const struct {
        std::vector<std::string> arguments;
        std::string told;
    } cases[] = {
        {{"sho"}, "unknown command 'sho'; did you mean 'show'? Nothing"},
        {{"--tries", "2", "shwo", "--json"}, "unknown command 'shwo'; did you mean 'show'?"},
        {{"SET", "PORT_2=1"}, "unknown command 'SET'; did you mean 'set'?"},
        {{"lod", "x.bin"}, "unknown command 'lod'; did you mean 'load'?"},
        {{"prot"}, "unknown command 'prot'; did you mean 'port'?"},
        {{"s"}, "unknown command 's'; did you mean 'show', 'set' or 'save'?"},
        {{"help", "dif"}, "unknown command 'dif'; did you mean 'diff'?"},
        {{"frobnicate"},
         "unknown command 'frobnicate'; the commands are 'show', 'set', 'save', "
         "'load', 'diff', 'port', 'history', 'undo', 'probe' and 'help'; nothing"},
        {{"--port", "sim:x", "list"}, "unknown command 'list'; the commands are"},
        // Misspelt options, and words in the wrong order.
        {{"show", "--jsno"}, "unknown option '--jsno'; did you mean '--json'? Nothing"},
        {{"--jsno", "show"}, "unknown option '--jsno'; did you mean '--json'?"},
        {{"set", "--dryrun", "clear"}, "unknown option '--dryrun'; did you mean '--dry-run'?"},
        {{"--prot=sim:x", "show"}, "unknown option '--prot=sim:x'; did you mean '--port'?"},
        {{"load", "--eahc", "x"}, "unknown option '--eahc'; did you mean '--each'?"},
        {{"show", "--xyzzy"}, "unknown option '--xyzzy'; nothing"},
        {{"PORT_2=1-4", "set"},
         "unknown command 'PORT_2=1-4'; did you mean 'vlanctl set PORT_2=1-4'?"},
        {{"-p", "sim:x", "x.bin", "load", "--each"},
         "unknown command 'x.bin'; did you mean 'vlanctl -p sim:x load x.bin --each'?"},
    };
    for (const auto& c : cases) {
        const ChildResult refused = run(c.arguments, ",trace=" + trace().string());
        EXPECT_EQ(refused.status, 2) << c.told;
        EXPECT_EQ(refused.out, failure_output(refused));
        EXPECT_EQ(refused.err.rfind("vlanctl: " + c.told, 0), 0u) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
    EXPECT_FALSE(fs::exists(trace())) << "the switch was read";
}

// CLI11's refusals, told as this program's own.
TEST_F(Vlanctl, ABadCommandLineIsToldInTheProgramsWords) {
    const struct {
        std::vector<std::string> arguments;
        std::string told; // after "vlanctl: ", before "; nothing was read or written"
        std::string help; // the help it points to
    } cases[] = {
        {{}, "no command given", "vlanctl --help"},
        {{"--bogus"}, "unknown option '--bogus'", "vlanctl --help"},
        {{"set", "--bogus", "PORT_2=1"}, "unknown option '--bogus'", "vlanctl set --help"},
        {{"show", "a", "b"}, "'b' is one word too many", "vlanctl show --help"},
        {{"undo", "1"}, "'1' is one word too many", "vlanctl undo --help"},
        {{"probe", "now"}, "'now' is one word too many", "vlanctl probe --help"},
        {{"help", "set", "clear"}, "'clear' is one word too many", "vlanctl --help"},
        {{"-p"}, "-p needs SETTING", "vlanctl --help"},
        {{"save", "-j", "-"},
         "--json and the image can't both go to the standard output",
         "vlanctl save --help"},
        {{"save"}, "save needs FILE", "vlanctl save --help"},
        {{"set"}, "set needs WORDS", "vlanctl set --help"},
        {{"show", "--port"}, "--port needs SETTING", "vlanctl show --help"},
        {{"--port=", "show"}, "--port needs SETTING", "vlanctl show --help"},
        {{"show", "--json=yes"}, "--json takes no value", "vlanctl show --help"},
        {{"--tries", "x", "show"},
         "--tries takes a whole number from 1 to 100, not 'x'",
         "vlanctl show --help"},
        {{"port", "--list", "sim:x"},
         "port takes SETTING or --list, not both",
         "vlanctl port --help"},
        {{"--lang", "fr", "show"}, "--lang takes en or zh, not 'fr'", "vlanctl --help"},
        {{"show", "--lang=de_DE"}, "--lang takes en or zh, not 'de_DE'", "vlanctl --help"},
        {{"show", "--lang"}, "--lang needs LANGUAGE", "vlanctl show --help"},
        // The last --lang says it.
        {{"--lang", "zh", "show", "--lang", "en"},
         "--lang is given more than once",
         "vlanctl show --help"},
        {{"-p", "sim:a", "show", "-p", "sim:b"},
         "--port is given more than once",
         "vlanctl show --help"},
    };
    for (const auto& c : cases) {
        const ChildResult refused = run(c.arguments);
        EXPECT_EQ(refused.status, 2) << c.told;
        EXPECT_EQ(refused.err,
                  "vlanctl: " + c.told + "; nothing was read or written (" + c.help + ")\n");
    }
}

TEST_F(Vlanctl, AnAbsentOrUnsignedSwitchIsNotWritten) {
    const ChildResult absent = run({"--tries", "1", "set", "PORT_2=1-4"}, ",absent");
    EXPECT_EQ(absent.status, 3) << absent.err;
    EXPECT_NE(absent.err.find("did not answer"), std::string::npos) << absent.err;
    EXPECT_EQ(contents(sw()), known_image());

    const Bytes unsigned_image = with(known_image(), {{0, 0x99}, {1, 0x55}});
    store(sw(), unsigned_image);
    store(scratch_ / "file.bin", known_image());
    for (const auto& arguments :
         {std::vector<std::string>{"set", "PORT_2=1-4"},
          std::vector<std::string>{"diff", (scratch_ / "file.bin").string()},
          std::vector<std::string>{"save", (scratch_ / "file.bin").string()}}) {
        const auto began = std::chrono::steady_clock::now();
        const ChildResult refused = run({arguments[0], arguments[1], "--tries", "2"});
        const auto took = std::chrono::steady_clock::now() - began;
        // A chip that answers without 55 99 is told as holding no configuration.
        EXPECT_EQ(refused.status, 7) << arguments[0] << ": " << refused.err;
        EXPECT_NE(refused.err.find("answered, but its EEPROM holds no configuration (it begins "
                                   "99 55)"),
                  std::string::npos)
            << refused.err;
        EXPECT_GE(took, std::chrono::seconds(2)) << "no pause between the runs";
        EXPECT_EQ(contents(sw()), unsigned_image);
        EXPECT_EQ(contents(scratch_ / "file.bin"), known_image());
    }
}

TEST_F(Vlanctl, AWriteProtectedSwitchEndsInTheCheck) {
    // Nine cells differ because clear sets byte 2 to 00 and each of the rows at 13 to 20 to 80,
    // and none of them held that before. The message spells out the first four and gives the
    // total. Status 4 is for a write that was made but did not read back as asked.
    const ChildResult set = run({"set", "clear"}, ",wp");
    EXPECT_EQ(set.status, 4) << set.err;
    EXPECT_EQ(std::count(set.err.begin(), set.err.end(), '\n'), 1) << set.err;
    EXPECT_NE(set.err.find("cell 2: set 00, read 01; cell 13: set 80, read 85; cell 14: set 80, "
                           "read FF; cell 15: set 80, read FF; 9 cells differ in all"),
              std::string::npos)
        << set.err;
    EXPECT_EQ(contents(sw()), known_image());
}

TEST_F(Vlanctl, ASwitchThatStopsAnsweringWhileWrittenDidNotAnswer) {
    // clear changes cells 2 and 13 to 20: three of them are stored, the fourth is not.
    const ChildResult set = run({"set", "clear"}, ",fail-after=3");
    EXPECT_EQ(set.status, 3) << set.err;
    EXPECT_NE(set.err.find("did not acknowledge cell 15"), std::string::npos) << set.err;
}

// The history keeps what every write replaced: undo writes it back byte for byte, an undo of
// the undo is a redo, and each entry is an image file that load takes.
TEST_F(Vlanctl, UndoWritesBackWhatTheLastWriteReplaced) {
    ASSERT_EQ(run({"set", "PORT_2=1-4", "unicast=off"}).status, 0);
    const Bytes set = contents(sw());
    ASSERT_NE(set, known_image());

    const ChildResult undone = run({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(contents(sw()), known_image());
    EXPECT_NE(undone.out.find("PORT_2: 1-4 -> 1-8"), std::string::npos) << undone.out;
    ASSERT_EQ(run({"undo"}).status, 0);
    EXPECT_EQ(contents(sw()), set) << "the undo of an undo is a redo";

    const ChildResult listed = run({"history", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json entries = nlohmann::json::parse(listed.out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["writer"], "undo");
    EXPECT_EQ(entries[2]["writer"], "vlanctl");
    EXPECT_EQ(entries[2]["port"], "sim:" + sw().string());
    EXPECT_EQ(entries[2]["changed"], nlohmann::json::array({"PORT_2", "unicast"}));
    const fs::path first = entries[2]["file"].get<std::string>();
    EXPECT_EQ(contents(first), known_image());

    const ChildResult loaded = run({"load", first.string()});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(contents(sw()), known_image());
    ASSERT_EQ(run({"history", "restore", "1"}).status, 0); // what the load replaced
    EXPECT_EQ(contents(sw()), set);
    EXPECT_EQ(run({"history", "restore", "9"}).status, 2);
}

// The image is kept before the first byte goes out: a write that fails leaves it all the
// same; an image without the signature is kept, marked, and written back only when forced.
TEST_F(Vlanctl, TheHistoryKeepsWhatFailedWritesAndBlankChipsReplaced) {
    for (const char* failing : {",wp", ",fail-after=3"}) {
        EXPECT_NE(run({"set", "clear"}, failing).status, 0) << failing;
    }
    const ChildResult listed = run({"history", "--json"});
    const nlohmann::json entries = nlohmann::json::parse(listed.out);
    ASSERT_EQ(entries.size(), 2u) << listed.out;
    EXPECT_EQ(contents(entries[1]["file"].get<std::string>()), known_image());

    const Bytes blank(128, 0xFF);
    store(sw(), blank);
    store(scratch_ / "whole.bin", known_image());
    ASSERT_EQ(run({"--tries", "1", "load", (scratch_ / "whole.bin").string()}).status, 0);
    const ChildResult refused = run({"undo"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(contents(sw()), known_image());
    EXPECT_EQ(run({"undo", "--force"}).status, 0);
    EXPECT_EQ(contents(sw()), blank);
}

// A history that cannot be written refuses the write, as root and as an ordinary user,
// unless the user writes without it.
TEST_F(Vlanctl, AHistoryThatCannotBeWrittenRefusesTheWrite) {
    store(scratch_ / "a-file", {});
    ChildSpec child = child_for({"set", "PORT_2=1-4"});
    child.environment.emplace_back("XDG_STATE_HOME", (scratch_ / "a-file").string());
    const ChildResult refused = run_child(child);
    EXPECT_EQ(refused.status, 8) << refused.err;
    EXPECT_NE(refused.err.find("history"), std::string::npos) << refused.err;
    EXPECT_EQ(contents(sw()), known_image());

    ChildSpec user = child_for({"set", "PORT_2=1-4"});
    as_ordinary_user(user);
    const fs::path closed = scratch_ / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms(0555));
    user.environment.emplace_back("XDG_STATE_HOME", closed.string());
    const ChildResult user_refused = run_child(user);
    EXPECT_EQ(user_refused.status, 8) << user_refused.err;
    EXPECT_EQ(contents(scratch_ / "open" / "switch.bin"), known_image());

    child.arguments.insert(child.arguments.begin(), "--no-history");
    EXPECT_EQ(run_child(child).status, 0);
    EXPECT_NE(contents(sw()), known_image());
}

TEST_F(Vlanctl, AnUnusablePortToolOrAllowio) {
    const ChildResult bogus = run({"--port", "bogus:1", "show"});
    EXPECT_EQ(bogus.status, 5);
    EXPECT_NE(bogus.err.find("port bogus:1: unknown kind of port"), std::string::npos) << bogus.err;

    // allowio grants a parallel port's three ports and nothing else: it refuses before
    // anything is granted.
    const ChildResult cmos = run({"show", "--port", "io:0x70"});
    EXPECT_EQ(cmos.status, 5);
    EXPECT_EQ(cmos.err.rfind("vlanctl: allowio did not start romdump: ", 0), 0u) << cmos.err;

    // Another run holds the simulated switch: the tool says so.
    {
        // The test takes the lock itself, on the file that the tools lock for this simulated
        // switch. flock ties the lock to the open file, so closing the descriptor after the run
        // frees the switch for the rest of the case.
        const int lock = ::open((sw().string() + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        const ChildResult held = run({"set", "PORT_2=1-4"});
        ::close(lock);
        EXPECT_EQ(held.status, 5);
        EXPECT_NE(held.err.find("in use by another run of a tool"), std::string::npos) << held.err;
        EXPECT_EQ(contents(sw()), known_image());
    }

    // A folder with vlanctl and none of its tools. The tools are looked for beside the program, so
    // the full set at VLANCTL's own place does not help this copy.
    const fs::path lone = scratch_ / "lone";
    fs::create_directory(lone);
    fs::copy_file(VLANCTL, lone / "vlanctl");
    ChildSpec alone = child_for({"show"});
    alone.program = lone / "vlanctl";
    const ChildResult missing = run_child(alone);
    EXPECT_EQ(missing.status, 5);
    EXPECT_NE(missing.err.find("no romdump that can run beside vlanctl"), std::string::npos)
        << missing.err;

    // A romdump that is there but cannot run, a script whose interpreter is missing, is told
    // as the window and allowio tell it, not as a program that is not there.
    const fs::path broken = scratch_ / "broken";
    fs::create_directory(broken);
    for (const char* program : {"vlanctl", "romburn", "allowio"}) {
        fs::copy_file(fs::path(VLANCTL).parent_path() / program, broken / program);
    }
    // For a script with a missing interpreter the system reports "no such file", although romdump
    // itself is there. vlanctl has to tell these two apart, and this check sees to it that the
    // message names the interpreter or loader.
    std::ofstream(broken / "romdump") << "#!/no/such/interpreter\n";
    fs::permissions(broken / "romdump", fs::perms::owner_all);
    ChildSpec uninterpreted = child_for({"show"});
    uninterpreted.program = broken / "vlanctl";
    const ChildResult cannot_run = run_child(uninterpreted);
    EXPECT_EQ(cannot_run.status, 5);
    EXPECT_EQ(one_line(cannot_run.err).rfind("vlanctl: cannot start ", 0), 0u) << cannot_run.err;
    EXPECT_NE(one_line(cannot_run.err)
                  .find("/romdump: not a program that can run: its interpreter or loader is "
                        "missing"),
              std::string::npos)
        << cannot_run.err;
    EXPECT_EQ(contents(sw()), known_image());
}

TEST_F(Vlanctl, ASignalEndsTheReadAfterTheToolRunning) {
    // Three tries on an absent switch leave pauses between the runs, and the signal is meant to
    // land in the first of them.
    const ChildSpec child = child_for({"--tries", "3", "set", "PORT_2=1-4"}, ",absent");
    std::vector<std::string> words{child.program.string()};
    words.insert(words.end(), child.arguments.begin(), child.arguments.end());
    // argv holds pointers into the strings of words, so words must not grow or change once this
    // loop has begun. The variables and envp below depend on each other in the same way, and both
    // lists have to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The case's variables first: the first of a name is the one a program gets.
    std::vector<std::string> variables;
    for (const auto& [name, value] : child.environment) {
        variables.push_back(name + "=" + value.value_or(""));
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // The child gets the same current folder as the other cases, and its stderr is dropped, as
    // only the status, the time and the switch matter here. The path in argv[0] is complete, which
    // posix_spawn needs, as it does not search PATH.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // in the first pause
    const auto began = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // One second is well below the pause between two runs, so a vlanctl that slept to the end of
    // its pause or began another run would be too late.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 + 2, the number a shell reports for a program ended by SIGINT. WIFEXITED above
    // shows that vlanctl ended by itself with it and was not killed by the signal, so it had the
    // chance to clear up its private folder.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(contents(sw()), known_image());
}

TEST_F(Vlanctl, LoadsAWholeFileAndAWindowsSave) {
    const Bytes file = with(pattern_of(7), {{0, 0x55}, {1, 0x99}});
    store(scratch_ / "whole.bin", file);
    store(sw(), Bytes(128, 0xFF)); // a blank chip takes a whole backup
    const ChildResult whole = run({"load", (scratch_ / "whole.bin").string()});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(contents(sw()), file);
    // It differs in every cell.
    EXPECT_EQ(one_line(whole.out), "written and checked: 128 bytes of " +
                                       (scratch_ / "whole.bin").string() +
                                       "; 128 cells written, 128 checked");

    // Only the cells that the file changes are written, unless all are asked for.
    const fs::path short_file = scratch_ / "short.bin";
    store(short_file, Bytes(file.begin(), file.begin() + 54));
    Bytes expected = known_image();
    std::copy(file.begin(), file.begin() + 54, expected.begin());
    std::size_t changed = 0;
    for (std::size_t at = 0; at < 54; ++at) {
        changed += expected[at] != known_image()[at] ? 1 : 0;
    }
    ASSERT_GT(changed, 1u);
    ASSERT_LT(changed, 54u);
    const struct {
        std::vector<std::string> arguments;
        std::size_t written;
    } loads[] = {{{"load", short_file.string()}, changed},
                 {{"load", "--all-cells", short_file.string()}, 128}};
    for (const auto& load : loads) {
        store(sw(), known_image());
        const ChildResult part = run(load.arguments);
        EXPECT_EQ(part.status, 0) << part.err;
        EXPECT_EQ(contents(sw()), expected);
        EXPECT_EQ(one_line(part.out), "written and checked: 54 bytes of " + short_file.string() +
                                          ", the rest as the switch held them; " +
                                          std::to_string(load.written) +
                                          " cells written, 128 checked");
    }
}

TEST_F(Vlanctl, LoadRefusesABadFile) {
    store(scratch_ / "unsigned.bin", pattern_of(7));
    store(scratch_ / "empty.bin", {});
    // More than the switch's 128 bytes: another chip's dump, or no image at all.
    Bytes longer = with(pattern_of(7), {{0, 0x55}, {1, 0x99}});
    longer.push_back(0x00);
    store(scratch_ / "long.bin", longer);
    for (const fs::path& file :
         {scratch_ / "unsigned.bin", scratch_ / "empty.bin", scratch_ / "missing.bin",
          scratch_.path(), scratch_ / "long.bin"}) {
        const ChildResult load = run({"load", file.string()});
        EXPECT_EQ(load.status, 6) << file;
        EXPECT_EQ(std::count(load.err.begin(), load.err.end(), '\n'), 1) << load.err;
    }
    EXPECT_EQ(contents(sw()), known_image());
}

TEST_F(Vlanctl, SaveReplacesTheFileWhole) {
    const fs::path file = scratch_ / "backup.bin";
    // The old file is longer than an image and has other permissions than a new file would
    // normally get. Bytes left over from it would make the saved file longer than 128, and a file
    // merely put in its place would lose the mode 0640.
    store(file, Bytes(200, 0x11));
    fs::permissions(file, fs::perms(0640));
    const ChildResult save = run({"save", file.string()});
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(contents(file), known_image());
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    // Looks for a helper file named after the target with a dot and an ending, which a save by way
    // of a new file and a rename could leave behind.
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
        EXPECT_EQ(entry.path().filename().string().find("backup.bin."), std::string::npos)
            << "left beside the file: " << entry.path();
    }

    const ChildResult folder = run({"save", work().string()});
    EXPECT_EQ(folder.status, 6) << folder.err;
}

// "-" is the standard input or output; a FIFO or a device is written as a stream, not
// replaced.
TEST_F(Vlanctl, TheStandardStreamsAndOtherStreamsStandForFiles) {
    const ChildResult saved = run({"save", "-"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(Bytes(saved.out.begin(), saved.out.end()), known_image());
    EXPECT_EQ(saved.err, "vlanctl: wrote the switch's 128 bytes to the standard output\n");
    EXPECT_FALSE(fs::exists(work() / "-"));
    const ChildResult through_link = run({"save", "/dev/stdout"});
    EXPECT_EQ(through_link.status, 0) << through_link.err;
    EXPECT_EQ(Bytes(through_link.out.begin(), through_link.out.end()), known_image());

    // The input given as the shell gives it.
    const auto with_input = [&](const fs::path& input, std::vector<std::string> arguments) {
        ChildSpec child = child_for({});
        child.program = "/bin/sh";
        child.arguments = {"-c", "exec \"$0\" \"$@\" < '" + input.string() + "'", VLANCTL};
        child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());
        return run_child(child);
    };
    store(scratch_ / "in.bin", with(known_image(), {{20, 0xFF}}));
    EXPECT_EQ(with_input(scratch_ / "in.bin", {"show", "-"}).out,
              run({"show", (scratch_ / "in.bin").string()}).out);
    const ChildResult differs = with_input(scratch_ / "in.bin", {"diff", "-"});
    EXPECT_EQ(differs.status, 1) << differs.err;
    const ChildResult loaded = with_input(scratch_ / "in.bin", {"load", "-"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("128 bytes of the standard input"), std::string::npos) << loaded.out;
    EXPECT_EQ(contents(sw()), with(known_image(), {{20, 0xFF}}));
    store(scratch_ / "empty.bin", {});
    EXPECT_EQ(with_input(scratch_ / "empty.bin", {"load", "-"}).err,
              "vlanctl: the standard input is empty: an image file holds up to 128 bytes\n");

    const fs::path fifo = scratch_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes through_fifo;
    std::thread reader([&] { through_fifo = contents(fifo); });
    const ChildResult to_fifo = run({"save", fifo.string()});
    reader.join();
    EXPECT_EQ(to_fifo.status, 0) << to_fifo.err;
    EXPECT_EQ(to_fifo.out, "");
    EXPECT_EQ(through_fifo, with(known_image(), {{20, 0xFF}}));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(run({"save", "/dev/null"}).status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    const ChildResult full = run({"save", "/dev/full"});
    EXPECT_EQ(full.status, 6);
    EXPECT_NE(full.err.find("No space left"), std::string::npos) << full.err;
}

TEST_F(Vlanctl, DiffComparesCellsAndRows) {
    store(scratch_ / "same.bin", known_image());
    const ChildResult same = run({"diff", (scratch_ / "same.bin").string()});
    EXPECT_EQ(same.status, 0) << same.err;

    // One change lies in a row and the other outside. Byte 14 shows up twice, as a cell and as
    // PORT_2, while byte 100 shows up only as a cell. The switch holds 7F there, as 100 * 37 + 11
    // is 3711, and 3711 less 14 * 256 is 127.
    const Bytes other = with(known_image(), {{14, 0x87}, {100, 0x00}});
    store(scratch_ / "other.bin", other);
    const ChildResult differs = run({"diff", (scratch_ / "other.bin").string()});
    EXPECT_EQ(differs.status, 1) << differs.err;
    EXPECT_EQ(differs.out, "cell 14: switch FF, file 87\n"
                           "cell 100: switch 7F, file 00\n"
                           "PORT_2: switch 1-8, file 1-4\n");

    // A window's save holds bytes 0 to 53: only those are compared.
    store(scratch_ / "short.bin", Bytes(other.begin(), other.begin() + 54));
    // The difference at cell 100 lies beyond the 54 bytes of this file and vanishes from the
    // output, while the one at cell 14 still gives status 1.
    const ChildResult part = run({"diff", (scratch_ / "short.bin").string()});
    EXPECT_EQ(part.status, 1);
    EXPECT_EQ(part.out, "cell 14: switch FF, file 87\nPORT_2: switch 1-8, file 1-4\n");

    Bytes longer = known_image();
    longer.push_back(0x00);
    store(scratch_ / "long.bin", longer);
    const ChildResult refused = run({"diff", (scratch_ / "long.bin").string()});
    EXPECT_EQ(refused.status, 6);
    EXPECT_EQ(refused.err, "vlanctl: " + (scratch_ / "long.bin").string() +
                               " holds more than 128 bytes, the switch's whole image: give an "
                               "image file of up to 128 bytes\n");
}

TEST_F(Vlanctl, PortComesFromTheOptionTheEnvironmentTheRememberedOrTheDefault) {
    ChildSpec plain = child_for({"port"});
    plain.environment[0].second = std::nullopt;
    EXPECT_EQ(run_child(plain).out, "ppdev:/dev/parport0 (the default)\n");

    // A relative file of the simulated switch is kept absolute: the tools run elsewhere.
    fs::copy_file(sw(), work() / "mine.bin");
    ChildSpec remember = child_for({"port", "sim:mine.bin"});
    remember.environment[0].second = std::nullopt;
    const ChildResult kept = run_child(remember);
    EXPECT_EQ(kept.status, 0) << kept.err;
    const std::string setting = "sim:" + (work() / "mine.bin").string();
    const Bytes file = contents(remembered());
    EXPECT_EQ(std::string(file.begin(), file.end()), setting + "\n");

    EXPECT_EQ(run_child(plain).out, setting + " (remembered in " + remembered().string() + ")\n");
    ChildSpec empty = plain;
    empty.environment[0].second = "";
    EXPECT_EQ(run_child(empty).out, setting + " (remembered in " + remembered().string() + ")\n");
    EXPECT_EQ(run({"port"}).out, "sim:" + sw().string() + " (Q7352_PORT)\n");
    EXPECT_EQ(run({"port", "--port", "sim:other.bin"}).out,
              "sim:" + (work() / "other.bin").string() + " (--port)\n");
    // The same for a program: the setting and where it comes from, by a name that stays.
    ChildSpec defaulted = plain;
    defaulted.environment[2].second = (scratch_ / "no-config").string();
    const struct {
        ChildSpec child;
        std::string setting;
        std::string source;
    } sources[] = {
        {defaulted, "ppdev:/dev/parport0", "default"},
        {plain, setting, "remembered"},
        {empty, setting, "remembered"},
        {child_for({"port"}), "sim:" + sw().string(), "Q7352_PORT"},
        {child_for({"port", "-p", "sim:other.bin"}), "sim:" + (work() / "other.bin").string(),
         "--port"},
    };
    for (auto c : sources) {
        c.child.arguments.push_back("--json");
        const ChildResult told = run_child(c.child);
        ASSERT_EQ(told.status, 0) << told.err;
        const auto json = nlohmann::json::parse(told.out);
        EXPECT_EQ(json["setting"], c.setting) << told.out;
        EXPECT_EQ(json["source"], c.source) << told.out;
    }
    // -p as flashrom's users type it, before or after the command, with the short flags.
    store(work() / "other.bin", with(known_image(), {{13, 0xFF}}));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-p", "sim:other.bin", "show", "-j"},
          std::vector<std::string>{"show", "-j", "-p", "sim:other.bin"}}) {
        const ChildResult other = run(arguments);
        ASSERT_EQ(other.status, 0) << other.err;
        EXPECT_EQ(nlohmann::json::parse(other.out)["rows"]["PORT_1"].size(), 8u) << other.out;
    }
    const ChildResult dry = run({"set", "-n", "-p", "sim:other.bin", "clear"});
    EXPECT_EQ(one_line(dry.out), "would write (dry run, nothing written):") << dry.err;
    EXPECT_EQ(contents(work() / "other.bin"), with(known_image(), {{13, 0xFF}}));

    // Every command uses the remembered port.
    store(work() / "mine.bin", with(known_image(), {{20, 0xFF}}));
    plain.arguments = {"show", "--json"};
    const ChildResult shown = run_child(plain);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["rows"]["PORT_8"].size(), 8u);
}

// Names that other tools use: a bare device becomes its kind, a near miss gets the kind it
// most likely meant.
TEST_F(Vlanctl, NamesOfPortsFromOtherToolsAreTakenOrAnswered) {
    EXPECT_EQ(run({"-p", "/dev/parport0", "port"}).out, "ppdev:/dev/parport0 (--port)\n");
    EXPECT_EQ(run({"port", "-p", "/dev/i2c-1"}).out, "i2c:/dev/i2c-1 (--port)\n");
    ChildSpec from_environment = child_for({"port"});
    from_environment.environment[0].second = "/dev/parport3";
    EXPECT_EQ(run_child(from_environment).out, "ppdev:/dev/parport3 (Q7352_PORT)\n");
    const struct {
        std::string setting;
        std::string told; // after "port SETTING: unknown kind of port; "
    } cases[] = {
        {"ch341a", "did you mean ch341:? (ch341:[DEVICE]"},
        {"ch341a_spi", "did you mean ch341:?"},
        {"CH341:", "did you mean ch341:?"},
        {"SIM:" + sw().string(), "did you mean sim:?"},
        {"i2cdev:1", "did you mean i2c:?"},
        {"parport0", "did you mean ppdev:/dev/parport0?"},
        {"/dev/gpiochip0", "a GPIO chip needs its lines: gpio:/dev/gpiochip0,scl=LINE,sda=LINE"},
        {"lpt1", "use ppdev:DEVICE, io:0xBASE"},
    };
    for (const auto& c : cases) {
        const ChildResult refused = run({"-p", c.setting, "--tries", "1", "show"});
        EXPECT_EQ(refused.status, 5) << c.setting;
        EXPECT_NE(refused.err.find("port " + c.setting + ": unknown kind of port; " + c.told),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
}

TEST_F(Vlanctl, ABadPortIsNotRemembered) {
    // allowio grants no CMOS port; a base is hexadecimal. Refused on a kernel with direct
    // port I/O and on one without.
    for (const std::string& bad : {std::string("bogus:1"), "sim:" + sw().string() + ",twr=x",
                                   std::string("ppdev:") + (scratch_ / "none").string(),
                                   std::string("io:0x70"), std::string("io:378")}) {
        const ChildResult refused = run({"port", bad});
        EXPECT_EQ(refused.status, 5) << bad;
        EXPECT_NE(refused.err.find("nothing remembered"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(remembered())) << bad;
    }
}

TEST_F(Vlanctl, APortThatCannotBeKeptIsToldAsAnOrdinaryUser) {
    const fs::path open = scratch_ / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    fs::copy_file(sw(), open / "switch.bin");
    fs::permissions(open / "switch.bin", fs::perms(0666));
    // Mode 0555 lets the folder be read but nothing be made in it, so the q7352 folder cannot be
    // created. The case needs an ordinary user because root may write in spite of the mode. The
    // switch lies in an open folder, so that the port itself is good and only the keeping fails.
    fs::permissions(config(), fs::perms(0555));
    ChildSpec child = child_for({"port", "sim:" + (open / "switch.bin").string()});
    ASSERT_TRUE(run_as_ordinary_user(child, scratch_.path())) << "no user 'nobody'";
    const ChildResult refused = run_child(child);
    EXPECT_EQ(refused.status, 6) << refused.err;
    EXPECT_NE(refused.err.find("cannot keep the port in " + remembered().string()),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(remembered()));
    fs::remove_all(scratch_ / "programs");
}

// vlanctl on I²C adapters whose chips take 5 ms to store a byte, as a real one does: a set
// takes most of a second. Adapter 1 breaks down after its first read of a run, the first
// block of 32 cells.
class VlanctlOnI2c : public ::testing::Test {
protected:
    VlanctlOnI2c() {
        fs::create_directory(tmp());
        // Both chips begin with the same good image, so whatever differs between the adapters
        // comes from the fault set on adapter 1.
        store(board_.cells(0), known_image());
        store(board_.cells(1), known_image());
    }

    // The adapter is the number of one of the two in board_, and the default is the one without a
    // fault. TMPDIR is added to the environment that the board has already filled, so that
    // TearDown has a folder of its own to check.
    ChildSpec vlanctl(std::vector<std::string> arguments, const std::string& adapter = "0") const {
        ChildSpec child = board_.program(VLANCTL, adapter);
        child.arguments = std::move(arguments);
        child.environment.emplace_back("TMPDIR", tmp().string());
        return child;
    }

    fs::path tmp() const { return board_.folder() / "tmp"; }
    // The lock that every run on the chip's address takes.
    fs::path lock() const { return board_.root() / "run" / "lock" / "q7352-i2c-0-0x50.lock"; }

    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(tmp())) << "a private folder was left behind";
    }

    // Adapter 0 uses plain I2C transfers and adapter 1 SMBus block reads. Adapter 1's fault lets
    // the first transfer through, so a run gets part of the image before the error, not a chip
    // that never answers.
    const FakeI2cBoard board_{{
        {0, "fake USB bridge", AdapterKind::PlainI2c, Parent::UsbBridge},
        {.number = 1,
         .name = "fake failing bridge",
         .kind = AdapterKind::SmbusI2cBlock,
         .parent = Parent::UsbBridge,
         .faults = {"fail-after 1"}},
    }};
};

// A read that breaks off is no image of the switch: every command refuses it, naming what
// failed, and shows, saves and writes nothing of it, load too, which reads the image it
// would replace first.
TEST_F(VlanctlOnI2c, EveryCommandRefusesAReadThatBrokeOff) {
    const fs::path backup = board_.folder() / "backup.bin";
    const Bytes image = known_image();
    store(backup, image);
    store(board_.folder() / "short.bin", Bytes(image.begin(), image.begin() + 54));
    const std::string read_broke_off = "vlanctl: the read broke off: romdump could not read every "
                                       "cell (port i2c:1: read failed: Input/output error)";
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"show"}, read_broke_off},
        {{"save", backup.string()}, read_broke_off},
        {{"set", "PORT_2=1-4"}, read_broke_off},
        {{"load", (board_.folder() / "short.bin").string()}, read_broke_off},
        {{"diff", backup.string()}, read_broke_off},
        {{"load", backup.string()}, read_broke_off}, // the image replaced is read first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const ChildResult refused = run_child(vlanctl(c.arguments, "1"));
        EXPECT_EQ(refused.status, 3) << refused.err;
        EXPECT_EQ(refused.err.rfind(c.says, 0), 0u) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(contents(backup), known_image());
        EXPECT_EQ(contents(board_.cells(1)), known_image());
    }
}

// Two sets at once: the one that comes second finds the port held and is refused before it
// reads; the switch holds the first one's image, whole.
TEST_F(VlanctlOnI2c, OfTwoSetsAtOnceTheSecondIsRefusedAsInUse) {
    RunningChild first(vlanctl({"set", "PORT_2=1-4"}));
    RunningChild second(vlanctl({"set", "PORT_3=none"}));
    const ChildResult results[] = {first.finish(), second.finish()};
    const bool first_won = results[0].status == 0;
    const ChildResult& won = results[first_won ? 0 : 1];
    const ChildResult& lost = results[first_won ? 1 : 0];
    EXPECT_EQ(won.status, 0) << won.err;
    EXPECT_EQ(one_line(won.out), "written and checked: 1 cell written, 128 checked");
    EXPECT_EQ(lost.status, 5) << lost.err;
    EXPECT_NE(lost.err.find("in use by another run of a tool"), std::string::npos) << lost.err;
    EXPECT_EQ(lost.out, "");
    EXPECT_EQ(contents(board_.cells(0)),
              with(known_image(), first_won ? std::map<std::size_t, std::uint8_t>{{14, 0x87}}
                                            : std::map<std::size_t, std::uint8_t>{{15, 0x80}}));
}

// No other run takes the port between the set's read, its write and its check: tried every
// millisecond from the end of the read on, the port's lock is held until the set has ended.
TEST_F(VlanctlOnI2c, NoRunComesBetweenTheReadTheWriteAndTheCheckOfASet) {
    RunningChild set(vlanctl({"set", "PORT_2=1-4"}));
    // The fake's record is written when the first tool lets go of the adapter.
    while (!fs::exists(board_.record())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Opened without O_CREAT, so the lock file has to exist already, made by the run in progress.
    // A wrong path would fail here and not quietly lock a file that no tool looks at.
    const int taken = ::open(lock().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(taken, 0) << lock();
    // LOCK_NB makes each try return at once when the lock is held. The loop therefore gets the
    // lock at the first moment it is free, and a gap between the set's steps would let it in.
    while (::flock(taken, LOCK_EX | LOCK_NB) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const ChildResult done = set.finish(); // refused, had the lock been taken in between
    ::close(taken);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(contents(board_.cells(0)), with(known_image(), {{14, 0x87}}));
}

// On a direct-I/O port, no driver's claim keeps other runs off between the tools: the
// command takes the base's lock before its first tool and holds it while each one runs.
// allowio here stands still until the lock is looked at, then ends without granting, so
// that no real port is driven.
TEST_F(Vlanctl, ACommandOnDirectIoHoldsTheBasesLockAcrossItsTools) {
    const fs::path programs = programs_pausing("allowio");
    fs::remove(programs / "allowio.real");
    std::ofstream(programs / "allowio.real") << "#!/bin/sh\nexit 1\n";
    fs::permissions(programs / "allowio.real", fs::perms(0755));
    const fs::path locks = scratch_ / "locks";
    fs::create_directory(locks);
    ChildSpec child = child_for({"show"});
    child.program = programs / "vlanctl";
    child.environment[0].second = "io:0x378";
    child.environment.emplace_back("LD_PRELOAD", FAKE_IO_PRELOAD);
    child.environment.emplace_back("FAKE_IO_LOCKS", locks.string());
    bool held = false;
    run_pausing(child, [&](RunningChild&) {
        const int lock = ::open((locks / "q7352-io-0x378.lock").c_str(), O_RDONLY | O_CLOEXEC);
        held = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(lock);
    });
    EXPECT_TRUE(held) << "no lock held while allowio ran";
}

// Started with its standard input or output closed, vlanctl holds the port's lock on a
// descriptor of its own, never on 0 or 1, which its tools get as /dev/null.
TEST_F(Vlanctl, AClosedStandardStreamTakesNoPlaceOfThePortsLock) {
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO}) {
        SCOPED_TRACE(closed);
        store(sw(), known_image());
        ChildSpec child = child_for({"set", "PORT_2=1-4"});
        child.before_exec = [closed] { ::close(closed); };
        const ChildResult done = run_child(child);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(contents(sw()), with(known_image(), {{14, 0x87}}));
    }
}

// A set stopped after its read, as Ctrl-Z stops it, holds the port on every kind: a set that
// comes meanwhile is refused as in use, and the stopped one, gone on, writes and checks what
// it read. Never are both told "checked" while one's change is lost. The simulated switch's
// stopped set names the cell file through a link, the other one by its own name.
TEST_F(Vlanctl, ASetStoppedAfterItsReadKeepsEveryOtherSetOffOnEveryKind) {
    const fs::path paused = programs_pausing("romburn") / "vlanctl";
    const FakePort parport;
    const FakeGpioBoard gpio;
    const FakeI2cBoard i2c{{{0, "fake USB bridge", AdapterKind::PlainI2c, Parent::UsbBridge}}};
    fs::create_symlink(sw(), scratch_ / "linked.bin");
    const auto sim = [&](const fs::path& program, const fs::path& cells) {
        ChildSpec child = child_for({});
        child.program = program;
        child.environment[0].second = "sim:" + cells.string();
        return child;
    };
    const struct {
        std::string kind;
        fs::path cells;
        ChildSpec stopped;
        ChildSpec other;
    } cases[] = {
        {"sim", sw(), sim(paused, scratch_ / "linked.bin"), sim(VLANCTL, sw())},
        {"ppdev", parport.cells(), parport.program(paused), parport.program(VLANCTL)},
        {"gpio", gpio.cells(), gpio.program(paused, gpio_setting("gpiochip0", kThreeLines)),
         gpio.program(VLANCTL, gpio_setting("gpiochip0", kThreeLines))},
        {"i2c", i2c.cells(0), i2c.program(paused, "0"), i2c.program(VLANCTL, "0")},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.kind);
        store(c.cells, known_image());
        for (ChildSpec* child : {&c.stopped, &c.other}) {
            child->environment.emplace_back("TMPDIR", tmp().string());
        }
        c.stopped.arguments = {"set", "PORT_2=1-4"};
        c.other.arguments = {"set", "PORT_3=none"};
        ChildResult other;
        const ChildResult stopped =
            run_pausing(c.stopped, [&](RunningChild&) { other = run_child(c.other); });
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        EXPECT_EQ(one_line(stopped.out), "written and checked: 1 cell written, 128 checked");
        EXPECT_EQ(other.status, 5) << other.out;
        EXPECT_NE(other.err.find("in use by another run of a tool"), std::string::npos)
            << other.err;
        EXPECT_EQ(other.out, "");
        EXPECT_EQ(contents(c.cells), with(known_image(), {{14, 0x87}}));
    }
}

// A signal while romburn writes ends the command once romburn has ended, telling what the
// write did, and leaves no writer behind and no private folder; the terminal's and a
// supervisor's signals all end it as Ctrl-C does.
TEST_F(Vlanctl, ASignalDuringTheWriteTellsWhatTheWriteDid) {
    const Bytes file = with(pattern_of(7), {{0, 0x55}, {1, 0x99}});
    store(scratch_ / "whole.bin", file);
    Bytes first_cells = known_image();
    std::copy(file.begin(), file.begin() + 15, first_cells.begin());
    const std::string written = "vlanctl: interrupted once romburn had written every cell: the "
                                "switch was written and not checked (vlanctl show reads it back)\n";
    const struct {
        const char* name;
        int signal;
        std::string port;
        Bytes stored;
        std::string told;
    } cases[] = {
        {"SIGINT", SIGINT, "", file, written},
        {"SIGQUIT", SIGQUIT, "", file, written},
        {"SIGTERM", SIGTERM, "", file, written},
        {"SIGHUP", SIGHUP, "", file, written},
        {"SIGUSR1", SIGUSR1, "", file, written},
        {"SIGUSR2", SIGUSR2, "", file, written},
        {"SIGALRM", SIGALRM, "", file, written},
        {"SIGPWR", SIGPWR, "", file, written},
        {"SIGVTALRM", SIGVTALRM, "", file, written},
        {"SIGPROF", SIGPROF, "", file, written},
        {"SIGRTMIN", SIGRTMIN, "", file, written},
        // Cells 0 and 1 hold the file's signature already: cells 2 to 14 are stored.
        {"SIGINT, the writer stopping at cell 15", SIGINT, ",fail-after=13", first_cells,
         "vlanctl: interrupted; romburn did not write every cell: the switch did not answer "
         "while it was written (romburn: the EEPROM did not acknowledge cell 15 (0xf) within "
         "20 ms); check the cable, the power and the port, then write again\n"},
    };
    ChildSpec child = child_for({"load", (scratch_ / "whole.bin").string()});
    child.program = programs_pausing("romburn") / "vlanctl";
    for (const auto& c : cases) {
        store(sw(), known_image());
        child.environment[0].second = "sim:" + sw().string() + c.port;
        const ChildResult ended =
            run_pausing(child, [&](RunningChild& running) { running.signal(c.signal); });
        EXPECT_EQ(ended.status, 130) << c.name;
        EXPECT_EQ(ended.err, c.told) << c.name;
        EXPECT_EQ(contents(sw()), c.stored) << c.name;
        EXPECT_TRUE(fs::is_empty(tmp())) << c.name << ": a private folder was left behind";
    }
}

// Once every cell is written, a check that is not made, for a signal or for another run
// holding the switch, says that the switch was written and not checked.
TEST_F(Vlanctl, ACheckNotMadeAfterTheWriteSaysTheSwitchWasWritten) {
    const Bytes file = with(pattern_of(7), {{0, 0x55}, {1, 0x99}});
    store(scratch_ / "whole.bin", file);
    ChildSpec child = child_for({"load", (scratch_ / "whole.bin").string()});
    child.program = programs_pausing("romdump", 2) / "vlanctl"; // the check, after the first read

    const ChildResult interrupted =
        run_pausing(child, [](RunningChild& running) { running.signal(SIGINT); });
    EXPECT_EQ(interrupted.status, 130);
    EXPECT_EQ(interrupted.err, "vlanctl: interrupted: the switch was written and not checked "
                               "(vlanctl show reads it back)\n");
    EXPECT_EQ(contents(sw()), file);

    // Between the write and the check no other run takes the port, which vlanctl holds
    // across both; a check that cannot open it, its cell file spoilt meanwhile, is told as
    // one that was not made.
    store(sw(), known_image());
    const int lock = ::open((sw().string() + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(lock, 0);
    Bytes written;
    const ChildResult unopened = run_pausing(child, [&](RunningChild&) {
        EXPECT_NE(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the port was free for another run";
        written = contents(sw());
        store(sw(), Bytes(54, 0x11));
    });
    ::close(lock);
    EXPECT_EQ(written, file);
    EXPECT_EQ(unopened.status, 5);
    EXPECT_EQ(unopened.err, "vlanctl: the switch was written and not checked: romdump: port sim:" +
                                sw().string() + ": " + sw().string() +
                                " is not a file of 128 cells (vlanctl port --list shows the "
                                "ports here)\n");
}

// stdout on a full disk is no result: the command ends with a failure and says so, though
// what it did stays done.
TEST_F(Vlanctl, AnOutputThatCannotBeWrittenFails) {
    const std::vector<std::string> cases[] = {
        {"show"}, {"show", "--json"}, {"port"}, {"set", "PORT_2=1-4"}, {"--help"},
    };
    for (const auto& arguments : cases) {
        // With sh -c, the word after the script becomes $0 and the later ones "$@", so VLANCTL is
        // the program and the case's words are added as its arguments. exec puts vlanctl in the
        // shell's place, so the status is its own. Each write to /dev/full fails as on a full
        // disk.
        ChildSpec child = child_for({"-c", "exec \"$0\" \"$@\" >/dev/full", VLANCTL});
        child.program = "/bin/sh";
        child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());
        const ChildResult full = run_child(child);
        EXPECT_EQ(full.status, 6) << arguments[0];
        EXPECT_EQ(full.err, "vlanctl: cannot write the output (No space left on device); the "
                            "command itself was done\n")
            << arguments[0];
    }
    // The set was carried out before its output failed, so PORT_2 holds 87. The other commands in
    // the list change nothing.
    EXPECT_EQ(contents(sw()), with(known_image(), {{14, 0x87}}));
}

// The remembered port is read only from an ordinary file of a setting's size, naming its
// files by absolute paths; anything else is told, and no command reads or writes a switch
// through it.
TEST_F(Vlanctl, OnlyAnOrdinaryFileOfASettingIsTakenForTheRememberedPort) {
    store(scratch_ / "whole.bin", with(pattern_of(7), {{0, 0x55}, {1, 0x99}}));
    store(work() / "switch.bin", known_image());
    const auto text = [&](const std::string& content) {
        return [&, content] { std::ofstream(remembered()) << content; };
    };
    const struct {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(remembered().c_str(), 0644), 0); },
         ": not an ordinary file; remember one with vlanctl port SETTING"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", remembered()); },
         ": not an ordinary file; remember one with vlanctl port SETTING"},
        {"a folder", [&] { fs::create_directory(remembered()); },
         ": not an ordinary file; remember one with vlanctl port SETTING"},
        {"a file longer than a setting", text(std::string(8193, 'x')),
         ": longer than 8192 bytes, more than a setting; remember one with vlanctl port SETTING"},
        {"an empty first line", text("\nsim:/s/switch.bin\n"),
         ": its first line is empty, where the setting belongs; remember one with vlanctl port "
         "SETTING"},
        {"a relative path", text("sim:switch.bin\n"),
         " names a relative path, which the tools would not find; remember one with vlanctl "
         "port SETTING"},
    };
    ChildSpec child = child_for({"load", (scratch_ / "whole.bin").string()});
    child.environment[0].second = std::nullopt;
    child.before_exec = [] { ::alarm(20); }; // a read that hangs fails the case
    for (const auto& c : cases) {
        fs::remove_all(remembered().parent_path());
        fs::create_directories(remembered().parent_path());
        c.make();
        const ChildResult refused = run_child(child);
        EXPECT_EQ(refused.status, 6) << c.name;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_NE(refused.err.find(remembered().string()), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.reason), std::string::npos) << c.name << ": " << refused.err;
    }
    EXPECT_EQ(contents(work() / "switch.bin"), known_image());
}

// A remembered port that this user cannot reach, in a folder they may not search or a file
// they may not read, is told, never taken for no remembered port at all.
TEST_F(Vlanctl, ARememberedPortOutOfReachIsToldAsAnOrdinaryUser) {
    const fs::path folder = remembered().parent_path();
    const struct {
        const char* name;
        fs::perms folder_mode;
        fs::perms file_mode;
    } cases[] = {
        {"a folder that cannot be searched", fs::perms(0600), fs::perms(0644)},
        {"a file that cannot be read", fs::perms(0755), fs::perms(0600)},
    };
    ChildSpec child = child_for({"port"});
    child.environment[0].second = std::nullopt;
    ASSERT_TRUE(run_as_ordinary_user(child, scratch_.path())) << "no user 'nobody'";
    for (const auto& c : cases) {
        fs::create_directories(folder);
        // The folder is opened up again first, so that the file can be written in the second round
        // too. Its final mode comes last, after the file is in place.
        fs::permissions(folder, fs::perms(0755));
        std::ofstream(remembered()) << "sim:" << sw().string() << "\n";
        fs::permissions(remembered(), c.file_mode);
        fs::permissions(folder, c.folder_mode);
        const ChildResult refused = run_child(child);
        EXPECT_EQ(refused.status, 6) << c.name << ": " << refused.out;
        EXPECT_EQ(refused.err, "vlanctl: cannot read the remembered port in " +
                                   remembered().string() +
                                   ": Permission denied; remember one with vlanctl port "
                                   "SETTING\n")
            << c.name;
    }
    fs::permissions(folder, fs::perms(0755));
}

// save replaces only a file that the user may write, as cp writes only into one, and the
// new file keeps the group of the old one where the user belongs to it.
TEST_F(Vlanctl, SaveKeepsToWhatAnOrdinaryUserMayWrite) {
    const auto user = nobody();
    ASSERT_TRUE(user) << "no user 'nobody'";
    constexpr gid_t kTheirGroup = 4242;
    const fs::path mine = scratch_ / "mine";
    fs::create_directory(mine);
    // The folder belongs to the user, who may therefore rename and delete in it whatever the
    // files' own modes are. A save that only renamed a new file into place would succeed even over
    // the read-only one, so vlanctl has to look at the file's own permission.
    ASSERT_EQ(::chown(mine.c_str(), user->uid, user->gid), 0);
    const fs::path readonly = mine / "readonly.bin";
    const fs::path grouped = mine / "grouped.bin";
    for (const auto& [file, mode] : {std::pair{readonly, 0444}, std::pair{grouped, 0640}}) {
        store(file, Bytes(200, 0x11));
        ASSERT_EQ(::chown(file.c_str(), user->uid, kTheirGroup), 0);
        fs::permissions(file, fs::perms(mode));
    }

    ChildSpec child = child_for({"save", readonly.string()});
    as_ordinary_user(child);
    // Comes after as_ordinary_user, which sets up the programs and the switch. This call names the
    // user again together with the extra group, since only a member of a group may give a file to
    // it.
    run_as(child, *user, {kTheirGroup});
    const ChildResult refused = run_child(child);
    EXPECT_EQ(refused.status, 6) << refused.err;
    EXPECT_EQ(refused.err,
              "vlanctl: cannot save " + readonly.string() + ": Permission denied; nothing saved\n");
    EXPECT_EQ(contents(readonly), Bytes(200, 0x11));

    child.arguments = {"save", grouped.string()};
    const ChildResult saved = run_child(child);
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(contents(grouped), known_image());
    struct stat info {};
    // The group has to be the old file's and not the user's own, which a newly made file would
    // normally get. The mask 07777 drops the file type and leaves the permission bits for the
    // comparison with 0640.
    ASSERT_EQ(::stat(grouped.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, kTheirGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Remembering a port opens it and sends nothing: a trace named in it keeps what an earlier
// run left, and a link planted beside the remembered file is never written through.
TEST_F(Vlanctl, RememberingAPortTouchesNothingElse) {
    store(trace(), {'o', 'l', 'd'});
    const fs::path victim = scratch_ / "victim";
    store(victim, {'k', 'e', 'e', 'p'});
    fs::create_directories(remembered().parent_path());
    // Two links lead to victim: one where a new file would be prepared, with .new added, and one
    // in the place of the remembered file. Writing through either would replace "keep".
    fs::create_symlink(victim, remembered().string() + ".new");
    fs::create_symlink(victim, remembered());
    const std::string setting = "sim:" + sw().string() + ",trace=" + trace().string();
    const ChildResult kept = run({"port", setting});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(contents(trace()), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(contents(victim), Bytes({'k', 'e', 'e', 'p'}));
    // symlink_status looks at the name itself and does not follow a link, so this passes only if
    // an ordinary file has taken the link's place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(remembered())));
    const Bytes file = contents(remembered());
    EXPECT_EQ(std::string(file.begin(), file.end()), setting + "\n");
}

// The tools run in a private folder: a relative TMPDIR is taken from the current folder.
TEST_F(Vlanctl, ARelativeTemporaryFolderIsTakenFromTheCurrentOne) {
    ChildSpec child = child_for({"show", "--json"});
    // Entry 1 is TMPDIR. From the child's folder work, ../tmp is the same folder as tmp(), so
    // TearDown's check for leftovers covers this run too.
    child.environment[1].second = "../tmp";
    const ChildResult shown = run_child(child);
    EXPECT_EQ(shown.status, 0) << shown.err;
}

TEST(VlanctlPortList, ListsTheParallelPortsAndGpioChips) {
    FakeGpioBoard board;
    std::ofstream(board.dev() / "parport0").put('\0');
    ChildSpec child = board.program(VLANCTL, gpio_setting("gpiochip0", kThreeLines));
    child.arguments = {"port", "--list"};
    const ChildResult listed = run_child(child);
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (const char* line :
         {"\n  ppdev:/dev/parport0",
          "\n  gpio:gpiochip0,scl=LINE,sda=LINE,sdain=LINE  (fake-header, 32 lines)\n",
          "\n  gpio:gpiochip1,scl=LINE,sda=LINE,sdain=LINE  (fake-expander, 8 lines)\n",
          "\n  sim:FILE\n"}) {
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << " in:\n" << listed.out;
    }
    child.arguments.push_back("-j");
    const auto kinds = nlohmann::json::parse(run_child(child).out)["kinds"];
    ASSERT_EQ(kinds.size(), 5u) << kinds;
    EXPECT_EQ(kinds[0]["kind"], "ppdev");
    EXPECT_EQ(kinds[0]["title"], "parallel ports");
    EXPECT_EQ(kinds[0]["ports"][0]["setting"], "ppdev:/dev/parport0");
    EXPECT_TRUE(kinds[0]["none"].is_null());
    EXPECT_EQ(kinds[1]["ports"][0],
              nlohmann::json::parse(R"({"setting": "gpio:gpiochip0,scl=LINE,sda=LINE,sdain=LINE",
                                       "about": "fake-header, 32 lines"})"));
    EXPECT_EQ(kinds[2]["ports"], nlohmann::json::array());
    EXPECT_TRUE(kinds[2]["none"].is_string());
}

// Each adapter listed as a setting that names it and no other, pasted as it stands; the
// PC's own buses with the reason for their refusal. Each setting, pasted into a shell's
// command line, then reads its own chip.
TEST(VlanctlPortList, ListsTheI2cAdaptersAsSettingsThatReachThem) {
    using enum AdapterKind;
    struct Listed {
        AdapterSpec adapter;
        std::string setting; // as listed
        bool pc_bus;
    };
    const std::vector<Listed> cases = {
        {{0, "SMBus I801 adapter at f040", SmbusByteData, Parent::PciSmbus},
         "'i2c:SMBus I801 adapter at f040'",
         true},
        {{1, "i915 gmbus dpb", PlainI2c, Parent::DisplayConnector}, "'i2c:i915 gmbus dpb'", true},
        {{.number = 2,
          .name = "i2c-0-mux (chan_id 0)",
          .kind = PlainI2c,
          .parent = Parent::MuxOnPciSmbus,
          .parent_adapter = 0},
         "'i2c:i2c-0-mux (chan_id 0)'",
         true},
        {{3, "bcm2835 (i2c@7e804000)", PlainI2c, Parent::Platform},
         "'i2c:bcm2835 (i2c@7e804000)'",
         false},
        {{4, "i2c-tiny-usb", PlainI2c, Parent::UsbBridge}, "i2c:i2c-tiny-usb", false},
        // Two bridges of one kind carry one name: by number.
        {{5, "MCP2221 usb-i2c bridge", PlainI2c, Parent::UsbBridge}, "i2c:5", false},
        {{6, "MCP2221 usb-i2c bridge", PlainI2c, Parent::UsbBridge}, "i2c:6", false},
        // Names that a setting would split, take for a path or for another adapter's number.
        {{7, "stub, second", SmbusI2cBlock}, "i2c:7", false},
        {{8, "stub/usb", SmbusI2cBlock}, "i2c:8", false},
        {{9, "4", SmbusI2cBlock}, "i2c:9", false},
        {{10, "it's mine", SmbusI2cBlock}, "'i2c:it'\\''s mine'", false},
    };
    std::vector<AdapterSpec> adapters;
    for (const Listed& listed : cases) {
        adapters.push_back(listed.adapter);
    }
    FakeI2cBoard board(adapters);
    ChildSpec child = board.program(VLANCTL, "0");
    child.arguments = {"port", "--list"};
    const ChildResult listing = run_child(child);
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::string& out = listing.out;
    ASSERT_NE(out.find("\nI²C adapters:\n"), std::string::npos) << out;

    // The same in JSON, each setting as the shell passes it on.
    child.arguments.push_back("--json");
    const ChildResult as_json = run_child(child);
    ASSERT_EQ(as_json.status, 0) << as_json.err;
    std::set<std::string> json_settings;
    const auto listed_json = nlohmann::json::parse(as_json.out);
    for (const auto& kind : listed_json["kinds"]) {
        for (const auto& port : kind["ports"]) {
            json_settings.insert(port["setting"].get<std::string>());
        }
    }

    const fs::path tmp = board.folder() / "tmp";
    fs::create_directory(tmp);
    ChildSpec shell = child;
    shell.program = "/bin/sh";
    shell.environment.emplace_back("TMPDIR", tmp.string());
    for (const Listed& listed : cases) {
        const std::string title =
            "i2c-" + std::to_string(listed.adapter.number) + " '" + listed.adapter.name + "'";
        const std::string line = "\n  " + listed.setting + "  (" +
                                 (listed.pc_bus ? "refused: " + title +
                                                      " is one of the PC's own "
                                                      "buses (it hangs from the "
                                                : title + ")\n");
        const std::size_t at = out.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in:\n" << out;
        if (listed.pc_bus) {
            const std::size_t from = at + line.size();
            const std::string rest = out.substr(from, out.find('\n', from) + 1 - from);
            EXPECT_NE(rest.find("; add ,force only if the switch is wired to it)\n"),
                      std::string::npos)
                << rest;
        }

        shell.arguments = {"-c", "printf %s " + listed.setting};
        EXPECT_EQ(json_settings.count(run_child(shell).out), 1u) << listed.setting;

        Bytes image = test_image();
        image[13] = static_cast<std::uint8_t>(0x80 + listed.adapter.number);
        store(board.cells(listed.adapter.number), image);
        const std::string command = std::string(VLANCTL) + " show --json --tries 1 --port ";
        shell.arguments = {"-c", command + listed.setting};
        const ChildResult refused = run_child(shell);
        if (listed.pc_bus) {
            EXPECT_EQ(refused.status, 5) << listed.setting;
            EXPECT_NE(refused.err.find("is one of the PC's own buses"), std::string::npos)
                << refused.err;
            shell.arguments.back() += ",force";
        }
        const ChildResult shown = listed.pc_bus ? run_child(shell) : refused;
        ASSERT_EQ(shown.status, 0) << shell.arguments.back() << ": " << shown.err;
        char row[3];
        std::snprintf(row, sizeof row, "%02X", image[13]);
        EXPECT_EQ(nlohmann::json::parse(shown.out)["bytes"][13], row) << listed.setting;
    }
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(VlanctlPortList, SaysWhyThereIsNoI2cAdapter) {
    // A board without a single adapter. The setting below still names adapter 0, which does not
    // matter, because the list does not open the port in force; finding nothing is no failure, and
    // the status stays 0.
    FakeI2cBoard board({});
    ChildSpec child = board.program(VLANCTL, "0");
    child.arguments = {"port", "--list"};
    const ChildResult bare = run_child(child);
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("\nI²C adapters:\n  none (there is no I²C adapter at all: load the "
                            "adapter's driver and i2c-dev (modprobe i2c-dev))\n"),
              std::string::npos)
        << bare.out;
}

// After a read without 55 99 the probe tells the three cases apart: no chip (the cable,
// now certain), a chip that answers and is blank or holds other bytes (the way to write
// factory.dat), and a configured chip, which needs no probe. probe itself answers each.
TEST_F(Vlanctl, TellsNoChipFromABlankOneAndProbesTheCable) {
    const struct {
        const char* name;
        std::string port;
        Bytes cells;
        int status;
        std::string told; // by show
        const char* verdict;
        int probed; // probe's status
    } cases[] = {
        {"no chip", ",absent", known_image(), 3,
         "the switch did not answer: no chip acknowledged its address, and its image did not "
         "begin with 55 99 in 1 run",
         "no-chip", 11},
        {"blank", "", Bytes(128, 0xFF), 7,
         "the switch answered, but its EEPROM is blank (128 x FF): no configuration; write one "
         "from the factory image with 'vlanctl load factory.dat' in the work folder (q7352 "
         "--workdir prints it) or 'vlanctl load /usr/share/q7352/factory.dat'",
         "blank", 14},
        {"other bytes", "", with(known_image(), {{0, 0x12}}), 7,
         "its EEPROM holds no configuration (it begins 12 99)", "unconfigured", 15},
        {"configured", "", known_image(), 0, "", "configured", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(sw(), c.cells);
        const ChildResult shown = run({"--tries", "1", "show"}, c.port);
        EXPECT_EQ(shown.status, c.status) << shown.err;
        EXPECT_NE(shown.err.find(c.told), std::string::npos) << shown.err;
        EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), c.status == 0 ? 0 : 1);

        const ChildResult probed = run({"probe", "--json"}, c.port);
        EXPECT_EQ(probed.status, c.probed) << probed.err;
        const nlohmann::json answer = nlohmann::json::parse(probed.out);
        EXPECT_EQ(answer["verdict"], c.verdict);
        EXPECT_EQ(answer["status"], c.probed);
        EXPECT_EQ(answer["lines"]["sda_held"], false);
        EXPECT_EQ(contents(sw()), c.cells) << "the probe wrote the chip";
    }
    const ChildResult text = run({"probe"});
    EXPECT_EQ(text.out.substr(text.out.find('\n') + 1),
              "lines: SDA idles high with both lines released (its pull-up is there); SCL is not "
              "read back on this cable: a clock held low shows below as no chip answering\n"
              "addresses: 0x50 answers\nreads: two full reads agree\n"
              "chip: holds a configuration (55 99)\n");

    const ChildResult unusable = run({"probe"}, ",bogus");
    EXPECT_EQ(unusable.status, 5) << unusable.err;
    EXPECT_EQ(unusable.out, "");
    EXPECT_NE(unusable.err.find("unknown option \"bogus\""), std::string::npos) << unusable.err;
}

// Switch after switch: each one plugged in is written and checked, one line each; one that
// keeps no byte fails loudly and the run goes on; an interruption ends it with a summary
// and the status of the failure.
TEST_F(Vlanctl, LoadEachWritesSwitchAfterSwitchUntilInterrupted) {
    const fs::path plugged = scratch_ / "plugged";
    const fs::path protected_pin = scratch_ / "wp";
    const Bytes blank(128, 0xFF);
    store(sw(), blank);
    store(scratch_ / "image.bin", known_image());
    RunningChild each(
        child_for({"load", (scratch_ / "image.bin").string(), "--each"},
                  ",present-when=" + plugged.string() + ",wp-when=" + protected_pin.string()));
    const auto next_switch = [&](bool write_protected) {
        fs::remove(plugged);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // taken off, and seen so
        store(sw(), blank);
        if (write_protected) {
            std::ofstream(protected_pin).flush();
        } else {
            fs::remove(protected_pin);
        }
        std::ofstream(plugged).flush();
        return each.read_line();
    };
    // The time, HH:MM:SS, then what became of the switch.
    const std::string first = next_switch(false);
    const std::string time_shape = "dd:dd:dd";
    ASSERT_GE(first.size(), time_shape.size()) << first;
    for (std::size_t i = 0; i < time_shape.size(); ++i) {
        EXPECT_TRUE(time_shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(first[i])) != 0
                                         : first[i] == ':')
            << first;
    }
    EXPECT_EQ(first.substr(time_shape.size()), " switch 1: written and checked") << first;
    EXPECT_EQ(contents(sw()), known_image());
    const std::string failed = next_switch(true);
    EXPECT_NE(failed.find(" switch 2: FAILED: the switch holds something else than was written"),
              std::string::npos)
        << failed;
    EXPECT_EQ(contents(sw()), blank);
    EXPECT_NE(next_switch(false).find(" switch 3: written and checked"), std::string::npos);
    EXPECT_EQ(contents(sw()), known_image());
    each.signal(SIGINT);
    const ChildResult ended = each.finish();
    EXPECT_EQ(ended.status, 4) << ended.err;
    EXPECT_EQ(ended.out, "2 switches written and checked with " +
                             (scratch_ / "image.bin").string() + ", 1 failed\n");
}

// The language of every text comes from --lang, else Q7352_LANG, else the environment as
// gettext takes it; a refusal of the command line and the help come in it too.
TEST_F(Vlanctl, SpeaksTheLanguageChosenAsGettextChoosesIt) {
    const struct {
        Variables variables;
        std::vector<std::string> asked; // --lang, before the command and after it
        bool chinese;
    } cases[] = {
        {{{"LANG", "zh_CN.UTF-8"}}, {}, true},
        {{{"LANG", "zh_TW.UTF-8"}}, {}, true},
        {{{"LANG", "en_US.UTF-8"}}, {}, false},
        {{{"LANG", "C"}}, {}, false},
        {{{"LANG", "POSIX"}}, {}, false},
        {{}, {}, false},
        {{{"LANG", "de_DE.UTF-8"}}, {}, false},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:zh_CN"}}, {}, true},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en"}}, {}, false},
        // gettext ignores LANGUAGE under the C locale.
        {{{"LC_ALL", "C"}, {"LANGUAGE", "zh_CN"}}, {}, false},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, {}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, {}, true},
        {{{"LANG", "C"}, {"Q7352_LANG", "zh"}}, {}, true},
        {{{"LANG", "zh_CN.UTF-8"}, {"Q7352_LANG", "en"}}, {}, false},
        {{{"LANG", "C"}}, {"--lang", "zh"}, true},
        {{{"LANG", "zh_CN.UTF-8"}}, {"--lang", "en"}, false},
        {{{"LANG", "C"}, {"Q7352_LANG", "zh"}}, {"--lang=en"}, false},

    };
    for (const auto& c : cases) {
        const auto as = [&](std::vector<std::string> arguments) {
            return run_child(child_choosing(std::move(arguments), c.variables));
        };
        std::string named;
        for (const auto& [name, value] : c.variables) {
            named += name + "=" + value.value_or("") + " ";
        }
        for (const std::string& word : c.asked) {
            named += word + " ";
        }
        std::vector<std::string> refused_line = c.asked;
        refused_line.insert(refused_line.end(), {"--tries", "0", "show"});
        const ChildResult refused = as(refused_line);
        EXPECT_EQ(refused.status, 2) << named;
        EXPECT_EQ(refused.err,
                  c.chinese ? "vlanctl：--tries应为1到100的整数，而不是'0'；"
                              "未读取也未写入任何内容（vlanctl show --help）\n"
                            : "vlanctl: --tries takes a whole number from 1 to 100, not '0'; "
                              "nothing was read or written (vlanctl show --help)\n")
            << named;

        std::vector<std::string> help_line = {"show", "--help"};
        help_line.insert(help_line.end(), c.asked.begin(), c.asked.end());
        const ChildResult help = as(help_line);
        EXPECT_EQ(help.status, 0) << named;
        EXPECT_NE(help.out.find(c.chinese ? "用法：vlanctl show [选项] [FILE]\n"
                                          : "Usage: vlanctl show [OPTIONS] [FILE]\n"),
                  std::string::npos)
            << named << help.out;
        EXPECT_NE(help.out.find(c.chinese ? "像窗口那样显示其VLAN" : "as the window shows them"),
                  std::string::npos)
            << named << help.out;
    }
}

// In Chinese no English sentence is met: not in any help, nor in CLI11's refusals, and every
// line still fits 80 columns with the Chinese two columns wide.
TEST_F(Vlanctl, TheChineseHelpAndRefusalsHoldNoEnglish) {

    check_every_help({{"LANG", "zh_CN.UTF-8"}},
                     {"Usage", "Options", "Commands", "Arguments", "OPTIONS", "Exit statuses",
                      " the ", "this help", "REQUIRED", "Words"});
    const struct {
        std::vector<std::string> arguments;
        std::string told;
    } refusals[] = {
        {{}, "没有给出命令"},
        {{"s"}, "未知命令's'；是不是要用'show'、'set'或'save'？未读取也未写入任何内容"},
        {{"show", "--jsno"}, "未知选项'--jsno'；是不是要用'--json'？"},
        {{"show", "a", "b"}, "'b'是多余的词；"},
        {{"save"}, "save需要FILE；"},
        {{"show", "--raw", "--json"}, "--json和--raw不能同时使用；"},
        {{"show", "--port"}, "--port需要SETTING；"},
        {{"set", "PORT_9=1"}, "set：\"PORT_9=1\"不是set的词"},
    };
    for (const auto& c : refusals) {
        const ChildResult refused =
            run_child(child_choosing(c.arguments, {{"LANG", "zh_CN.UTF-8"}}));
        EXPECT_EQ(refused.status, 2) << c.told;
        EXPECT_EQ(refused.err.rfind("vlanctl：" + c.told, 0), 0u) << refused.err;
    }
}

// The tools speak the command's language: it is handed down to them in Q7352_LANG, and what
// a tool says comes inside the command's own sentence in that language.
TEST_F(Vlanctl, TheToolsAreHandedTheLanguageOfTheCommand) {
    const fs::path programs = scratch_ / "telling";
    fs::create_directory(programs);
    for (const char* program : {"vlanctl", "romburn", "allowio"}) {
        fs::copy_file(fs::path(VLANCTL).parent_path() / program, programs / program);
    }
    fs::create_directory_symlink(fs::path(VLANCTL).parent_path() / "locale", programs / "locale");
    std::ofstream(programs / "romdump")
        << "#!/bin/sh\necho \"Q7352_LANG=$Q7352_LANG\" >&2\nexit 99\n";
    fs::permissions(programs / "romdump", fs::perms(0755));
    const struct {
        Variables variables;
        std::vector<std::string> asked;
        std::string told;
    } cases[] = {
        {{{"LANG", "zh_CN.UTF-8"}},
         {},
         "vlanctl：romdump以退出状态99结束：Q7352_LANG=zh；交换机的配置可能已不是原样\n"},
        {{{"LANG", "zh_CN.UTF-8"}},
         {"--lang", "en"},
         "vlanctl: romdump ended with exit status 99: Q7352_LANG=en; the switch's "
         "configuration may not be as it was\n"},
        {{{"LANG", "C"}},
         {"--lang", "zh"},
         "vlanctl：romdump以退出状态99结束：Q7352_LANG=zh；交换机的配置可能已不是原样\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.asked;
        arguments.push_back("show");
        ChildSpec child = child_choosing(arguments, c.variables);
        child.program = programs / "vlanctl";
        const ChildResult ended = run_child(child);
        EXPECT_EQ(ended.status, 5) << ended.err;
        EXPECT_EQ(ended.err, c.told);
    }
}

} // namespace
} // namespace q7352::testing
