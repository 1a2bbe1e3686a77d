// A folder of a test's own, made with mkdtemp and removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace q7352::testing {

// Makes a uniquely named folder in the system's temporary directory and deletes the whole tree
// when the object goes, so users of its paths must be done by then.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp fills in the X's in place, so path_ is taken only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "q7352-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        // Each entry gets its owner's rights before the iterator descends into it, so that
        // remove_all can empty a directory that a test had closed.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace q7352::testing
