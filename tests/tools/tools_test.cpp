// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/cell_store.h"
#include "tool_fixture.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace q7352::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(ToolTest, WhatRomburnWritesRomdumpReadsBack) {
    Bytes image = pattern(128, 11);
    image[3] = 0x0D; // bytes a text-mode file would have mangled
    image[4] = 0x0A;
    image[5] = 0x1A;
    store(work_ / "97.dat", image);

    const ChildResult burn = romburn(port());
    EXPECT_EQ(burn.status, 1) << burn.err;
    EXPECT_EQ(burn.out, table(image, false));
    EXPECT_EQ(burn.err, "");
    EXPECT_EQ(contents(switch_), image);

    // The chip goes on storing the last cell after romburn has ended, and a reader started
    // meanwhile would get ff: wait out its write cycle first, as the window does.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ChildResult dump = romdump(port());
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, table(image, true));
    EXPECT_EQ(dump.err, "");
    EXPECT_EQ(contents(work_ / "temp.dat"), image);
}

TEST_F(ToolTest, TablesPrintEightCharacterEntriesWithoutANewline) {
    Bytes image = pattern(128, 0);
    image[5] = 0x3A;
    image[127] = 0xFF;
    image[0x7F - 1] = 0x12;
    store(switch_, image);
    const std::string dump = romdump(port()).out;
    ASSERT_EQ(dump.size(), 81u + 128 * 8);
    EXPECT_EQ(dump.substr(0, 81), kHeader);
    EXPECT_EQ(dump.substr(81 + 5 * 8, 8), "  5  3a ");
    EXPECT_EQ(dump.substr(81 + 127 * 8), "127  ff ");

    store(work_ / "97.dat", image);
    const std::string burn = romburn(port()).out;
    ASSERT_EQ(burn.size(), 81u + 128 * 8);
    EXPECT_EQ(burn.substr(81 + 126 * 8, 8), " 7e  12 ");
    EXPECT_EQ(burn.substr(81 + 127 * 8), " 7f  ff ");
}

TEST_F(ToolTest, RomburnTakesMissingBytesAsFfAndIgnoresBytesBeyondTheImage) {
    const Bytes before = pattern(128, 99);
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {{"empty", 0}, {"short", 100}, {"exact", 128}, {"long", 300}};
    for (const auto& c : cases) {
        store(switch_, before);
        const Bytes file = pattern(c.size, 5);
        store(work_ / "97.dat", file);
        Bytes expected(128, 0xFF);
        std::copy_n(file.begin(), std::min<std::size_t>(c.size, 128), expected.begin());

        const ChildResult burn = romburn(port(",twr=1"));
        EXPECT_EQ(burn.status, 1) << c.name << ": " << burn.err;
        EXPECT_EQ(burn.out, table(expected, false)) << c.name;
        EXPECT_EQ(contents(switch_), expected) << c.name;
        EXPECT_EQ(contents(work_ / "97.dat"), file) << c.name;
    }
}

TEST_F(ToolTest, RomburnWithoutAnOrdinary97DatSaysSoAndNeverOpensThePort) {
    const Bytes before = pattern(128, 1);
    store(switch_, before);
    const auto trace = folder_ / "burn.vcd";
    const auto held = [&] {
        std::string error;
        return sim::CellStore::open(switch_, error);
    }();
    ASSERT_NE(held, nullptr);
    const auto file = work_ / "97.dat";
    // Opened as a file, the FIFO would hold the run up for ever and the device would give
    // 128 zero bytes to write.
    const struct {
        const char* name;
        std::function<void()> make;
    } files[] = {
        {"missing", [] {}},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); }},
        {"folder", [&] { fs::create_directory(file); }},
        {"link to a device", [&] { fs::create_symlink("/dev/zero", file); }},
    };
    // Either port would end the run with status 3 if the tool went as far as opening it.
    const struct {
        const char* name;
        std::string setting;
    } ports[] = {
        {"traced switch held by another", port(",trace=" + trace.string())},
        {"unknown kind of port", "bogus"},
    };
    for (const auto& f : files) {
        fs::remove(file);
        f.make();
        for (const auto& p : ports) {
            const ChildResult burn = run_bounded(tool(ROMBURN, p.setting));
            EXPECT_EQ(burn.status, 0) << f.name << ", " << p.name;
            EXPECT_EQ(burn.out, "file open failed. \n") << f.name << ", " << p.name;
            EXPECT_EQ(burn.err, "") << f.name << ", " << p.name;
        }
    }
    EXPECT_EQ(contents(switch_), before);
    EXPECT_FALSE(fs::exists(trace));
}

