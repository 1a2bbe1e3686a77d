// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/cell_store.h"
#include "testbed/child_process.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace q7352::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The factor 37 is odd, so no value repeats within the 128 cells, and two different seeds below
// 256 differ in every cell. The sum wraps at 256: with seed 1, cell 7 is 7 * 37 + 1 = 260, stored
// as 4.
Cells cells_from(unsigned seed) {
    Cells cells{};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = static_cast<std::uint8_t>(i * 37 + seed);
    }
    return cells;
}

// What a store is expected to load when there is no cell file yet.
Cells blank() {
    Cells cells{};
    cells.fill(0xFF);
    return cells;
}

Bytes bytes_of(const Cells& cells) {
    return {cells.begin(), cells.end()};
}

// Appends to the whole name, so cells.bin gives cells.bin.lock; replacing the extension would lose
// the .bin.
fs::path with_suffix(const fs::path& path, const char* suffix) {
    return fs::path(path.string() + suffix);
}

// stat follows links, so a link gives the mode of the file it leads to. The mask drops the file
// type and keeps the permission bits with set-uid, set-gid and sticky.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the umask while it lives, so that a mode the store got wrong shows.
class Umask {
public:
    // umask can only be read by setting it, so the same call installs the new mask and yields the
    // one to restore. The mask belongs to the whole process, not to this object.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

// The leading colons matter: inside q7352 a plain testing means q7352::testing, where
// ScratchFolder lives, and not GoogleTest's namespace.
class CellStoreTest : public ::testing::Test {
protected:
    // A failed open is recorded with the store's own error text and still returns null, so a test
    // that goes on to use the pointer has to assert on it first.
    std::unique_ptr<CellStore> open(const fs::path& path) {
        std::string error;
        auto store = CellStore::open(path, error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    // Declared before cells_, which is built from it, and destroyed after the members below.
    testing::ScratchFolder folder_;
    fs::path cells_ = folder_ / "cells.bin";
    const Umask umask_{022};
};

TEST_F(CellStoreTest, AStoreKeepsTheModeOfTheFileItReplaces) {
    const struct {
        std::optional<mode_t> mode; // none: no file yet, a blank chip
        mode_t stored;
    } cases[] = {{0444, 0444}, {0666, 0666}, {0600, 0600}, {0604, 0604}, {std::nullopt, 0644}};
    // The 0666 case shows a mode left to the umask: 022 would turn it into 0644. With no file
    // before, 0644 is just what is expected, 0666 less 022.
    for (const auto& c : cases) {
        fs::remove(cells_);
        if (c.mode) {
            write_bytes(cells_, bytes_of(cells_from(1)));
            // The mode is set by chmod because the umask does not touch it there, while it does
            // when the stream creates the file.
            ASSERT_EQ(::chmod(cells_.c_str(), *c.mode), 0);
        }
        const Cells cells = cells_from(2);
        // The temporary store lives until the end of this statement, so its run is over before the
        // file is examined. store gives a result that tests false when it succeeded.
        ASSERT_FALSE(open(cells_)->store(cells));
        EXPECT_EQ(mode_of(cells_), c.stored) << std::oct << c.stored;
        EXPECT_EQ(contents(cells_), bytes_of(cells));
    }
}

TEST_F(CellStoreTest, AStoreThroughASymbolicLinkReplacesTheFileItLeadsTo) {
    const auto elsewhere = folder_ / "elsewhere";
    fs::create_directory(elsewhere);
    const auto target = elsewhere / "target.bin";
    const auto middle = folder_ / "middle.bin";
    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<fs::path> links; // every link on the way, the one given first
        bool target_exists;
    } cases[] = {
        {"absolute link", [&] { fs::create_symlink(target, cells_); }, {cells_}, true},
        {"relative link",
         [&] { fs::create_symlink("elsewhere/target.bin", cells_); },
         {cells_},
         true},
        {"link to a link",
         [&] {
             // Both links are made afresh for the case; cells_ leads to middle, and middle to
             // target.
             fs::create_symlink(target, middle);
             fs::create_symlink("middle.bin", cells_);
         },
         {cells_, middle},
         true},
        {"link to a file not made yet",
         [&] { fs::create_symlink(target, cells_); },
         {cells_},
         false},
    };
    for (const auto& c : cases) {
        // remove takes away a link itself and not what it leads to, so the target needs its own
        // turn.
        for (const auto& path : {cells_, middle, target}) {
            fs::remove(path);
        }
        const Cells before = cells_from(3);
        if (c.target_exists) {
            write_bytes(target, bytes_of(before));
            // 0600 differs from the 0644 that a newly made file gets, so the check on the mode
            // below can tell a kept mode from a default one.
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
        c.make();
        const Cells after = cells_from(4);
        {
            const auto store = open(cells_);
            ASSERT_NE(store, nullptr) << c.name;
            // A link that leads nowhere yet counts as a blank chip, not as an error.
            EXPECT_EQ(store->loaded(), c.target_exists ? before : blank()) << c.name;
            ASSERT_FALSE(store->store(after)) << c.name;
            EXPECT_TRUE(fs::exists(with_suffix(cells_, ".lock"))) << c.name;
        }
        // Renaming a new file over the given path would replace the link by a plain file and leave
        // the target with its old cells.
        for (const auto& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << c.name << ": " << link;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.name;
        EXPECT_EQ(contents(target), bytes_of(after)) << c.name;
        EXPECT_EQ(mode_of(target), c.target_exists ? 0600u : 0644u) << c.name;
        // The lock belongs to the path as it was given, so it stands beside the link and not
        // beside the target.
        EXPECT_FALSE(fs::exists(with_suffix(target, ".lock"))) << c.name;
        // symlink_status does not follow links, so even a dangling link under this name would
        // count as left over.
        EXPECT_FALSE(fs::exists(fs::symlink_status(with_suffix(target, ".new")))) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(with_suffix(cells_, ".new")))) << c.name;
    }
}

// A run that made no cell file (it only read a blank chip) removes the lock file that it
// made, also beside a link to a file not made yet, and leaves one that was there before;
// one that stored keeps its lock file.
TEST_F(CellStoreTest, NoLockFileIsLeftBesideACellFileNeverMade) {
    const auto lock = with_suffix(cells_, ".lock");
    const auto target = folder_ / "target.bin";
    for (const bool linked : {false, true}) {
        for (const bool locked_before : {false, true}) {
            for (const bool stores : {false, true}) {
                for (const auto& path : {cells_, lock, target}) {
                    fs::remove(path);
                }
                if (linked) {
                    fs::create_symlink(target, cells_);
                }
                if (locked_before) {
                    // The temporary stream creates an empty file and closes it at once.
                    std::ofstream{lock};
                }
                {
                    const auto store = open(cells_);
                    ASSERT_NE(store, nullptr);
                    EXPECT_TRUE(fs::exists(lock));
                    if (stores) {
                        EXPECT_FALSE(store->store(cells_from(8)));
                    }
                }
                const std::string name = std::string(linked ? "linked, " : "") +
                                         (locked_before ? "locked before, " : "") +
                                         (stores ? "stored" : "not stored");
                // Of the four combinations, only a run that neither stored nor found a lock file
                // leaves none.
                EXPECT_EQ(fs::exists(lock), stores || locked_before) << name;
                // exists follows the link, so a link whose target was never made counts as no cell
                // file.
                EXPECT_EQ(fs::exists(cells_), stores) << name;
                EXPECT_EQ(fs::is_symlink(cells_), linked) << name;
            }
        }
    }
}

// A run killed in mid-store leaves FILE.new behind, empty or whole; the cells stay in FILE.
TEST_F(CellStoreTest, AFileLeftUnderTheNewNameIsNeverReadAndGoesWithTheNextRun) {
    const auto fresh = with_suffix(cells_, ".new");
    const auto bystander = folder_ / "bystander.bin";
    // Parentheses give forty bytes of 0x5A; braces would give a vector of two bytes. The length
    // differs from a cell file's 128, so cells written here would show.
    const Bytes kept(40, 0x5A);
    const struct {
        const char* name;
        std::function<void()> make;
    } leftovers[] = {
        {"empty", [&] { write_bytes(fresh, {}); }},
        {"whole, with other cells", [&] { write_bytes(fresh, bytes_of(cells_from(6))); }},
        {"link to a file of someone else's", [&] { fs::create_symlink(bystander, fresh); }},
    };
    for (const auto& leftover : leftovers) {
        for (const bool stores : {false, true}) {
            const Cells before = cells_from(5);
            const Cells after = cells_from(7);
            write_bytes(cells_, bytes_of(before));
            write_bytes(bystander, kept);
            // If the name is still a link, only the link goes. It has to be free before make runs,
            // since create_symlink fails on a name that exists.
            fs::remove(fresh);
            leftover.make();
            {
                const auto store = open(cells_);
                ASSERT_NE(store, nullptr) << leftover.name;
                EXPECT_EQ(store->loaded(), before) << leftover.name;
                if (stores) {
                    EXPECT_FALSE(store->store(after)) << leftover.name;
                }
            }
            EXPECT_EQ(contents(cells_), bytes_of(stores ? after : before))
                << leftover.name << (stores ? ", stored" : "");
            // This holds for runs that store and for runs that only open and close.
            EXPECT_FALSE(fs::exists(fs::symlink_status(fresh))) << leftover.name;
            EXPECT_EQ(contents(bystander), kept) << leftover.name;
        }
    }
}

// A write cycle under way as a run ends is kept in the lock file on the machine's clock: the
// next run finds what is left of it, whichever run that is, and the cell file stays 128
// bytes of cells.
TEST_F(CellStoreTest, TheEndOfAWriteCycleOutlivesTheRun) {
    using namespace std::chrono_literals;
    const Cells cells = cells_from(8);
    write_bytes(cells_, bytes_of(cells));
    const struct {
        const char* name;
        std::chrono::nanoseconds kept;
        std::chrono::nanoseconds least, most; // what the next open finds left
    } cases[] = {
        {"ten seconds", 10s, 9s, 10s},
        {"a second", 1s, 1ns, 1s},
        {"none", 0s, 0s, 0s},
    };
    // The cases run from long to short on one lock file, so a record that was not replaced would
    // show as too much time left in the next case.
    for (const auto& c : cases) {
        {
            const auto store = open(cells_);
            ASSERT_NE(store, nullptr) << c.name;
            ASSERT_FALSE(store->keep_write_cycle(c.kept)) << c.name;
        }
        const auto store = open(cells_);
        ASSERT_NE(store, nullptr) << c.name;
        EXPECT_GE(store->write_cycle_left(), c.least) << c.name;
        EXPECT_LE(store->write_cycle_left(), c.most) << c.name;
        EXPECT_EQ(store->loaded(), cells) << c.name;
        EXPECT_EQ(contents(cells_), bytes_of(cells)) << c.name;
    }
    {
        const auto store = open(cells_);
        ASSERT_FALSE(store->keep_write_cycle(5ms));
    }
    // sleep_for waits at least as long as asked, so the 5 ms are over; what is left must then be
    // exactly zero and not negative.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(open(cells_)->write_cycle_left(), 0ns) << "a cycle that is over";
}

TEST_F(CellStoreTest, ALockFileWithoutARecordOfOursIsAnIdleChip) {
    using namespace std::chrono_literals;
    const auto lock = with_suffix(cells_, ".lock");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other text", "hello\n"},
        {"cut short", "write cycle ends at boot time ns 12"},
        {"no number", "write cycle ends at boot time ns x\n"},
        // Three years on: further off than any write cycle, as after a reboot.
        {"too far ahead", "write cycle ends at boot time ns 99999999999999999\n"},
    };
    for (const auto& c : cases) {
        // The stream is closed at the end of the statement, so the text is on disk before open
        // reads it. Truncating removes the longer text of an earlier case.
        std::ofstream(lock, std::ios::trunc) << c.text;
        EXPECT_EQ(open(cells_)->write_cycle_left(), 0ns) << c.name;
    }
}

// Only a lock that another run holds says busy: the tools tell that apart from a port that
// cannot be used at all.
TEST_F(CellStoreTest, OnlyALockHeldByAnotherRunIsBusy) {
    const auto lock = with_suffix(cells_, ".lock");
    const struct {
        const char* name;
        std::function<std::unique_ptr<CellStore>()> arrange; // what it keeps while it opens
        bool busy;
    } cases[] = {
        {"held by another run", [&] { return open(cells_); }, true},
        {"lock that is a link",
         [&] {
             fs::create_symlink(folder_ / "elsewhere", lock);
             return nullptr;
         },
         false},
        {"cell file of another size",
         [&] {
             write_bytes(cells_, Bytes(3, 0));
             return nullptr;
         },
         false},
    };
    for (const auto& c : cases) {
        // A lock file left here would make create_symlink throw in the second case.
        fs::remove(lock);
        fs::remove(cells_);
        // In the first case this holds the other run's store, and with it the lock, until the end
        // of the loop body. Both runs are in one process, so the lock has to exclude a second open
        // there too.
        const auto kept = c.arrange();
        std::string error;
        // Starts as the opposite of what is expected, so the check passes only if open sets the
        // flag, also when it has to set it to false.
        bool busy = !c.busy;
        EXPECT_EQ(CellStore::open(cells_, error, &busy), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(busy, c.busy) << c.name << ": " << error;
    }
}

// A cell file is opened only through the descriptor that looked at it, under /proc: where
// /proc is not mounted (a mount namespace of the run's own, here) the open says so, and the
// file is never taken for a missing one whose cells read as a blank chip's.
TEST_F(CellStoreTest, WithoutProcTheCellFileIsRefusedNeverReadBlank) {
    write_bytes(cells_, bytes_of(cells_from(5)));
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(said[0]);
        const bool alone =
            ::unshare(CLONE_NEWNS) == 0 || (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0);
        if (!alone || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) {
            ::_exit(77);
        }
        std::string error;
        const auto store = CellStore::open(cells_, error);
        const std::string answer = store ? "opened" : error;
        const bool written =
            ::write(said[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(said[1]);
    std::string answer;
    char chunk[256];
    for (ssize_t n; (n = ::read(said[0], chunk, sizeof chunk)) > 0;) {
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no mount namespace of its own for this user";
    }
    EXPECT_NE(answer.find("cannot read " + cells_.string() + ": /proc is not mounted"),
              std::string::npos)
        << answer;
    EXPECT_EQ(contents(cells_), bytes_of(cells_from(5)));
}

} // namespace
} // namespace q7352::sim
