// The code page's table-driven conversion against iconv asked directly: every byte, every
// character of the ranges that matter, texts with decomposed letters, characters iconv maps
// one way only or drops, and malformed UTF-8, over single-byte, EBCDIC, one-way-mapping and
// double-byte code pages. Then the code pages whose converter holds a byte back (letters
// joined with their marks), which cannot go byte by byte, and the sharing of the tables.
#include "data/storage/text/code_page.h"
#include "data/storage/text/code_page_tables.h"
#include "data/storage/text/utf8_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <string>
#include <thread>
#include <vector>

namespace velkaro::storage::testing {
namespace {

// The conversion as iconv gives it: each byte alone to UTF-8 (U+FFFD when iconv refuses it),
// UTF-8 whole to the code page, a refused sequence refusing the text or becoming '?' with the
// bytes its lead byte announces skipped.
class IconvConversion {
public:
    explicit IconvConversion(std::uint16_t number)
        : to_(iconv_open(("CP" + std::to_string(number)).c_str(), "UTF-8"))
        , from_(iconv_open("UTF-8", ("CP" + std::to_string(number)).c_str()))
    {
    }
    ~IconvConversion()
    {
        if (to_ != InvalidDescriptor)
            iconv_close(to_);
        if (from_ != InvalidDescriptor)
            iconv_close(from_);
    }
    IconvConversion(const IconvConversion&) = delete;
    IconvConversion& operator=(const IconvConversion&) = delete;

    bool available() const { return to_ != InvalidDescriptor && from_ != InvalidDescriptor; }