TEST_F(ToolTest, RomburnLeavesAHardLinkToTheSwitchFileAsItWas) {
    const Bytes before = pattern(128, 21);
    const Bytes image = pattern(128, 22);
    store(switch_, before);
    const auto kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(switch_, kept);
    const auto link = folder_ / "keep.bin";
    fs::create_hard_link(switch_, link);
    store(work_ / "97.dat", image);

    const ChildResult burn = romburn(port(",twr=1"));
    EXPECT_EQ(burn.status, 1) << burn.err;
    EXPECT_EQ(contents(switch_), image);
    EXPECT_EQ(fs::status(switch_).permissions(), kept);
    EXPECT_EQ(contents(link), before);
    EXPECT_EQ(fs::status(link).permissions(), kept);
    EXPECT_EQ(fs::hard_link_count(link), 1u);
    EXPECT_FALSE(fs::exists(fs::path(switch_.string() + ".new")));
}

TEST_F(ToolTest, RomdumpWritesTempDatWithoutTruncatingIt) {
    const Bytes image = pattern(128, 42);
    store(switch_, image);
    const struct {
        const char* name;
        std::optional<std::size_t> size; // nullopt: no temp.dat yet
    } cases[] = {
        {"missing", std::nullopt}, {"50 bytes", 50}, {"128 bytes", 128}, {"200 bytes", 200}};
    for (const auto& c : cases) {
        fs::remove(work_ / "temp.dat");
        const Bytes old = c.size ? Bytes(*c.size, 0x00) : Bytes{};
        if (c.size) {
            store(work_ / "temp.dat", old);
        }
        Bytes expected = image;
        if (old.size() > 128) {
            expected.insert(expected.end(), old.begin() + 128, old.end());
        }
        const ChildResult dump = romdump(port());
        EXPECT_EQ(dump.status, 0) << c.name;
        EXPECT_EQ(dump.out, table(image, true)) << c.name;
        EXPECT_EQ(contents(work_ / "temp.dat"), expected) << c.name;
    }
}

