/*
 * Copies the table's group and its read and write bits to a new companion file.
 */
#include "data/storage/files/companion_permissions.h"

namespace velkaro::storage {

void ShareLikeTable(File& companion, const FileOwnership& table, Companion kind)
{
    constexpr std::uint32_t GroupBits = 0070;
    constexpr std::uint32_t OthersWrite = 0002;
    // A table of mode 0666 makes a journal 0664, or 0604 when changeGroup() fails.
    std::uint32_t mode = table.mode & 0666;
    if (kind == Companion::Journal)
        mode &= ~OthersWrite;
    if (companion.changeGroup(table.group) != 0)
        mode &= ~GroupBits;
    companion.changeMode(mode);
}

} // namespace velkaro::storage