    std::string bytesToUtf8(std::string_view text) const
    {
        std::string out;
        for (char c : text) {
            if (!available()) {
                AppendUtf8(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c) : 0xFFFD);
                continue;
            }
            iconv(from_, nullptr, nullptr, nullptr, nullptr);
            char in[1] = {c};
            char* inPtr = in;
            std::size_t inLeft = 1;
            char buffer[8];
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            if (iconv(from_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
                AppendUtf8(out, 0xFFFD);
            else
                out.append(buffer, sizeof buffer - outLeft);
        }
        return out;
    }

    ResultCode utf8ToBytes(std::string_view utf8, bool substitute, std::string& out) const
    {
        out.clear();
        if (!available())
            return Result::CodePageUnavailable;
        iconv(to_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        std::string buffer(utf8.size() + 4, '\0');
        while (inLeft > 0) {
            char* outPtr = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t r = iconv(to_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer.data(), buffer.size() - outLeft);
            if (r != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            if (!substitute)
                return Result::TextNotInCodePage;
            out += '?';
            const unsigned char lead = static_cast<unsigned char>(*in);
            const std::size_t announced = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            const std::size_t skip = std::min(announced, inLeft);
            in += skip;
            inLeft -= skip;
            iconv(to_, nullptr, nullptr, nullptr, nullptr);
        }
        return Result::Ok;
    }

    bool holds(char32_t character) const
    {
        if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
            return false;
        std::string utf8;
        AppendUtf8(utf8, character);
        std::string out;
        return utf8ToBytes(utf8, false, out) == Result::Ok && out.size() == 1;
    }

private:
    static inline const iconv_t InvalidDescriptor = reinterpret_cast<iconv_t>(-1);
    iconv_t to_;
    iconv_t from_;
};

std::string Utf8Of(char32_t c)
{
    std::string s;
    AppendUtf8(s, c);
    return s;
}

std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
        s += ' ';
    }
    return s;
}

// Both ways of converting `utf8`, refusing and substituting, agree with iconv.
void ExpectSameFromUtf8(const CodePage& page, const IconvConversion& iconvPage, std::string_view utf8)
{
    for (bool substitute : {false, true}) {
        std::string expected;
        const ResultCode expectedCode = iconvPage.utf8ToBytes(utf8, substitute, expected);
        std::string out = "left over";
        const Status status = page.fromUtf8(utf8, substitute, out);
        EXPECT_EQ(status.code(), expectedCode) << "input " << Hex(utf8) << (substitute ? "substituted" : "");
        EXPECT_EQ(Hex(out), Hex(expected)) << "input " << Hex(utf8) << (substitute ? "substituted" : "");
    }
}

// Texts where a conversion character by character could part from iconv's.
const std::vector<std::string> TrickyTexts = {
    "",
    std::string("\0", 1),
    std::string("a\0b", 3),
    "Čaša",
    "C\xCC\x8C" "as\xCC\x8C" "a",          // "Čaša" decomposed: letters followed by a combining caron
    "c\xCC\x8C",                           // c + caron
    "\xCC\x8C",                            // the caron alone
    "e\xCC\x81 \xC3\xA9",                  // e + acute beside é
    "\xE1\xBA\xA1",                        // ạ, which the Vietnamese page writes as a + dot below
    "a\xD0\x96" "b",                       // a Ж b
    "a\xD0\x96\xE2\x82\xAC\xC5\xBE",       // a Ж € ž
    "\xEF\xBB\xBF" "abc",                  // byte order mark
    "\xEF\xBF\xBD",                        // U+FFFD
    "\xEF\xBF\xBE\xEF\xBF\xBF",            // U+FFFE U+FFFF
    "\xF3\xA0\x80\x81" "x\xF3\xA0\x81\xBF", // tag characters, which iconv drops
    "\xF0\x9F\x98\x80",                    // an emoji
    "\xF4\x8F\xBF\xBF",                    // U+10FFFF
    "\xE2\x80\x9E" "Ja\xE2\x80\x9C",       // „Ja“
    "\xE2\x94\x80\xE2\x95\x90\xE2\x96\x91", // box drawing and shade
    "\xE2\x84\xA2\xE2\x80\xB0",            // ™ ‰
    "\xC2\xA0\xC2\xAD",                    // no-break space, soft hyphen
    "\x80",                                // a continuation byte alone
    "\xBF" "a",
    "a\xC4",                               // cut off at the end
    "\xC4" "A" "b",                        // lead byte followed by ASCII
    "\xE2\x82",                            // three-byte sequence cut off
    "\xE2\x82" "ab",
    "\xC0\x80" "x",                        // overlong NUL
    "\xC1\xBF",
    "\xE0\x80\xAF",                        // overlong '/'
    "\xE0\x9F\xBF",
    "\xED\xA0\x80" "x",                    // surrogate
    "\xED\xBF\xBF",
    "\xF0\x80\x80\xAF",                    // overlong four-byte
    "\xF4\x90\x80\x80" "x",                // above U+10FFFF
    "\xF5\x80\x80\x80",
    "\xF8\x88\x80\x80\x80" "x",            // five-byte form
    "\xFC\x84\x80\x80\x80\x80",            // six-byte form
    "\xFE\xFF" "ab",
    "\xC4\x8D\xFF\xC4\x87",                // č, a byte never in UTF-8, ć
    std::string(200, 'a') + "\xD0\x96" + std::string(200, 'b'),
};

class TableDrivenConversion : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(TableDrivenConversion, EveryByteAsIconvGivesIt)
{
    const CodePage page(GetParam());
    const IconvConversion iconvPage(GetParam());
    ASSERT_EQ(page.available(), iconvPage.available());
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Hex(page.toUtf8(one)), Hex(iconvPage.bytesToUtf8(one))) << "byte " << b;
        all += one;
    }
    EXPECT_EQ(page.toUtf8(all), iconvPage.bytesToUtf8(all));
    std::reverse(all.begin(), all.end());
    EXPECT_EQ(page.toUtf8(all), iconvPage.bytesToUtf8(all));
}

TEST_P(TableDrivenConversion, EveryCharacterAsIconvGivesIt)
{
    const CodePage page(GetParam());
    const IconvConversion iconvPage(GetParam());
    std::vector<char32_t> characters;
    const auto addRange = [&](char32_t from, char32_t to) {
        for (char32_t c = from; c < to; ++c)
            characters.push_back(c);
    };
    addRange(0, 0x3400);        // Latin, Greek, Cyrillic, Hebrew, Arabic, ..., punctuation, symbols, box drawing, kana
    addRange(0xE000, 0xE100);   // private use
    addRange(0xF900, 0x10000);  // compatibility, presentation forms, half-width forms, U+FFFD
    addRange(0xE0000, 0xE0080); // tags
    for (char32_t c : {0x4E00, 0x65E5, 0x672C, 0xAC00, 0x10000, 0x1F600, 0x10FFFF})
        characters.push_back(c);
    for (char32_t c : characters) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        ExpectSameFromUtf8(page, iconvPage, Utf8Of(c));
        EXPECT_EQ(page.canHold(c), iconvPage.holds(c)) << "character " << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}})
        EXPECT_FALSE(page.canHold(c));
}

TEST_P(TableDrivenConversion, TrickyTextsAsIconvGivesThem)
{
    const CodePage page(GetParam());
    const IconvConversion iconvPage(GetParam());
    for (const std::string& text : TrickyTexts) {
        ExpectSameFromUtf8(page, iconvPage, text);
        ExpectSameFromUtf8(page, iconvPage, "Čaša " + text + " žaba");
        // Read back what the code page made of the text.
        std::string bytes;
        iconvPage.utf8ToBytes(text, true, bytes);
        EXPECT_EQ(page.toUtf8(bytes), iconvPage.bytesToUtf8(bytes)) << "input " << Hex(text);
    }
}

// Single-byte Windows and DOS pages, EBCDIC, pages that map some characters one way only
// (856, 1046 with two bytes for one character), double-byte pages read byte by byte, and
// numbers iconv has no converter for.
INSTANTIATE_TEST_SUITE_P(CodePages, TableDrivenConversion,
                         ::testing::Values(1250, 1252, 852, 437, 500, 866, 737, 1251, 856, 1046, 932, 949, 1, 65535),
                         [](const auto& info) { return "CP" + std::to_string(info.param); });