TEST_F(ToolTest, RomdumpThatCannotOpenTempDatSaysSoAfterTheTable) {
    Bytes image = pattern(128, 3);
    // After the 129th byte, cell 0 again, the chip goes on to cell 1, and the reader's
    // acknowledge of that byte lets the chip put cell 1's top bit on SDA: a 0 there would
    // hold SDA low through the stop and the lines could not end high.
    image[1] |= 0x80;
    store(switch_, image);
    const auto temp = work_ / "temp.dat";
    const Bytes old(200, 0x77);
    // Unprivileged, the child needs to reach the folders and create the lock file.
    fs::permissions(folder_.path(), fs::perms::all);
    fs::permissions(work_, fs::perms::all);
    fs::permissions(switch_, fs::perms::all);
    const auto trace = folder_ / "dump.vcd";
    const struct {
        const char* name;
        std::function<void()> make;
        bool unprivileged; // root may write any file: as nobody, the child meets the mode
    } cases[] = {
        {"read-only file",
         [&] {
             store(temp, old);
             fs::permissions(temp, fs::perms::owner_read | fs::perms::group_read |
                                       fs::perms::others_read);
         },
         true},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0666), 0); }, false},
        {"link to a device", [&] { fs::create_symlink("/dev/full", temp); }, false},
    };
    for (const auto& c : cases) {
        fs::remove(temp);
        c.make();
        const fs::file_type made = fs::symlink_status(temp).type();
        ChildSpec child = tool(ROMDUMP, port(",trace=" + trace.string()));
        if (c.unprivileged && ::geteuid() == 0) {
            const auto nobody = testing::nobody();
            ASSERT_TRUE(nobody) << "a root run needs a user 'nobody'";
            run_reachable_copies(child, folder_ / "programs");
            run_as(child, *nobody);
        }

        const ChildResult dump = run_bounded(child);
        EXPECT_EQ(dump.status, 0) << c.name << ": " << dump.err;
        EXPECT_EQ(dump.out, table(image, true) + "Open failed\n") << c.name;
        EXPECT_EQ(fs::symlink_status(temp).type(), made) << c.name;
        if (made == fs::file_type::regular) {
            EXPECT_EQ(contents(temp), old) << c.name;
        }
        EXPECT_EQ(final_levels(read_text(trace)), (Levels{true, true}))
            << c.name << ": the lines must end high";
    }
}

TEST_F(ToolTest, RomdumpThatCannotWriteTempDatSaysWhyOnStderr) {
    const Bytes image = pattern(128, 9);
    store(switch_, image);
    ChildSpec child = tool(ROMDUMP, port());
    // A file-size limit below the image fails the write once the file is open, as a full
    // disk would.
    child.before_exec = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const ChildResult dump = run_child(child);
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, table(image, true));
    EXPECT_EQ(dump.err, "romdump: cannot write temp.dat: " +
                            std::make_error_code(std::errc::file_too_large).message() + "\n");
    EXPECT_EQ(contents(work_ / "temp.dat"), Bytes(image.begin(), image.begin() + 64));
}

TEST_F(ToolTest, WithoutAnEepromRomdumpReadsFfAndRomburnGivesUp) {
    store(work_ / "97.dat", pattern(128, 8));
    const ChildResult dump = romdump(port(",absent"));
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, table(Bytes(128, 0xFF), true));
    EXPECT_EQ(contents(work_ / "temp.dat"), Bytes(128, 0xFF));

    const auto trace = folder_ / "burn.vcd";
    const ChildResult burn = romburn(port(",absent,trace=" + trace.string()));
    EXPECT_EQ(burn.status, 2);
    EXPECT_EQ(burn.out, table(pattern(128, 8), false));
    EXPECT_EQ(burn.err, "romburn: the EEPROM did not acknowledge cell 0 (0x0) within 20 ms\n");
    EXPECT_FALSE(fs::exists(switch_));
    // It gave up on the first poll begun after 20 ms of polling (two polls of about 160 µs
    // at most past the bound), lines left high.
    const std::string vcd = read_text(trace);
    EXPECT_GE(trace_end(vcd), std::chrono::milliseconds(20));
    EXPECT_LT(trace_end(vcd), std::chrono::microseconds(20400));
    EXPECT_EQ(final_levels(vcd), (Levels{true, true}));
}

TEST_F(ToolTest, RomburnStopsAtTheFirstCellTheSwitchDoesNotAnswer) {
    const Bytes before = pattern(128, 200);
    const Bytes image = pattern(128, 7);
    store(switch_, before);
    store(work_ / "97.dat", image);
    const ChildResult burn = romburn(port(",fail-after=10"));
    EXPECT_EQ(burn.status, 2);
    EXPECT_EQ(burn.err, "romburn: the EEPROM did not acknowledge cell 10 (0xa) within 20 ms\n");
    Bytes expected = before;
    std::copy_n(image.begin(), 10, expected.begin());
    EXPECT_EQ(contents(switch_), expected);
}

