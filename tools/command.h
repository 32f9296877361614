// A command of velkaro-table: its name, its usage line and help text, and the function that
// runs it. Each command lives in its own command_NAME.cpp and is listed once in main.cpp.
//
// A command gets its arguments after the command name. It writes results to `out` and
// messages to `err`, returns 0 on success, 1 on failure (check: 2 for a file it cannot read),
// and may throw a velkaro::Exception
// (data/errors.h), which main prints on stderr as a failure. A failing command leaves no
// file half-written.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::tool {

class PasswordSource; // password_source.h

struct CommandStreams {
    std::ostream& out;
    std::ostream& err;
    // Where a password is asked for (the terminal, or standard input with --password-stdin).
    PasswordSource* passwords = nullptr;
};

using Arguments = std::vector<std::string>;

struct Command {
    std::string_view name;
    std::string_view usage;   // the synopsis after "velkaro-table", e.g. "list FILE"
    std::string_view summary; // one line for the command list
    std::string_view details; // the rest of `help COMMAND`
    int (*run)(const Arguments& arguments, CommandStreams& streams);
};

// Thrown for a wrong command line; main prints the message and the command's usage.
class UsageError {
public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// The operands of a command that takes no options, `minimum` to `maximum` of them ("--"
// ends the options, so that an operand may start with '-'); throws UsageError otherwise.
Arguments ExpectOperands(const Arguments& arguments, std::size_t minimum, std::size_t maximum);

} // namespace velkaro::tool
