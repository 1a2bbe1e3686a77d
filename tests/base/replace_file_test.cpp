// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, which still fails the comparisons here, as they
// expect "old" or "new".
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream is closed at the end of its statement, so the text is written before the mode
// changes. Setting the mode explicitly makes it independent of the umask.
void write_text(const fs::path& path, const std::string& text, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// Names only, links under their own name; as a set, it compares equal whatever order the folder is
// read in.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Gives each test its own empty folder and a known umask, and undoes both afterwards.
class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so the pattern has to be a string that can be
        // changed; afterwards it holds the folder's name.
        std::string pattern = (fs::temp_directory_path() / "q7352-replace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The umask belongs to the whole process, so the old one is kept for TearDown. With 022 a
        // new file asked for as 0666 gets 0644, the mode that the table expects where none is
        // kept.
        umask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(umask_);
        // Links are removed themselves and not followed.
        fs::remove_all(folder_);
    }

    fs::path folder_;
    mode_t umask_ = 0;
};

// What stands at the path decides where the new bytes go, with which mode, and what stays
// a link; nothing but the files of the case is left in the folder afterwards.
TEST_F(ReplaceFile, PutsTheBytesWhereThePathLeadsWithTheModeAskedFor) {
    const fs::path path = folder_ / "file";
    const fs::path target = folder_ / "target";
    enum class Before { nothing, file, link, dangling_link, leftover };
    // Old files have mode 0600 and new ones get 0644, so the mode shows whether the old one was
    // kept. A link that is itself replaced gives 0644 even with keep_mode: the mode of the file it
    // led to is not taken over.
    const struct {
        const char* name;
        Before before;
        Replacement how;
        bool into_target; // the new bytes go to target, where the link leads, and it stays
        mode_t mode;      // of the file written
    } cases[] = {
        {"no file yet", Before::nothing, {.keep_mode = true}, false, 0644},
        {"file, mode kept", Before::file, {.keep_mode = true}, false, 0600},
        {"file, mode not kept", Before::file, {}, false, 0644},
        {"link followed, synced",
         Before::link,
         {.keep_mode = true, .follow_link = true, .sync = true},
         true,
         0600},
        {"link to no file yet, followed", Before::dangling_link, {.follow_link = true}, true, 0644},
        {"link replaced itself", Before::link, {.keep_mode = true}, false, 0644},
        {"fixed name, a file left there",
         Before::leftover,
         {.keep_mode = true, .fixed_suffix = ".new"},
         false,
         0600},
    };
    const std::string bytes = "new";
    for (const auto& c : cases) {
        // All cases share one fixture, so the folder has to be emptied between them.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            fs::remove(entry.path());
        }
        const bool linked = c.before == Before::link || c.before == Before::dangling_link;
        if (c.before == Before::file || c.before == Before::leftover) {
            write_text(path, "old", fs::perms(0600));
        }
        if (c.before == Before::link) {
            write_text(target, "old", fs::perms(0600));
        }
        if (linked) {
            fs::create_symlink("target", path);
        }
        if (c.before == Before::leftover) {
            // Stands at the very name that the suffix ".new" yields for "file"; replace_file must
            // cope with it and leave nothing there.
            write_text(folder_ / "file.new", "left by a killed run", fs::perms(0644));
        }
        // Starts from what was arranged, drops the leftover and adds the file to be written. With
        // a dangling link, {file} becomes {file, target}; with nothing there, the empty set
        // becomes {file}. Any other name afterwards is a stray.
        std::set<std::string> expected = entries(folder_);
        expected.erase("file.new");
        expected.insert(c.into_target ? "target" : "file");

        const std::error_code error = replace_file(path, std::as_bytes(std::span(bytes)), c.how);

        ASSERT_FALSE(error) << c.name << ": " << error.message();
        const fs::path written = c.into_target ? target : path;
        EXPECT_EQ(text_of(written), bytes) << c.name;
        // symlink_status does not follow links, so a link still standing where a file should have
        // replaced it fails here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << c.name;
        EXPECT_EQ(fs::status(written).permissions(), fs::perms(c.mode)) << c.name;
        EXPECT_EQ(fs::is_symlink(path), c.into_target) << c.name;
        // Replacing the link must not touch the file behind it.
        if (linked && !c.into_target) {
            EXPECT_EQ(text_of(target), "old") << c.name << ": where the link led";
        }
        EXPECT_EQ(entries(folder_), expected) << c.name;
    }
}

