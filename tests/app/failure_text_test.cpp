// The application title rule, the two full-stop rules and the fatal error box's text,
// including where a failure was raised.
#include "app/application_title.h"
#include "app/failure_text.h"
#include "app/throw_site.h"
#include "data/errors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <ostream>

// It stands outside velkaro because gtest finds PrintTo by argument-dependent lookup, which
// searches the namespace of QString. Failed comparisons then show readable text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velkaro {
namespace {

TEST(ApplicationTitleTest, IsTheFileNameCutAtItsFirstFullStopWithTheRestInLowerCase)
{
    struct Case {
        const char* path;
        const char* title;
    };
    // Only the file name counts, so the stop in "/opt/my.dir/prog" cuts nothing. The first
    // character keeps its case: "LAGER.EXE" gives "Lager", but "lager.main.exe" stays "lager". A
    // leading stop, as in ".hidden", leaves an empty title.
    const Case cases[] = {
        {"LAGER.EXE", "Lager"},
        {"lager.main.exe", "lager"},
        {"stock", "stock"},
        {"STOCK.MAIN.EXE", "Stock"},
        {"/usr/local/bin/VELKARO", "Velkaro"},
        {"/opt/my.dir/prog", "prog"},
        {"/home/u/ČVOR.bin", "Čvor"},
        {"/home/u/.hidden", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationTitleFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
    // A title is limited to 255 characters: of 300 letters, the first stays a capital and 254
    // follow in lower case.
    EXPECT_EQ(ApplicationTitleFromPath(QString(300, QLatin1Char('A'))), "A" + QString(254, QLatin1Char('a')));
}

TEST(ErrorBoxTextTest, AddsAFullStopOnlyAfterACharacterSortingAfterIt)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    // The order is that of character codes, where the full stop is 46. The slash (47) and the
    // colon (58) sort after it and get a stop; the comma (44), the hyphen (45), the quotes, the
    // space and the line feed sort before it and get none. An empty message stays empty.
    const Case cases[] = {
        {"Record locked", "Record locked."},
        {"Value 12", "Value 12."},
        {"Key:", "Key:."},
        {"Why;", "Why;."},
        {"Really?", "Really?."},
        {"a/", "a/."},
        {"[x]", "[x]."},
        {"<x>", "<x>."},
        {"Cena je ž", "Cena je ž."},
        {"Done.", "Done."},
        {"a,", "a,"},
        {"a-", "a-"},
        {"(a)", "(a)"},
        {"Field 'Cena'", "Field 'Cena'"},
        {"\"quoted\"", "\"quoted\""},
        {"Stop!", "Stop!"},
        {"trailing ", "trailing "},
        {"two\r\nlines\r\n", "two\r\nlines\r\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(FatalErrorTextTest, FillsThePatternAndAddsAFullStopAfterAnyOtherLastCharacter)
{
    struct Case {
        const char* message;
        const char* ending;
    };
    // Unlike in the error box, "Stop!" and "(a)" do get a full stop here; only a message that
    // already ends in one, or is empty, is left alone.
    const Case cases[] = {
        {"Table does not exist", "Table does not exist."},
        {"Done.", "Done."},
        {"Field 'Cena'", "Field 'Cena'."},
        {"(a)", "(a)."},
        {"Stop!", "Stop!."},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The offset is padded to eight upper-case hexadecimal digits, so 0x1A2B3 appears as
        // 0001A2B3.
        EXPECT_EQ(FatalErrorText("EDBEngineError", "velkaro", 0x1A2B3, QString::fromUtf8(c.message)),
                  "Exception EDBEngineError in module velkaro at 0001A2B3.\n" + QString::fromUtf8(c.ending))
            << c.message;
    }
    // The limit of 1024 characters covers the whole text, not just the message, and the pattern's
    // opening part must survive the cut.
    const QString text = FatalErrorText("EDatabaseError", "velkaro", 0xABCDEF12, QString(2000, QLatin1Char('x')));
    EXPECT_EQ(text.size(), 1024);
    EXPECT_TRUE(text.startsWith("Exception EDatabaseError in module velkaro at ABCDEF12.\nxxx"));
}

// Kept out of line so that the throw stays in a function of its own, whose address can be compared
// with the reported offset below.
[[gnu::noinline]] void RaiseDatabaseError()
{
    throw EDatabaseError(QStringLiteral("Table1: Cannot perform this operation on an empty dataset"));
}

[[gnu::noinline]] void RaiseOverflow()
{
    throw EOverflow();
}

// Hands back the failure in a form that outlives the catch block; the result is null if the
// callable returns without throwing.
template <typename Raise>
std::exception_ptr Caught(Raise raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

TEST(DescribeFailureTest, NamesTheClassTheMessageAndThePlaceOfTheThrow)
{
    // Kept in a variable because the end of the test describes this same stored failure a second
    // time.
    const std::exception_ptr failure = Caught(RaiseDatabaseError);
    const FailureDescription d = DescribeFailure(failure);
    EXPECT_EQ(d.className, "EDatabaseError");
    EXPECT_EQ(d.message, "Table1: Cannot perform this operation on an empty dataset");
    EXPECT_FALSE(d.silent);
    EXPECT_EQ(d.moduleName, QCoreApplication::applicationFilePath().section('/', -1));

    // The place is the throw site inside the program: the same for every throw from there,
    // another for another throw, and not the failure class's table (the fallback).
    const FailureDescription again = DescribeFailure(Caught(RaiseDatabaseError));
    // A throw from a different function gives the offset that must differ.
    const FailureDescription other = DescribeFailure(Caught(RaiseOverflow));
    EXPECT_EQ(again.offset, d.offset);
    EXPECT_NE(other.offset, d.offset);
    EXPECT_EQ(other.className, "EOverflow");
    EXPECT_EQ(other.message, "Floating point overflow");
    // dladdr finds the load address of the module that contains the function.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&RaiseDatabaseError), &info), 0);
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // Taking the base away gives a position within the module, comparable with the reported offset
    // wherever the module was loaded. The check below subtracts the smaller value from the larger,
    // since an unsigned difference would otherwise wrap around, and allows a distance of less than
    // 16 MiB (16 << 20 bytes).
    const auto function = reinterpret_cast<std::uintptr_t>(&RaiseDatabaseError) - base;
    // Within the program's code, near the function (its cold part may lie apart from it).
    EXPECT_LT(d.offset > function ? d.offset - function : function - d.offset, std::uintptr_t(16 << 20));
    // ThrowSiteOf takes the address of the exception object, so the failure is caught by
    // reference; a copy would have another address.
    try {
        RaiseDatabaseError();
    } catch (const Exception& e) {
        EXPECT_NE(ThrowSiteOf(&e), nullptr); // the throw was noted, no fallback needed
    }
    // Described again from the same stored failure: the same place.
    EXPECT_EQ(DescribeFailure(failure).offset, d.offset);
}

TEST(DescribeFailureTest, KnowsTheSilentAbortAndOtherFailures)
{
    const FailureDescription abort = DescribeFailure(std::make_exception_ptr(EAbort()));
    EXPECT_TRUE(abort.silent);
    EXPECT_EQ(abort.message, "Operation aborted");

    // A failure from outside the program's own classes: its qualified type name becomes the class
    // name and its what() text the message.
    std::exception_ptr failure;
    try {
        throw std::runtime_error("plain");
    } catch (...) {
        failure = std::current_exception();
    }
    const FailureDescription other = DescribeFailure(failure);
    EXPECT_EQ(other.className, "std::runtime_error");
    EXPECT_EQ(other.message, "plain");
    EXPECT_FALSE(other.silent);
    EXPECT_FALSE(other.moduleName.isEmpty());

    // Any type can be thrown, so a plain int must still be described: it has a type name but no
    // message.
    const FailureDescription number = DescribeFailure(std::make_exception_ptr(42));
    EXPECT_EQ(number.className, "int");
    EXPECT_TRUE(number.message.isEmpty());
}

} // namespace
} // namespace velkaro
