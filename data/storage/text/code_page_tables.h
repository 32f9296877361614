// One code page's text conversion as tables, built once from iconv and shared by every open
// table that uses the code page: the UTF-8 of each of the 256 bytes, and the byte of each
// character that a byte stands for. The tables never change once built, so any number of
// threads may read them.
//
// The tables are exactly what iconv answers, asked one byte and one character at a time:
// - utf8Of(b) is what iconv makes of byte b alone (U+FFFD when it has no character for it);
// - byteOf(c) is the one byte iconv makes of character c alone, for the characters some byte
//   stands for. A character outside this set (one the code page lacks, one iconv maps to a
//   byte only one way, or drops) is not in the tables; the caller asks iconv.
// A code page whose converter holds a byte back to combine it with what follows (the
// Vietnamese and Hebrew pages compose letters and marks; the shifting double-byte pages) turns
// a byte alone into nothing: such a page is not bytewise, and its text must go through iconv
// whole, in both directions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace velkaro::storage {

class CodePageTables {
public:
    // The tables of code page `number`: built on first use, kept for later uses of the same
    // code page (for a bounded number of code pages; a code page iconv does not convert is
    // never kept, so that a passing failure to load a converter is not remembered). Safe to call from several threads.
    static std::shared_ptr<const CodePageTables> of(std::uint16_t number);
    // The tables of a code page that iconv does not convert.
    static std::shared_ptr<const CodePageTables> none();

    // Builds the tables from iconv (about 500 single conversions).
    explicit CodePageTables(std::uint16_t number);

    // Whether iconv converts this code page in both directions. Without it the byte table
    // holds ASCII as itself and U+FFFD for every other byte, and no character has a byte.
    bool available() const { return available_; }
    // Whether text converts to UTF-8 byte by byte through utf8Of.
    bool bytewise() const { return bytewise_; }
    std::string_view utf8Of(unsigned char byte) const
    {
        const ByteText& text = utf8_[byte];
        return std::string_view(text.bytes.data(), text.size);
    }
    // The byte holding `character`, or -1 when the tables do not know it.
    int byteOf(char32_t character) const
    {
        if (character < lowBytes_.size())
            return lowBytes_[character];
        return highByteOf(character);
    }

private:
    // The tables of none(): ASCII as itself, U+FFFD for every other byte.
    CodePageTables();

    // What iconv makes of one byte: up to 8 bytes of UTF-8 (more counts as no character).
    struct ByteText {
        std::array<char, 8> bytes{};
        std::uint8_t size = 0;
    };

    void buildUnavailable();
    void buildBytes(void* fromCodePage);
    void buildCharacters(void* toCodePage);
    void addCharacter(char32_t character, std::uint8_t byte);
    int highByteOf(char32_t character) const;

    bool available_ = false;
    bool bytewise_ = true;
    std::array<ByteText, 256> utf8_{};
    // Characters below U+0800 (one or two bytes of UTF-8) by direct look-up, -1 for none;
    // the rest sorted by character.
    std::array<std::int16_t, 0x800> lowBytes_{};
    std::vector<std::pair<char32_t, std::uint8_t>> highBytes_;
};

} // namespace velkaro::storage