// Only an ordinary file is replaced: anything else at the path, or where its link leads, is
// refused before a byte is written, and stays as it was.
TEST_F(ReplaceFile, RefusesWhatIsNoOrdinaryFile) {
    const fs::path path = folder_ / "file";
    const struct {
        const char* name;
        // An ASSERT inside one of these functions leaves only that function; the case itself would
        // still run on.
        std::function<void()> arrange;
        bool follow_link;
    } cases[] = {
        {"folder", [&] { fs::create_directory(path); }, false},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, false},
        {"link to a FIFO, followed",
         [&] {
             ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0644), 0);
             fs::create_symlink("fifo", path);
         },
         true},
    };
    for (const auto& c : cases) {
        // A case may leave a folder or a FIFO at the path, so everything is removed and the folder
        // made anew.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        c.arrange();
        // Taken after the arrangement, to show that the refusal neither adds a temporary file nor
        // removes what was there.
        const std::set<std::string> before = entries(folder_);
        const std::string bytes = "new";
        EXPECT_EQ(
            replace_file(path, std::as_bytes(std::span(bytes)), {.follow_link = c.follow_link}),
            not_an_ordinary_file())
            << c.name;
        EXPECT_EQ(entries(folder_), before) << c.name;
    }
}

// Root gives the new file the old one's owner and group, as an ordinary user gives it a
// group of theirs (tests/cli tries that as one).
TEST_F(ReplaceFile, KeepsTheOwnerAndTheGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    const fs::path path = folder_ / "file";
    const std::string bytes = "new";
    for (const bool keep : {true, false}) {
        write_text(path, "old", fs::perms(0640));
        // Numeric ids need no entry in the user database. These differ from root's, so a file that
        // kept them cannot be mistaken for one newly made. The second round has to set them again,
        // since the file is written and replaced anew.
        ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
        ASSERT_FALSE(replace_file(path, std::as_bytes(std::span(bytes)), {.keep_mode = keep}));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Without keep_mode the file belongs to whoever made it, here root with the group of the
        // process.
        EXPECT_EQ(info.st_uid, keep ? 4242u : 0u) << keep;
        EXPECT_EQ(info.st_gid, keep ? 4343u : ::getegid()) << keep;
    }
}

// The kernel follows no link that another user put in a sticky folder open to all, such as
// /tmp (protected_symlinks): nor does replace_file, whatever the link leads to, nor when the
// user's own link leads to it, as cat or a redirect refuse it there too.
TEST_F(ReplaceFile, FollowsNoLinkThatTheKernelWouldNot) {
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int protect = 0;
    if (!(setting >> protect) || protect != 1 || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root, and the kernel's fs.protected_symlinks = 1";
    }
    const fs::path shared = folder_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path target = folder_ / "notes.txt";
    const fs::path own = folder_ / "backup.bin";
    const fs::path planted = shared / "pub.bin";
    constexpr uid_t kOtherUser = 4242;
    const struct {
        const char* name;
        fs::path saved; // the name given to the save
        uid_t owner;    // of the link in the shared folder
    } cases[] = {
        {"another user's link", planted, kOtherUser},
        {"this user's link", planted, 0},
        {"this user's link to another user's link", own, kOtherUser},
        {"this user's link to a link of theirs", own, 0},
    };
    for (const auto& c : cases) {
        write_text(target, "old", fs::perms(0644));
        fs::remove(planted);
        fs::remove(own);
        fs::create_symlink(target, planted);
        ASSERT_EQ(::lchown(planted.c_str(), c.owner, 0), 0);
        fs::create_symlink(planted, own);
        std::string cat = "cat " + c.saved.string() + " >/dev/null 2>&1";
        const bool followed = c.owner == 0;
        ASSERT_EQ(std::system(cat.c_str()) == 0, followed) << c.name << ": as the kernel does";
        const std::string bytes = "new";
        const std::error_code error =
            replace_file(c.saved, std::as_bytes(std::span(bytes)), {.follow_link = true});
        EXPECT_EQ(error, followed ? std::error_code() : protected_link())
            << c.name << ": " << error.message();
        EXPECT_EQ(text_of(target), followed ? "new" : "old") << c.name;
        EXPECT_TRUE(fs::is_symlink(planted)) << c.name;
        EXPECT_TRUE(fs::is_symlink(own)) << c.name;
    }
}

} // namespace
} // namespace q7352
