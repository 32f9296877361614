// A set of block numbers for one change: constant-time insert, erase and membership, and its
// members in ascending order when asked. A change touches a few blocks or, in a large
// transaction, thousands; a flag per block number keeps each step cheap either way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velkaro::storage {

class BlockNumberSet {
public:
    void insert(std::uint16_t number)
    {
        if (number >= flags_.size())
            flags_.resize(std::min<std::size_t>(65536, std::max<std::size_t>(std::size_t{number} + 1, flags_.size() * 2)), 0);
        // An erased number is still in members_ (until sorted() drops it): listed once only.
        if (flags_[number] == Absent)
            members_.push_back(number);
        flags_[number] = Member;
    }
    void erase(std::uint16_t number)
    {
        if (number < flags_.size() && flags_[number] == Member)
            flags_[number] = Erased;
    }
    bool contains(std::uint16_t number) const { return number < flags_.size() && flags_[number] == Member; }

    // The members, ascending.
    const std::vector<std::uint16_t>& sorted() const
    {
        auto gone = std::remove_if(members_.begin(), members_.end(), [this](std::uint16_t n) {
            if (flags_[n] == Member)
                return false;
            flags_[n] = Absent;
            return true;
        });
        members_.erase(gone, members_.end());
        std::sort(members_.begin(), members_.end());
        return members_;
    }

private:
    // Erased: out of the set, but still in members_.
    enum : std::uint8_t { Absent = 0, Member = 1, Erased = 2 };
    mutable std::vector<std::uint8_t> flags_;
    mutable std::vector<std::uint16_t> members_;
};

} // namespace velkaro::storage
