/*
 * Sorts a command's arguments once, in the constructor, into operands and name-value pairs, which
 * the other methods then only search. The pairs keep the order of the command line and are copies,
 * so the rules and arguments need not outlive the constructor. The number of operands is not
 * checked until the command calls expectOperands, which it should do before indexing them.
 */
#include "tools/command_line.h"

namespace velkaro::tool {

CommandLine::CommandLine(const Arguments& arguments, const std::vector<OptionRule>& rules)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The length test lets "-" and an empty argument through as operands. A negative number
        // such as "-5" counts as an option unless it follows "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // Without '=' the length is npos and the name is the whole argument. Only the first '='
        // splits, so "--name=a=b" has the value "a=b", and "--name=" has an empty one.
        const std::string name = argument.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules)
            if (candidate.name == name)
                rule = &candidate;
        if (!rule)
            throw UsageError("unknown option '" + name + "'");
        if (!rule->takesValue) {
            if (equals != std::string::npos)
                throw UsageError(name + " takes no value");
            options_.emplace_back(name, std::string());
        } else if (equals != std::string::npos) {
            options_.emplace_back(name, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is consumed unseen, even if it is "--" or starts with '-'.
            options_.emplace_back(name, arguments[++i]);
        } else {
            throw UsageError(name + " needs a value");
        }
    }
}

bool CommandLine::has(std::string_view name) const
{
    for (const auto& option : options_)
        if (option.first == name)
            return true;
    return false;
}

std::optional<std::string> CommandLine::value(std::string_view name) const
{
    // The loop runs to the end so that a later option overrides an earlier one.
    std::optional<std::string> found;
    for (const auto& option : options_)
        if (option.first == name)
            found = option.second;
    return found;
}

std::vector<std::string> CommandLine::values(std::string_view name) const
{
    std::vector<std::string> found;
    for (const auto& option : options_)
        if (option.first == name)
            found.push_back(option.second);
    return found;
}

void CommandLine::expectOperands(std::size_t minimum, std::size_t maximum) const
{
    if (operands_.size() < minimum)
        throw UsageError("missing arguments");
    if (operands_.size() > maximum)
        throw UsageError("too many arguments");
}

} // namespace velkaro::tool
