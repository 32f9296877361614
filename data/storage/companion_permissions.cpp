/*
 * Gives a companion file the table's group and read-write bits; if the group cannot be changed,
 * group access is dropped, as it would reach the wrong group.
 */
#include "data/storage/companion_permissions.h"

namespace velkaro::storage {

void shareLikeTable(File& companion, const FileOwnership& table, Companion kind)
{
    constexpr std::uint32_t groupBits = 0070;
    constexpr std::uint32_t othersWrite = 0002;
    std::uint32_t mode = table.mode & 0666;
    if (kind == Companion::Journal)
        mode &= ~othersWrite;
    if (companion.changeGroup(table.group) != 0)
        mode &= ~groupBits;
    companion.changeMode(mode);
}

} // namespace velkaro::storage
