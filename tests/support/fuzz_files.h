// The fuzz targets' files: a folder of the process's own in memory, where each input is
// written as the file the target opens.
#pragma once

#include "data/storage/format/protection_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace velkaro::test {

// "/dev/shm/velkaro-fuzz-<target>-<process id>", made at the first call; a fuzz program runs
// one target, so every later call gives the same folder. The folder goes, with what the last
// input left in it, when the program ends normally; a crash leaves it, with the files of the
// input that crashed.
inline const std::string& FuzzFolder(std::string_view target)
{
    static const std::string path = [&] {
        std::string folder = "/dev/shm/velkaro-fuzz-" + std::string(target) + "-" + std::to_string(::getpid());
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }();
    // Registered once the path is made, so that it runs before the path is destroyed.
    static const bool removedAtExit = [] {
        return std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(FuzzFolder({}), ignored);
        }) == 0;
    }();
    (void)removedAtExit;
    return path;
}

// Writes the input's bytes as the file `path`, replacing what it held.
inline void WriteFuzzFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The password the fuzz targets' engines know: the kept protected tables of regressions/ were
// protected with it, so that mutations of them reach the decrypted blocks.
inline constexpr std::string_view FuzzPassword = "fuzz";

// Whether the input holds a protection record that asks for more key derivation than an
// input may cost (more than 2 passes or 64 KiB): such an input only measures Argon2id, and is
// passed over.
inline bool CostlyKeyDerivation(const std::uint8_t* data, std::size_t size)
{
    namespace pf = storage::protection_format;
    const std::uint8_t* end = data + size;
    const std::uint8_t* at = std::search(data, end, std::begin(pf::Marker), std::end(pf::Marker));
    if (at == end || static_cast<std::size_t>(end - at) < pf::RecordLength)
        return false;
    auto u32 = [at](std::size_t offset) {
        return static_cast<std::uint32_t>(at[offset] | (at[offset + 1] << 8) | (at[offset + 2] << 16))
               | (std::uint32_t{at[offset + 3]} << 24);
    };
    return u32(pf::PassesAt) > 2 || u32(pf::MemoryAt) > 64;
}

} // namespace velkaro::test
