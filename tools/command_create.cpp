// create FILE [--field NAME:TYPE[:SIZE] ...] [--keys N] [--codepage CP]: a new, empty table.
#include "tools/command.h"
#include "tools/table_session.h"

#include "data/goods_table_definition.h"
#include "data/storage/table_creation.h"

#include <charconv>
#include <ostream>

namespace velkaro::tool {
namespace {

using storage::FieldType;

// Succeeds only when the whole text is one decimal number: "12x" fails because parsing stops
// before the x, and empty or overflowing text fails through the error code. A leading '+' or space
// is refused too. After a failure, number may still have changed, as "12x" leaves 12 in it, so
// callers must not use it then.
bool ReadNumber(std::string_view text, long& number)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// NAME:TYPE[:SIZE]; TYPE is one of the letters the tool can write.
storage::FieldDefinition ParseFieldOption(const std::string& option)
{
    // The name ends at the first colon, so it cannot contain one itself; a colon at position 0
    // would mean an empty name.
    const auto firstColon = option.find(':');
    if (firstColon == std::string::npos || firstColon == 0) {
        throw UsageError("field '" + option + "' is not NAME:TYPE[:SIZE]");
    }
    storage::FieldDefinition field;
    field.name = option.substr(0, firstColon);
    const std::string rest = option.substr(firstColon + 1);
    // "Naziv:A:30" splits into Naziv, A and 30. Without a second colon, substr gets npos as its
    // length and takes the whole rest as the type.
    const auto secondColon = rest.find(':');
    const std::string type = rest.substr(0, secondColon);
    // Kept apart from the text of the size, so that "X:S:" counts as giving a size, though an
    // empty one, and is refused below.
    const bool hasSize = secondColon != std::string::npos;
    const std::string size = hasSize ? rest.substr(secondColon + 1) : std::string();
    static constexpr struct {
        const char* letter;
        FieldType type;
    } WritableTypes[] = {{"A", FieldType::Alpha}, {"S", FieldType::Short}, {"I", FieldType::Long},
                     {"N", FieldType::Number}, {"$", FieldType::Currency}, {"+", FieldType::AutoIncrement}};
    bool known = false;
    // The match is exact and case matters: "a" is not "A".
    for (const auto& entry : WritableTypes) {
        if (type == entry.letter) {
            field.type = entry.type;
            known = true;
        }
    }
    if (!known) {
        throw UsageError("field '" + option + "': type '" + type + "' is not one of A, S, I, N, $, +");
    }
    if (field.type == FieldType::Alpha) {
        long width = 0;
        // The order of the tests matters: width is looked at only after it was parsed. The upper
        // limit also makes the narrowing cast below lossless.
        if (!hasSize || !ReadNumber(size, width) || width < 1 || width > 255) {
            throw UsageError("field '" + option + "': an A field needs a size from 1 to 255, as in " + field.name + ":A:30");
        }
        field.size = static_cast<std::uint16_t>(width);
    } else if (hasSize) {
        throw UsageError("field '" + option + "': only A fields take a size");
    }
    return field;
}

// "--name value" or "--name=value"; advances i past what it used.
bool TakeOption(const Arguments& arguments, std::size_t& i, std::string_view name, std::string& value)
{
    const std::string& argument = arguments[i];
    if (argument == name) {
        if (i + 1 >= arguments.size()) {
            throw UsageError(std::string(name) + " needs a value");
        }
        // Leaves i on the value, and the caller's loop then steps past it. The value is taken as
        // it stands, even when it starts with '-'.
        value = arguments[++i];
        return true;
    }
    // The longer size guarantees that there is a character after the name to test. "--keys=2"
    // gives "2" and "--keys=" an empty value, while "--keysX" is no match.
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 && argument[name.size()] == '=') {
        value = argument.substr(name.size() + 1);
        return true;
    }
    return false;
}

// Reads the arguments in one pass, then fills in defaults and checks what depends on several
// options, because options and FILE may come in any order. Nothing is created before every check
// on the command line has passed.
int RunCreate(const Arguments& arguments, CommandStreams& streams)
{
    std::string path;
    storage::TableDefinition definition;
    // An empty list after the loop is the sign that no --field was given.
    definition.fields.clear();
    long keys = 1;
    bool keysGiven = false;
    long codePage = 1250;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string value;
        // Only the first "--" is a marker; a second one is taken as FILE by the next branch.
        if (!optionsEnded && arguments[i] == "--") {
            optionsEnded = true; // what follows is FILE, even when it starts with '-'
        } else if (optionsEnded) {
            // A FILE given before "--" counts as well, so "a -- b" is too many.
            if (!path.empty()) {
                throw UsageError("too many arguments");
            }
            path = arguments[i];
        } else if (TakeOption(arguments, i, "--field", value)) {
            definition.fields.push_back(ParseFieldOption(value));
        } else if (TakeOption(arguments, i, "--keys", value)) {
            if (!ReadNumber(value, keys) || keys < 1 || keys > 16) {
                throw UsageError("--keys needs a number from 1 to 16");
            }
            keysGiven = true;
        } else if (TakeOption(arguments, i, "--codepage", value)) {
            // The upper limit is the largest value that fits the 16-bit field it is cast to below.
            if (!ReadNumber(value, codePage) || codePage < 1 || codePage > 65535) {
                throw UsageError("--codepage needs a code page number, such as 1250 or 852");
            }
        } else if (arguments[i].size() > 1 && arguments[i][0] == '-') {
            // Known options were taken by the branches above, so this catches misspelt ones such
            // as "--keysX". A lone "-" is too short for this test and becomes FILE.
            throw UsageError("unknown option '" + arguments[i] + "'");
        } else if (path.empty()) {
            path = arguments[i];
        } else {
            throw UsageError("too many arguments");
        }
    }
    if (path.empty()) {
        throw UsageError("missing FILE");
    }
    if (definition.fields.empty()) {
        // This replaces the whole definition, so the key count and code page are set only
        // afterwards. An explicit --keys wins over the count that comes with the goods table.
        definition = GoodsTableDefinition();
        if (!keysGiven) {
            keys = definition.keyFieldCount;
        }
    }
    // Checked only now because a --field may follow --keys. One field with --keys 2 fails here, as
    // 2 is more than 1.
    if (static_cast<std::size_t>(keys) > definition.fields.size()) {
        throw UsageError("--keys " + std::to_string(keys) + " is more than the " + std::to_string(definition.fields.size()) + " fields");
    }
    definition.keyFieldCount = static_cast<int>(keys);
    definition.codePage = static_cast<std::uint16_t>(codePage);

