// BenchFolder: the folder a run keeps its files in, made fresh under $TMPDIR (or /tmp, or the
// folder given) and removed with everything in it when the run ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velkaro::bench {

class BenchFolder {
public:
    explicit BenchFolder(const std::string& parent);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

    // Copies stem+extension to copyStem+extension for each extension, over what is there, and
    // removes copyStem+each of `leftovers` (a journal an earlier copy left).
    void copy(const std::string& stem, const std::string& copyStem, const std::vector<std::string>& extensions,
              const std::vector<std::string>& leftovers = {}) const;

private:
    std::filesystem::path path_;
};

} // namespace velkaro::bench
