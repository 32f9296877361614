// The fuzz targets' files: a folder of the process's own in memory, where each input is
// written as the file the target opens.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace velkaro::test {

// "/dev/shm/velkaro-fuzz-<target>-<process id>", made at the first call; a fuzz program runs
// one target, so every later call gives the same folder.
inline const std::string& FuzzFolder(std::string_view target)
{
    static const std::string path = [&] {
        std::string folder = "/dev/shm/velkaro-fuzz-" + std::string(target) + "-" + std::to_string(::getpid());
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }();
    return path;
}

// Writes the input's bytes as the file `path`, replacing what it held.
inline void WriteFuzzFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace velkaro::test
