/*
 * Turns iconv's answers for one code page into look-up tables. CodePageTables::of hands out a
 * shared set and builds it under a lock when it is not kept yet. The constructor opens two
 * converters that live just for the build and fills the byte table first, because the character
 * table takes its candidates from it. The character table is filled only for a bytewise page, and
 * a last comparison with iconv over a whole text can empty it again.
 */
#include "data/storage/text/code_page_tables.h"

#include "data/storage/text/utf8_sequence.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>

namespace velkaro::storage {

namespace {

const iconv_t InvalidConversion = reinterpret_cast<iconv_t>(-1);

// Code pages whose tables are kept; a file can name any of 65,536, and each set is about 7 KB.
constexpr std::size_t KeptCodePages = 32;

// A converter that is closed when it goes out of scope.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : handle_(iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Converter()
    {
        if (handle_ != InvalidConversion)
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t handle() const { return handle_; }

private:
    iconv_t handle_;
};

// Converts all of `in` from the initial state, as the code page's own conversion does;
// false when iconv stops at anything but a full output buffer.
bool ConvertWhole(iconv_t cd, std::string_view in, std::string& out)
{
    out.clear();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    // A longer result is no failure: E2BIG sends the loop round with the buffer free again and the
    // output so far already in `out`.
    std::string buffer(in.size() + 4, '\0');
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (r != static_cast<std::size_t>(-1))
            return true;
        if (errno != E2BIG)
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<const CodePageTables> CodePageTables::of(std::uint16_t number)
{
    static std::mutex mutex;
    static std::map<std::uint16_t, std::shared_ptr<const CodePageTables>> kept;
    // Held during the build too: builds run one after another, and a thread that waited finds the
    // set already kept if there was room.
    std::lock_guard lock(mutex);
    if (auto it = kept.find(number); it != kept.end())
        return it->second;
    auto tables = std::make_shared<const CodePageTables>(number);
    // With 32 sets kept, a further code page is built anew on each call and lives as long as a
    // caller holds the pointer; nothing is dropped to make room.
    if (tables->available() && kept.size() < KeptCodePages)
        kept.emplace(number, tables);
    return tables;
}

std::shared_ptr<const CodePageTables> CodePageTables::none()
{
    static const std::shared_ptr<const CodePageTables> tables(new CodePageTables());
    return tables;
}

CodePageTables::CodePageTables()
{
    // The array starts as zeros, and 0 would read as byte 0 for every character below U+0800; -1
    // means none.
    lowBytes_.fill(-1);
    buildUnavailable();
}

CodePageTables::CodePageTables(std::uint16_t number)
{
    lowBytes_.fill(-1);
    const std::string name = "CP" + std::to_string(number);
    Converter toCodePage(name, "UTF-8");
    Converter fromCodePage("UTF-8", name);
    available_ = toCodePage.handle() != InvalidConversion && fromCodePage.handle() != InvalidConversion;
    if (!available_) {
        buildUnavailable();
        return;
    }
    buildBytes(fromCodePage.handle());
    // Otherwise no character gets an entry, byteOf answers -1 and the caller turns to iconv.
    if (bytewise_)
        buildCharacters(toCodePage.handle());
}

void CodePageTables::buildUnavailable()
{
    for (int b = 0; b < 256; ++b) {
        std::string text;
        AppendUtf8(text, b < 0x80 ? static_cast<char32_t>(b) : 0xFFFD);
        std::copy(text.begin(), text.end(), utf8_[b].bytes.begin());
        utf8_[b].size = static_cast<std::uint8_t>(text.size());
    }
}

void CodePageTables::buildBytes(void* fromCodePage)
{
    auto cd = static_cast<iconv_t>(fromCodePage);
    for (int b = 0; b < 256; ++b) {
        // A byte held back from the round before would otherwise join this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[1] = {static_cast<char>(b)};
        char* inPtr = in;
        std::size_t inLeft = 1;
        ByteText& text = utf8_[b];
        char* outPtr = text.bytes.data();
        std::size_t outLeft = text.bytes.size();
        // An answer over 8 bytes also lands here, as E2BIG; the size set below hides whatever
        // iconv had already written.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            std::string replacement;
            AppendUtf8(replacement, 0xFFFD);
            std::copy(replacement.begin(), replacement.end(), text.bytes.begin());
            text.size = static_cast<std::uint8_t>(replacement.size());
            continue;
        }
        text.size = static_cast<std::uint8_t>(text.bytes.size() - outLeft);
        // Nothing out of one byte: the converter keeps it to see what follows.
        if (text.size == 0)
            bytewise_ = false;
    }
}

void CodePageTables::buildCharacters(void* toCodePage)
{
    auto cd = static_cast<iconv_t>(toCodePage);
    std::vector<char32_t> characters;
    for (int b = 0; b < 256; ++b) {
        const std::string_view text = utf8Of(static_cast<unsigned char>(b));
        char32_t character = 0;
        // A byte that gives several characters is passed over, since ReadUtf8 then covers only
        // part of its text. U+FFFD from bytes without a character does become a candidate, but is
        // stored only if iconv makes one byte of it.
        if (!text.empty() && ReadUtf8(text.data(), text.size(), character) == text.size())
            characters.push_back(character);
    }
    // highByteOf searches by halves and addCharacter appends in the order it is called, so this
    // sorting is what keeps highBytes_ ordered.
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    std::string text;
    std::string back;
    for (char32_t character : characters) {
        text.clear();
        AppendUtf8(text, character);
        // iconv's own answer: of two bytes with one character it names one.
        if (ConvertWhole(cd, text, back) && back.size() == 1)
            addCharacter(character, static_cast<std::uint8_t>(back[0]));
    }

    // The tables convert a text character by character; iconv must agree on a text of them all,
    // or no character goes through the tables.
    std::string all;
    std::string bytes;
    for (char32_t c = 0; c < lowBytes_.size(); ++c) {
        if (lowBytes_[c] >= 0) {
            AppendUtf8(all, c);
            bytes += static_cast<char>(lowBytes_[c]);
        }
    }
    for (const auto& [character, byte] : highBytes_) {
        AppendUtf8(all, character);
        bytes += static_cast<char>(byte);
    }
    if (!ConvertWhole(cd, all, back) || back != bytes) {
        lowBytes_.fill(-1);
        highBytes_.clear();
    }
}

void CodePageTables::addCharacter(char32_t character, std::uint8_t byte)
{
    if (character < lowBytes_.size())
        lowBytes_[character] = byte;
    else
        highBytes_.emplace_back(character, byte);
}

int CodePageTables::highByteOf(char32_t character) const
{
    auto it = std::lower_bound(highBytes_.begin(), highBytes_.end(), character,
                               [](const auto& entry, char32_t c) { return entry.first < c; });
    // lower_bound gives the first entry not below `character`, which may be a later one or the
    // end: with U+2013 and U+20AC stored, a search for U+2014 stops at U+20AC and answers -1.
    return it != highBytes_.end() && it->first == character ? it->second : -1;
}

} // namespace velkaro::storage
