// SPDX-License-Identifier: GPL-2.0-or-later
// The history of writes: what an entry keeps, the bound, and writers at once.
#include "history/history.h"
#include "testbed/child_process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace q7352::testing {
namespace {

namespace fs = std::filesystem;

// Exercises History on scratch folders: record() notes a write and stores the image it replaced,
// entries() lists the notes oldest first, and image() gives the stored image back, or nothing once
// it has been dropped. The images come from a generator that gives a different one for each small
// number, so a test can tell which entry it got back. Entries and image files are counted apart,
// because equal images share a file and old images go while their entries stay.
EepromImage numbered(unsigned n) {
    EepromImage image{};
    image[0] = 0x55;
    image[1] = 0x99;
    image[13] = 0x80;
    for (std::size_t i = 2; i < image.size(); ++i) {
        // The sum is cut to 8 bits, so this pattern repeats every 256 numbers: 1 and 257 give the
        // same bytes.
        image[i] = static_cast<std::uint8_t>(n * 7 + i);
    }
    // The number itself, low byte first, keeps images apart where the pattern repeats: 300 gives
    // 0x2C and 0x01. It has to follow the loop, which would overwrite it.
    image[100] = static_cast<std::uint8_t>(n);
    image[101] = static_cast<std::uint8_t>(n >> 8);
    return image;
}

// Counts stored images only; the comparison adds 1 for a .bin file and 0 for others, such as the
// index.
std::size_t image_files(const fs::path& folder) {
    std::size_t count = 0;
    for (const fs::directory_entry& each : fs::directory_iterator(folder)) {
        count += each.path().extension() == ".bin";
    }
    return count;
}

TEST(History, KeepsTheImageReplacedAndWhatChanged) {
    ScratchFolder scratch;
    // Neither folder of this path exists yet; record() has to make both.
    History history(scratch / "nested" / "history");
    EepromImage before = numbered(1);
    EepromImage after = before;
    after[14] ^= 0x01; // PORT_2's row
    after[2] ^= 0x01;  // the flag
    after[60] ^= 0xFF; // a hidden cell
    ASSERT_EQ(
        history.record(HistoryWriter::Window, "sim:/a b\tc", before, BeforeImage::Unsigned, after),
        "");
    EXPECT_EQ(fs::status(history.folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    const std::vector<HistoryEntry> entries = history.entries();
    ASSERT_EQ(entries.size(), 1u);
    const HistoryEntry& entry = entries[0];
    EXPECT_EQ(entry.writer, HistoryWriter::Window);
    EXPECT_EQ(entry.port, "sim:/a b\tc"); // a tab in a setting keeps its line
    EXPECT_EQ(entry.kind, BeforeImage::Unsigned);
    EXPECT_EQ(entry.before, image_hash(before));
    EXPECT_EQ(entry.after, image_hash(after));
    // The names do not follow the cell numbers: the port's row, cell 14, comes before the flag in
    // cell 2, and a cell without a name comes last by its number.
    EXPECT_EQ(entry.changed, (std::vector<std::string>{"PORT_2", "unicast", "byte 60"}));
    // The port setting contains a colon, which must not reach the file's name.
    EXPECT_EQ(entry.file.find(':'), std::string::npos);
    EXPECT_EQ(history.image(entry), before);
}

TEST(History, AnImageEqualToTheNewestIsStoredOnce) {
    ScratchFolder scratch;
    History history(scratch.path());
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(history.record(HistoryWriter::Vlanctl, "sim:/s", numbered(5),
                                 BeforeImage::Configured, numbered(6)),
                  "");
    }
    EXPECT_EQ(history.entries().size(), 3u);
    // One file for three entries also shows that the image written, numbered(6), is not stored,
    // only the one it replaced.
    EXPECT_EQ(image_files(scratch.path()), 1u);
}

TEST(History, KeepsTheNewestAndEveryPortsFirstImage) {
    ScratchFolder scratch;
    History history(scratch.path());
    ASSERT_EQ(history.record(HistoryWriter::Vlanctl, "sim:/first", numbered(0),
                             BeforeImage::Configured, numbered(1)),
              "");
    // With the first port's entry this makes kKeptEntries + 21 entries. The newest kKeptEntries
    // start at index 21, so 2 to 20 lose their images, while 0 and 1 stay as the first of their
    // ports.
    const unsigned writes = kKeptEntries + 20;
    for (unsigned n = 1; n <= writes; ++n) {
        ASSERT_EQ(history.record(HistoryWriter::Vlanctl, "sim:/other", numbered(n),
                                 BeforeImage::Configured, numbered(n + 1)),
                  "");
    }
    const std::vector<HistoryEntry> entries = history.entries();
    // The bound applies to the images; the list of entries is not cut.
    ASSERT_EQ(entries.size(), writes + 1);
    EXPECT_EQ(history.image(entries.front()), numbered(0)) << "the first port's first entry";
    EXPECT_EQ(history.image(entries[1]), numbered(1)) << "the second port's first entry";
    EXPECT_FALSE(history.image(entries[2])) << "an old entry beyond the bound";
    for (std::size_t k = entries.size() - kKeptEntries; k < entries.size(); ++k) {
        EXPECT_TRUE(history.image(entries[k])) << "entry " << k;
    }
    EXPECT_EQ(image_files(scratch.path()), kKeptEntries + 2); // and the two ports' first
}

// Writers at once, each in a process of its own, interleave no line and lose no entry.
TEST(History, WritersAtOnceEachLeaveTheirEntries) {
    ScratchFolder scratch;
    constexpr unsigned kWriters = 6;
    constexpr unsigned kEach = 15;
    std::vector<pid_t> children;
    for (unsigned w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit() on both paths, so it neither runs the parent's
        // remaining tests nor destroys its copy of the scratch folder object.
        if (child == 0) {
            History history(scratch.path());
            // Writer 2's fourth image is numbered(203). No two writers share a number, so no image
            // equals another.
            for (unsigned k = 0; k < kEach; ++k) {
                if (!history
                         .record(HistoryWriter::Vlanctl, "sim:/w" + std::to_string(w),
                                 numbered(w * 100 + k), BeforeImage::Configured, numbered(0))
                         .empty()) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    // All writers must have ended before the entries are counted. A child killed by a signal fails
    // the check as well as one that returned 1.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<HistoryEntry> entries = History(scratch.path()).entries();
    EXPECT_EQ(entries.size(), kWriters * kEach);
    // Counts the raw lines as well as the parsed entries: of the 90 expected, two joined lines
    // would leave 89 and one torn in two would give 91.
    std::ifstream index(scratch / "index");
    std::size_t lines = 0;
    for (std::string line; std::getline(index, line);) {
        ++lines;
    }
    EXPECT_EQ(lines, kWriters * kEach) << "no line torn or joined";
}

TEST(History, AFolderThatCannotBeMadeIsTold) {
    ScratchFolder scratch;
    // A regular file in the place of a parent folder stops the creation even for root, which
    // missing permissions would not.
    std::ofstream(scratch / "file") << "not a folder";
    History history(scratch / "file" / "history");
    const std::string error = history.record(HistoryWriter::Vlanctl, "sim:/s", numbered(1),
                                             BeforeImage::Configured, numbered(2));
    EXPECT_NE(error.find((scratch / "file" / "history").string()), std::string::npos) << error;
}

TEST(History, TheFolderFollowsTheStateHome) {
    struct Case {
        const char* state;
        const char* home;
        const char* folder;
    };
    // An absolute state home is used as it stands; a relative one is passed over for .local/state
    // under HOME.
    for (const Case& each : {Case{"/s", "/h", "/s/q7352/history"},
                             Case{"relative", "/h", "/h/.local/state/q7352/history"},
                             Case{"", "/h", "/h/.local/state/q7352/history"}}) {
        ::setenv("XDG_STATE_HOME", each.state, 1);
        ::setenv("HOME", each.home, 1);
        EXPECT_EQ(history_folder(), fs::path(each.folder)) << each.state;
    }
}

} // namespace
} // namespace q7352::testing
