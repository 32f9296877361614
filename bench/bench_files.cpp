/*
 * Makes a uniquely named folder for one run, copies sets of files within it by stem, and deletes
 * the tree on destruction.
 */
#include "bench/bench_files.h"

#include <cstdlib>
#include <stdexcept>

namespace velkaro::bench {

namespace fs = std::filesystem;

BenchFolder::BenchFolder(const std::string& parent)
{
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/velkaro-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path only after it succeeds.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder in " + base);
    }
    path_ = pattern;
}

BenchFolder::~BenchFolder()
{
    // Taking the error code keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void BenchFolder::copy(const std::string& stem, const std::string& copyStem, const std::vector<std::string>& extensions,
                       const std::vector<std::string>& leftovers) const
{
    for (const std::string& extension : extensions) {
        fs::copy_file(file(stem + extension), file(copyStem + extension), fs::copy_options::overwrite_existing);
    }
    for (const std::string& leftover : leftovers) {
        fs::remove(file(copyStem + leftover));
    }
}

} // namespace velkaro::bench
