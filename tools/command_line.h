// A command's arguments split into its options and its operands, the way command-line tools
// read them: an option is "--name", "--name value" or "--name=value"; "--" ends the options,
// so that every argument after it is an operand, even one that starts with '-'; "-" alone is
// an operand (standard input or output).
#pragma once

#include "tools/command.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::tool {

struct OptionRule {
    std::string_view name; // "--separator"
    bool takesValue = false;
};

class CommandLine {
public:
    // Throws UsageError for an option not in `rules`, or one without its value.
    CommandLine(const Arguments& arguments, const std::vector<OptionRule>& rules);

    // Whether a flag was given.
    bool has(std::string_view name) const;
    // The value of the last time an option was given, if it was.
    std::optional<std::string> value(std::string_view name) const;
    // Every value of an option given more than once, in order.
    std::vector<std::string> values(std::string_view name) const;

    const Arguments& operands() const { return operands_; }
    // Throws UsageError unless there are `minimum` to `maximum` operands.
    void expectOperands(std::size_t minimum, std::size_t maximum) const;

private:
    std::vector<std::pair<std::string, std::string>> options_;
    Arguments operands_;
};

} // namespace velkaro::tool