    const storage::Status created = storage::CreateTable(storage::ThePosixFileSystem(), path, definition);
    if (!created.ok()) {
        ThrowCreationFailure(created, path);
    }
    streams.out << "Created " << path << " with " << definition.fields.size() << " fields, " << keys << " key field"
                << (keys == 1 ? "" : "s") << ", code page " << codePage << ".\n";
    return 0;
}

} // namespace

// The command is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const Command& CreateCommand()
{
    static const Command command{
        "create",
        "create FILE [--field NAME:TYPE[:SIZE] ...] [--keys N] [--codepage CP]",
        "Create a new, empty table FILE and its primary index.",
        "Each --field adds a field, in order. TYPE is one of\n"
        "  A  text; SIZE (1..255) is its width in characters\n"
        "  S  short integer (-32767..32767)\n"
        "  I  long integer (-2147483647..2147483647)\n"
        "  N  number (a double)\n"
        "  $  money (a double)\n"
        "  +  auto-increment number\n"
        "The first N fields (--keys, default 1) form the unique key. Text is kept in code page\n"
        "CP (--codepage, default 1250, which holds the Serbian Latin letters).\n"
        "Without --field the table is the goods table: Sifra S (the key), Naziv A30,\n"
        "Jed_mere A3, Kolicina N, Cena N.\n"
        "An existing file is never overwritten.\n",
        &RunCreate,
    };
    return command;
}

} // namespace velkaro::tool