// Every lead byte from 0x80 up with up to three following bytes from the edges of the ranges
// UTF-8 allows, between ASCII letters.
TEST(TableDrivenConversionOfMalformedText, SequencesAsIconvGivesThem)
{
    const unsigned char following[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5};
    for (std::uint16_t number : {1250, 500, 932}) {
        const CodePage page(number);
        const IconvConversion iconvPage(number);
        for (int lead = 0x80; lead < 0x100; ++lead) {
            std::vector<std::string> sequences = {std::string(1, static_cast<char>(lead))};
            for (std::size_t length = 1; length < (lead >= 0xF0 ? 4u : 3u); ++length) {
                std::vector<std::string> longer;
                for (const std::string& s : sequences)
                    if (s.size() == length)
                        for (unsigned char f : following)
                            longer.push_back(s + static_cast<char>(f));
                sequences.insert(sequences.end(), longer.begin(), longer.end());
            }
            for (const std::string& s : sequences)
                ExpectSameFromUtf8(page, iconvPage, "a" + s + "z");
        }
    }
}

// Pages whose converter keeps a byte until it sees the next one: the Vietnamese page (letters
// and marks joined), the Hebrew page (letters and points) and a shifting double-byte EBCDIC
// page. Byte by byte they would come out empty; the whole text goes through iconv.
TEST(ConversionOfJoiningCodePages, TextReadsWhole)
{
    struct Case {
        std::uint16_t number;
        std::string text; // UTF-8, composed
    };
    const std::vector<Case> cases = {
        {1258, "ABC kom 123"},
        {1258, "Tiếng Việt có dấu"},
        {1258, "ạ"},
        {1255, "ABC שלום"},
        {930, "ABC 日本 abc"},
    };
    for (const Case& c : cases) {
        const CodePage page(c.number);
        const IconvConversion iconvPage(c.number);
        ASSERT_TRUE(page.available()) << c.number;
        EXPECT_FALSE(CodePageTables::of(c.number)->bytewise()) << c.number;
        std::string bytes;
        ASSERT_EQ(page.fromUtf8(c.text, false, bytes), Result::Ok) << c.number << " " << c.text;
        std::string expected;
        ASSERT_EQ(iconvPage.utf8ToBytes(c.text, false, expected), Result::Ok);
        EXPECT_EQ(Hex(bytes), Hex(expected));
        EXPECT_EQ(page.toUtf8(bytes), c.text) << c.number;
    }
}

TEST(ConversionOfJoiningCodePages, MarksJoinTheirLetterAndBadBytesKeepTheirPlace)
{
    const CodePage page(1258);
    // a + combining acute, ê + combining acute: one letter each.
    EXPECT_EQ(page.toUtf8("a\xEC"), "á");
    EXPECT_EQ(page.toUtf8("Vi\xEA\xF2t"), "Việt");
    // 0x81 has no character: U+FFFD between the letters, in order.
    EXPECT_EQ(page.toUtf8("ab\x81" "cd"), "ab\uFFFDcd");
    EXPECT_EQ(page.toUtf8("a\x81\x81"), "a\uFFFD\uFFFD");
    EXPECT_EQ(page.toUtf8(""), "");
    const IconvConversion iconvPage(1258);
    for (const std::string& text : TrickyTexts)
        ExpectSameFromUtf8(page, iconvPage, text);
    EXPECT_TRUE(page.canHold(U'á'));
    EXPECT_FALSE(page.canHold(U'č'));
}

// Code pages with tables of their own; more of them than the number of tables kept.
const std::vector<std::uint16_t> ManyCodePages = {
    437,  737,  775,  850,  852,  855,  857,  860,  861,  862,  863,  865,  866,  869,  874,  1250, 1251, 1252, 1253,
    1254, 1256, 1257, 1122, 273,  278,  280,  284,  285,  297,  500,  870,  871,  875,  1025, 1026, 1047, 1140, 1141,
    1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149};

std::string EveryByte()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    return all;
}

TEST(CodePageTablesSharing, OneSetPerCodePageAndEveryCodePageRight)
{
    EXPECT_EQ(CodePageTables::of(1250).get(), CodePageTables::of(1250).get());
    EXPECT_NE(CodePageTables::of(1250).get(), CodePageTables::of(852).get());
    for (int round = 0; round < 2; ++round) {
        for (std::uint16_t number : ManyCodePages) {
            const CodePage page(number);
            const IconvConversion iconvPage(number);
            ASSERT_TRUE(page.available()) << number;
            EXPECT_EQ(page.toUtf8(EveryByte()), iconvPage.bytesToUtf8(EveryByte())) << number;
            std::string bytes;
            EXPECT_EQ(page.fromUtf8(iconvPage.bytesToUtf8("ABC az"), false, bytes), Result::Ok) << number;
        }
    }
}

TEST(CodePageTablesSharing, OpensFromSeveralThreads)
{
    std::vector<std::string> expected;
    for (std::uint16_t number : ManyCodePages)
        expected.push_back(IconvConversion(number).bytesToUtf8(EveryByte()));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < ManyCodePages.size(); ++i) {
                const std::size_t at = (i * 7 + static_cast<std::size_t>(t) * 11) % ManyCodePages.size();
                const CodePage page(ManyCodePages[at]);
                if (page.toUtf8(EveryByte()) != expected[at])
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
} // namespace velkaro::storage::testing
