// The records of one decoded block, in one contiguous buffer of count x record size bytes, as
// the block holds them in the file: decoding a block is one copy of its record area, encoding
// it one copy back, and a block costs one allocation instead of one per record.
//
// Every record is exactly the record size: one handed in shorter is padded with zero bytes,
// one longer is cut, which is what the file keeps of it. Records are read as string views into
// the buffer; a view, like an iterator, holds only until the records next change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace velkaro::storage {

class BlockRecords {
public:
    // Random access over the records, each a std::string_view.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using reference = std::string_view;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const char* base, std::uint32_t recordSize, difference_type index)
            : base_(base), size_(recordSize), index_(index)
        {
        }

        std::string_view operator*() const { return (*this)[0]; }
        std::string_view operator[](difference_type n) const
        {
            return std::string_view(base_ + (index_ + n) * static_cast<difference_type>(size_), size_);
        }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++index_; return was; }
        const_iterator& operator--() { --index_; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --index_; return was; }
        const_iterator& operator+=(difference_type n) { index_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { index_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.index_ - b.index_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

        // The record's place among the records.
        std::size_t index() const { return static_cast<std::size_t>(index_); }

    private:
        const char* base_ = nullptr;
        std::uint32_t size_ = 0;
        difference_type index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    // Without a record size it can hold no record (a block not yet loaded).
    BlockRecords() = default;
    explicit BlockRecords(std::uint32_t recordSize) : size_(recordSize) {}
    // `count` records, copied from `count` x recordSize bytes at `bytes`.
    BlockRecords(std::uint32_t recordSize, const void* bytes, std::size_t count, std::size_t reserved = 0);
    BlockRecords(const BlockRecords&) = default;
    BlockRecords& operator=(const BlockRecords&) = default;
    // The moved-from records are left empty, of the same record size.
    BlockRecords(BlockRecords&& from) noexcept
        : bytes_(std::move(from.bytes_)), count_(std::exchange(from.count_, 0)), size_(from.size_)
    {
        from.bytes_.clear();
    }
    BlockRecords& operator=(BlockRecords&& from) noexcept
    {
        if (this != &from) {
            bytes_ = std::move(from.bytes_);
            from.bytes_.clear();
            count_ = std::exchange(from.count_, 0);
            size_ = from.size_;
        }
        return *this;
    }

    std::uint32_t recordSize() const { return size_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Room for `count` records without moving the buffer.
    void reserve(std::size_t count) { bytes_.reserve(count * size_); }
    void clear() { bytes_.clear(); count_ = 0; }

    std::string_view operator[](std::size_t i) const
    {
        return std::string_view(bytes_.data() + i * size_, size_);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[count_ - 1]; }
    const_iterator begin() const { return const_iterator(bytes_.data(), size_, 0); }
    const_iterator end() const { return const_iterator(bytes_.data(), size_, static_cast<std::ptrdiff_t>(count_)); }
    // The records' bytes, count x record size of them.
    const char* data() const { return bytes_.data(); }

    // `record` becomes record `index` (0..size()); those from there on move up one place.
    void insert(std::size_t index, std::string_view record);
    void push_back(std::string_view record) { insert(count_, record); }
    void replace(std::size_t index, std::string_view record);
    void erase(std::size_t index) { erase(index, index + 1); }
    // Removes the records [first, last).
    void erase(std::size_t first, std::size_t last);
    // Keeps the first `count` records (at most size()).
    void truncate(std::size_t count);
    // Appends `from`'s records [first, last); both have this record size.
    void append(const BlockRecords& from, std::size_t first, std::size_t last);

    friend bool operator==(const BlockRecords& a, const BlockRecords& b)
    {
        return a.count_ == b.count_ && a.bytes_ == b.bytes_;
    }

private:
    std::vector<char> bytes_;
    std::size_t count_ = 0;
    std::uint32_t size_ = 0;
};

} // namespace velkaro::storage