// In a folder that others may write into, anyone can plant FILE.lock before a run: a link
// to a file of the operator's, a second name of one, or a FIFO. Each is refused as the
// port's failure, and the file it leads to keeps every byte.
TEST_F(ToolTest, ALockFileThatIsNoLockOfOursIsRefusedAndWhatItLeadsToIsLeftAlone) {
    const auto lock = fs::path(switch_.string() + ".lock");
    const auto victim = folder_ / "victim.txt";
    const auto unmade = folder_ / "unmade.txt";
    const std::string kept = "the operator's notes\n";
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    } planted[] = {
        {"link to a file", [&] { fs::create_symlink(victim, lock); }, "is a symbolic link"},
        {"link to no file yet", [&] { fs::create_symlink(unmade, lock); }, "is a symbolic link"},
        {"second name of a file", [&] { fs::create_hard_link(victim, lock); }, "other links"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }, "not an ordinary file"},
    };
    store(switch_, pattern(128, 30));
    store(work_ / "97.dat", pattern(128, 31));
    for (const auto& p : planted) {
        for (const char* program : {ROMDUMP, ROMBURN}) {
            const std::string name = fs::path(program).filename().string();
            SCOPED_TRACE(std::string(p.name) + ", " + name);
            fs::remove(lock);
            std::ofstream(victim, std::ios::trunc) << kept;
            p.plant();

            const ChildResult run = run_bounded(tool(program, port()));
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind(name + ": port " + port() + ": " + lock.string(), 0), 0u)
                << run.err;
            EXPECT_NE(run.err.find(p.reason), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(read_text(victim), kept);
            EXPECT_FALSE(fs::exists(fs::symlink_status(unmade)));
            EXPECT_EQ(contents(switch_), pattern(128, 30));
            EXPECT_FALSE(fs::exists(work_ / "temp.dat"));
        }
    }
}

// --help and --version answer and end; any other argument is refused. Either way no port is
// opened (the switch's file and its lock would appear) and no file is read or written.
TEST_F(ToolTest, ArgumentsAreAnsweredOrRefusedWithNothingTouched) {
    store(work_ / "97.dat", pattern(128, 12));
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* out; // the start of stdout
        const char* err; // the start of stderr, after "TOOL: "
    } cases[] = {
        {{"--help"}, 0, "Usage: TOOL USAGE\n", ""},
        {{"-h"}, 0, "Usage: TOOL USAGE\n", ""},
        {{"--version"}, 0, "TOOL " Q7352_VERSION "\n", ""},
        {{"--verbose"}, 64, "", "unknown argument '--verbose'; usage: TOOL USAGE\n"},
        {{"97.dat"}, 64, "", "unknown argument '97.dat'; usage: TOOL USAGE\n"},
        {{"--help", "x"}, 64, "", "2 arguments, one at most; usage: TOOL USAGE\n"},
        {{""}, 64, "", "unknown argument ''; usage: TOOL USAGE\n"},
    };
    // romburn also takes the list of cells to write; romdump takes no such list.
    const struct {
        const char* program;
        const char* usage;
    } tools[] = {{ROMDUMP, "[--help | --version]"},
                 {ROMBURN, "[--help | --version | --cells=LIST]"}};
    for (const auto& [program, usage] : tools) {
        const std::string name = fs::path(program).filename().string();
        const auto named = [&](std::string text) {
            for (const auto& [word, meaning] : {std::pair{"TOOL", name}, {"USAGE", usage}}) {
                for (std::size_t at; (at = text.find(word)) != std::string::npos;) {
                    text.replace(at, std::string_view(word).size(), meaning);
                }
            }
            return text;
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(name + " " + c.arguments[0]);
            ChildSpec child = tool(program, port(",trace=" + (folder_ / "bus.vcd").string()));
            child.arguments = c.arguments;
            const ChildResult run = run_bounded(child);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.out.rfind(named(c.out), 0), 0u) << run.out;
            EXPECT_EQ(run.err, *c.err ? name + ": " + named(c.err) : "");
            EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 8) << "no table";
        }
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
        left.push_back(fs::relative(entry.path(), folder_.path()).string());
    }
    EXPECT_EQ(left, (std::vector<std::string>{"work", "work/97.dat"}));
    EXPECT_EQ(contents(work_ / "97.dat"), pattern(128, 12));
}

