/*
 * Judges from two ownership records alone, testing the journal's owner first and then its mode
 * bits, and returns the sentence for the first test that fails. The account database is asked only
 * when table group membership must decide, or to name a refused owner. A lookup that fails counts
 * as no membership, so it can only lead to refusal.
 */
#include "data/storage/journal/journal_trust.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <vector>

namespace velkaro::storage {

namespace {

constexpr std::uint32_t GroupWrite = 0020;
constexpr std::uint32_t OthersWrite = 0002;

struct Account {
    bool known = false;
    std::string name;
    gid_t group = 0;
};

Account AccountOf(std::uint32_t user)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_name)
        return {};
    return Account{true, found->pw_name, found->pw_gid};
}

bool IsMember(std::uint32_t user, std::uint32_t group)
{
    const Account account = AccountOf(user);
    if (!account.known)
        return false;
    // The primary group comes from the account's own entry, so a match here saves listing the
    // others.
    if (account.group == group)
        return true;
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(account.name.c_str(), account.group, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return std::find(groups.begin(), groups.end(), static_cast<gid_t>(group)) != groups.end();
        }
        // A list that did not fit may set count to the size needed, say 100 for 64 slots; where
        // count did not grow, doubling still makes progress.
        groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                      : groups.size() * 2);
    }
    return false;
}

std::string UserText(std::uint32_t user)
{
    const Account account = AccountOf(user);
    return account.known ? "user " + account.name : "user " + std::to_string(user);
}

} // namespace

std::string JournalDistrust(const FileOwnership& journal, const FileOwnership& table)
{
    const bool othersWriteTable = (table.mode & OthersWrite) != 0;
    const bool groupWritesTable = (table.mode & GroupWrite) != 0;
    const bool ownerMayWrite = journal.user == 0 || journal.user == table.user || othersWriteTable
                               || (groupWritesTable && IsMember(journal.user, table.group));
    if (!ownerMayWrite)
        return "The journal belongs to " + UserText(journal.user) + ", who may not write the table.";
    if (journal.mode & OthersWrite)
        return "Other users may write the journal.";
    // With both modes 0660 the groups must be equal; a table of 0640 refuses a journal of 0660
    // even in the same group.
    if ((journal.mode & GroupWrite) && !othersWriteTable && !(groupWritesTable && journal.group == table.group))
        return "The journal's group may write it but not the table.";
    return {};
}

} // namespace velkaro::storage
