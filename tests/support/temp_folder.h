// A folder of its own for a test, removed with everything in it afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velkaro::test {

class TempFolder {
public:
    enum class Place {
        TempDirectory, // $TMPDIR, else /tmp
        // In memory (/dev/shm) where there is one, else as TempDirectory: for tests whose
        // every change flushes the files, which a disk makes slow and which tests of crashing
        // processes (not machines) do not need to reach the platter.
        MemoryWherePossible,
    };

    explicit TempFolder(Place place = Place::TempDirectory)
    {
        std::error_code ec;
        const bool inMemory = place == Place::MemoryWherePossible && std::filesystem::is_directory("/dev/shm", ec) &&
                              ::access("/dev/shm", W_OK) == 0;
        const std::filesystem::path base = inMemory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::string pattern = (base / "velkaro-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                                    std::error_code(errno, std::generic_category()));
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace velkaro::test