// A list of cells that names no cell exactly once in rising order is refused before 97.dat
// is read or the port opened, saying why; so is a list that is not joined to --cells by '='.
TEST_F(ToolTest, RomburnRefusesABadListOfCellsWithNothingTouched) {
    store(work_ / "97.dat", pattern(128, 12));
    const struct {
        std::vector<std::string> arguments;
        const char* why; // after "romburn: "
    } cases[] = {
        {{"--cells="}, "bad cell list '': it names no cell"},
        {{"--cells=14,13"},
         "bad cell list '14,13': 13 comes after 14: the cells go in rising "
         "order"},
        {{"--cells=10-15,12"}, "bad cell list '10-15,12': 12 comes after 15"},
        {{"--cells=13-14,14"}, "bad cell list '13-14,14': cell 14 is named twice"},
        {{"--cells=20-13"}, "bad cell list '20-13': the range 20-13 runs backwards"},
        {{"--cells=128"}, "bad cell list '128': there is no cell 128: the cells are 0 to 127"},
        {{"--cells=0x0d"}, "bad cell list '0x0d': '0x0d' is no cell number (decimal, 0 to 127)"},
        {{"--cells=0127"}, "bad cell list '0127': '0127' is no cell number"},
        {{"--cells= 1"}, "bad cell list ' 1': ' 1' is no cell number"},
        {{"--cells=+1"}, "bad cell list '+1': '+1' is no cell number"},
        {{"--cells=1,,2"}, "bad cell list '1,,2': a cell number is missing"},
        {{"--cells=1,"}, "bad cell list '1,': a cell number is missing"},
        {{"--cells=-3"}, "bad cell list '-3': a cell number is missing"},
        {{"--cells=1-2-3"}, "bad cell list '1-2-3': '2-3' is no cell number"},
        {{"--cells"}, "--cells takes its list after '=', as in --cells=13-14"},
        {{"--cells", "13,14"}, "--cells takes its list after '='"},
        {{"--cells=13", "14"}, "2 arguments, one at most"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ChildSpec child = tool(ROMBURN, port(",trace=" + (folder_ / "bus.vcd").string()));
        child.arguments = c.arguments;
        const ChildResult run = run_bounded(child);
        EXPECT_EQ(run.status, 64);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(std::string("romburn: ") + c.why, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("; usage: romburn [--help | --version | --cells=LIST]\n"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_FALSE(fs::exists(folder_ / "bus.vcd")) << "the port was opened";
    EXPECT_FALSE(fs::exists(switch_)) << "the switch was written";
    EXPECT_EQ(contents(work_ / "97.dat"), pattern(128, 12));
}

// Without Q7352_PORT, or with it empty, the tools take the port that the user remembered
// (vlanctl port SETTING), as vlanctl does; one that can't be read is the port's failure.
TEST_F(ToolTest, WithoutQ7352PortTheToolsTakeTheRememberedPort) {
    const fs::path config = folder_ / "config";
    const fs::path remembered = config / "q7352" / "port";
    fs::create_directories(remembered.parent_path());
    const fs::path other = folder_ / "other.bin";
    const Bytes image = pattern(128, 44);
    store(other, pattern(128, 45));
    const struct {
        const char* name;
        std::optional<std::string> q7352_port;
        std::function<void()> remember;
        int status;
        std::optional<fs::path> read; // the switch whose cells temp.dat gets
        std::string error;            // a part of stderr
    } cases[] = {
        {"unset", std::nullopt, [&] { std::ofstream(remembered) << port() << "\n"; }, 0, switch_,
         ""},
        {"empty", "", [&] { std::ofstream(remembered) << port() << "\n"; }, 0, switch_, ""},
        {"set", "sim:" + other.string(), [&] { std::ofstream(remembered) << port() << "\n"; }, 0,
         other, ""},
        {"unreadable", std::nullopt, [&] { fs::create_directory(remembered); }, 3, std::nullopt,
         "romdump: cannot read the remembered port in " + remembered.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(switch_, image);
        fs::remove_all(remembered);
        fs::remove(work_ / "temp.dat");
        c.remember();
        ChildSpec child = tool(ROMDUMP, c.q7352_port);
        child.environment.emplace_back("XDG_CONFIG_HOME", config.string());
        const ChildResult dump = run_bounded(child);
        EXPECT_EQ(dump.status, c.status) << dump.err;
        EXPECT_NE(dump.err.find(c.error), std::string::npos) << dump.err;
        if (c.read) {
            EXPECT_EQ(contents(work_ / "temp.dat"), contents(*c.read));
        } else {
            EXPECT_FALSE(fs::exists(work_ / "temp.dat"));
        }
    }

    // romburn writes the remembered switch.
    fs::remove_all(remembered);
    std::ofstream(remembered) << port() << "\n";
    store(work_ / "97.dat", pattern(128, 46));
    ChildSpec burn = tool(ROMBURN, std::nullopt);
    burn.environment.emplace_back("XDG_CONFIG_HOME", config.string());
    EXPECT_EQ(run_bounded(burn).status, 1);
    EXPECT_EQ(contents(switch_), pattern(128, 46));
    EXPECT_EQ(contents(other), pattern(128, 45));
}

TEST_F(ToolTest, APortThatCannotBeOpenedEndsTheRunBeforeAnyFileIsTouched) {
    const Bytes before = pattern(128, 4);
    store(switch_, before);
    store(work_ / "97.dat", before);
    const auto held = [&] {
        std::string error;
        return sim::CellStore::open(switch_, error);
    }();
    ASSERT_NE(held, nullptr);
    const auto fifo = folder_ / "fifo.bin";
    const auto short_file = folder_ / "short.bin";
    const auto cells_folder = folder_ / "folder.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    store(short_file, pattern(100, 4));
    fs::create_directory(cells_folder);
    const struct {
        std::string setting;
        const char* reason;
        int status = 3; // 4: the port is there but in use
    } cases[] = {
        {port(), "in use", 4},
        {"parport0", "unknown kind of port"},
        {"sim:" + (folder_ / "other.bin").string() + ",twr=fast", "twr="},
        // Opened as a file, the FIFO would hold the run up until someone wrote into it.
        {"sim:" + fifo.string(), "not a file of 128 cells"},
        {"sim:" + short_file.string(), "not a file of 128 cells"},
        {"sim:" + cells_folder.string(), "not a file of 128 cells"},
        {"sim:" + (folder_ / "traced.bin").string() +
             ",trace=" + (folder_ / "no-such-folder" / "t.vcd").string(),
         "trace"},
    };
    for (const auto& c : cases) {
        for (const char* program : {ROMDUMP, ROMBURN}) {
            const ChildResult run = run_bounded(tool(program, c.setting));
            const std::string name = fs::path(program).filename().string();
            EXPECT_EQ(run.status, c.status) << name << " " << c.setting;
            EXPECT_EQ(run.out, "") << name;
            EXPECT_EQ(run.err.rfind(name + ": port " + c.setting + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
    EXPECT_FALSE(fs::exists(work_ / "temp.dat"));
    EXPECT_FALSE(fs::exists(folder_ / "other.bin"));
    EXPECT_FALSE(fs::exists(folder_ / "traced.bin"));
    EXPECT_EQ(contents(switch_), before);
    EXPECT_EQ(contents(short_file), pattern(100, 4));
    // No refusal left a lock file, and the one that the other run holds is still its own.
    std::vector<std::string> locks;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
        if (entry.path().extension() == ".lock") {
            locks.push_back(entry.path().filename().string());
        }
    }
    EXPECT_EQ(locks, std::vector<std::string>{"switch.bin.lock"});
    std::string error;
    EXPECT_EQ(sim::CellStore::open(switch_, error), nullptr);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

// The tools speak the reader's language, as gettext chooses it or as the program that
// started them hands it down in Q7352_LANG: their own reasons and help come in Chinese or
// English, while the table and the lines of the switch's own tools stay byte for byte.
TEST_F(ToolTest, TheToolsSayTheirOwnReasonsInTheReadersLanguage) {
    using Variables = std::vector<std::pair<std::string, std::optional<std::string>>>;
    const struct {
        const char* name;
        Variables variables;
        bool chinese;
    } languages[] = {
        {"a Chinese locale", {{"LANG", "zh_CN.UTF-8"}}, true},
        {"LANGUAGE's first catalogue", {{"LANGUAGE", "de:zh_CN"}, {"LANG", "de_DE.UTF-8"}}, true},
        {"the C locale, which ignores LANGUAGE", {{"LANGUAGE", "zh_CN"}, {"LANG", "C"}}, false},
        {"handed down over the C locale", {{"Q7352_LANG", "zh"}, {"LANG", "C"}}, true},
        {"handed down over a Chinese locale",
         {{"Q7352_LANG", "en"}, {"LANG", "zh_CN.UTF-8"}},
         false},
    };
    const auto in = [](const Variables& variables, ChildSpec child) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "Q7352_LANG"}) {
            child.environment.emplace_back(name, std::nullopt);
        }
        child.environment.insert(child.environment.end(), variables.begin(), variables.end());
        return child;
    };
    Bytes image = pattern(100, 5);
    store(work_ / "97.dat", image);
    image.resize(128, 0xFF);
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        const ChildResult burn =
            run_bounded(in(language.variables, tool(ROMBURN, port(",absent"))));
        EXPECT_EQ(burn.status, 2);
        EXPECT_EQ(burn.out, table(image, false));
        EXPECT_EQ(burn.err,
                  language.chinese
                      ? "romburn：EEPROM 在 20 毫秒内没有应答单元 0（0x0）\n"
                      : "romburn: the EEPROM did not acknowledge cell 0 (0x0) within 20 ms\n");
    }

    const Variables chinese{{"LANG", "zh_CN.UTF-8"}};
    ChildSpec help = in(chinese, tool(ROMBURN, port()));
    help.arguments = {"--help"};
    const ChildResult helped = run_bounded(help);
    EXPECT_EQ(helped.out.rfind("用法：romburn [--help | --version | --cells=LIST]\n"
                               "把当前文件夹的 97.dat 依次写入",
                               0),
              0u)
        << helped.out;
    ChildSpec refused = in(chinese, tool(ROMBURN, port()));
    refused.arguments = {"--cells=14,13"};
    EXPECT_EQ(
        run_bounded(refused).err,
        "romburn：单元列表 '14,13' 无效：13 排在 14 之后：单元必须从小到大排列；用法：romburn "
        "[--help | --version | --cells=LIST]\n");

    store(switch_, pattern(128, 6));
    fs::create_directory(work_ / "temp.dat");
    const ChildResult dump = run_bounded(in(chinese, tool(ROMDUMP, port())));
    EXPECT_EQ(dump.out, table(pattern(128, 6), true) + "Open failed\n");
    fs::remove(work_ / "97.dat");
    const ChildResult burn = run_bounded(in(chinese, tool(ROMBURN, port())));
    EXPECT_EQ(burn.status, 0);
    EXPECT_EQ(burn.out, "file open failed. \n");
}

} // namespace
} // namespace q7352::testing
