// velkaro-table: the companion command-line tool for table files. It creates, fills, exports,
// lists, checks, recovers and backs up table files with the native storage engine.
//
//   velkaro-table COMMAND ARGUMENTS...      run a command
//   velkaro-table --help | help [COMMAND]   the command list, or one command's help
//   velkaro-table COMMAND --help            one command's help
//   velkaro-table --version                 the version
//
// Exit code 0 on success, 1 on any failure, 2 for a wrong command line; messages go to stderr.
#include "tools/command.h"
#include "tools/password_source.h"

#include "data/errors.h"
#include "tools/command_line.h"

#include "velkaro_version.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace velkaro::tool {

// The commands, in the order help lists them. Adding a command takes two steps: write
// command_NAME.cpp defining `const Command& NAMECommand()` (see command.h), and add one line
// X(NAME) here.
#define VELKARO_TABLE_COMMANDS(X) \
    X(Create)                     \
    X(Import)                     \
    X(Export)                     \
    X(List)                       \
    X(Check)                      \
    X(ShareCheck)                 \
    X(Recover)                    \
    X(Backup)                     \
    X(Demo)                       \
    X(Open)                       \
    X(Protect)                    \
    X(Unprotect)                  \
    X(Password)

#define VELKARO_DECLARE_COMMAND(NAME) const Command& NAME##Command();
VELKARO_TABLE_COMMANDS(VELKARO_DECLARE_COMMAND)
#undef VELKARO_DECLARE_COMMAND

namespace {

// The exit code of a wrong command line (as for most command-line tools); 1 is any failure.
constexpr int UsageExit = 2;

#define VELKARO_COMMAND_ENTRY(NAME) &NAME##Command,
constexpr const Command& (*Commands[])() = {VELKARO_TABLE_COMMANDS(VELKARO_COMMAND_ENTRY)};
#undef VELKARO_COMMAND_ENTRY

const Command* FindCommand(std::string_view name)
{
    for (auto command : Commands) {
        if (command().name == name) {
            return &command();
        }
    }
    return nullptr;
}

bool IsHelpOption(std::string_view argument) { return argument == "--help" || argument == "-h"; }

void PrintOverview(std::ostream& out)
{
    out << "Usage: velkaro-table COMMAND ARGUMENTS...\n"
           "Creates, fills, exports, lists, checks, recovers and backs up table files (.db with its .px).\n\n"
           "Commands:\n";
    for (auto command : Commands) {
        std::string name(command().name);
        name.resize(std::max<std::size_t>(name.size() + 2, 9), ' ');
        out << "  " << name << command().summary << '\n';
    }
    out << "\nA protected table's password is asked for on the terminal; with --password-stdin\n"
           "(after any command) it is read from standard input, one line per password.\n"
           "\nSee 'velkaro-table help COMMAND' for one command's arguments; 'velkaro-table --version' for\n"
           "the version. '--' ends the options. Exit code 0 on success, 1 on a failure, 2 for a wrong\n"
           "command line (and, for check, a file it cannot read).\n";
}

void PrintCommandHelp(const Command& command, std::ostream& out)
{
    out << "Usage: velkaro-table " << command.usage << "\n\n" << command.summary << '\n';
    if (!command.details.empty()) {
        out << '\n' << command.details;
        if (command.details.back() != '\n') {
            out << '\n';
        }
    }
}

int Run(int argc, char** argv)
{
    Arguments arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << "velkaro-table: no command given\n\n";
        PrintOverview(std::cerr);
        return UsageExit;
    }
    const std::string name = arguments.front();
    if (name == "--version" && arguments.size() == 1) {
        std::cout << "velkaro-table " VELKARO_VERSION "\n";
        return std::cout.flush().good() ? 0 : 1;
    }
    if (IsHelpOption(name) || name == "help") {
        if (arguments.size() == 1) {
            PrintOverview(std::cout);
            return 0;
        }
        const Command* command = FindCommand(arguments[1]);
        if (!command || arguments.size() > 2) {
            std::cerr << "velkaro-table: no command '" << arguments[1] << "'; see velkaro-table --help\n";
            return UsageExit;
        }
        PrintCommandHelp(*command, std::cout);
        return 0;
    }
    const Command* command = FindCommand(name);
    if (!command) {
        std::cerr << "velkaro-table: no command '" << name << "'; see velkaro-table --help\n";
        return UsageExit;
    }
    arguments.erase(arguments.begin());
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break; // what follows are operands, a file named --help too
        }
        if (IsHelpOption(argument)) {
            PrintCommandHelp(*command, std::cout);
            return 0;
        }
    }
    // Any command may need a table's password (password_source.h).
    PasswordSource passwords(TakePasswordStdinOption(arguments));
    try {
        CommandStreams streams{std::cout, std::cerr, &passwords};
        const int code = command->run(arguments, streams);
        errno = 0;
        std::cout.flush();
        if (!std::cout.good()) {
            std::cerr << "velkaro-table " << name << ": standard output: " << std::strerror(errno != 0 ? errno : EIO) << '\n';
            return 1;
        }
        return code;
    } catch (const UsageError& error) {
        std::cerr << "velkaro-table " << name << ": " << error.message() << "\nUsage: velkaro-table " << command->usage << '\n';
        return UsageExit;
    } catch (const Exception& error) {
        std::cerr << "velkaro-table " << name << ": " << error.what() << '\n';
    } catch (const std::exception& error) {
        std::cerr << "velkaro-table " << name << ": " << error.what() << '\n';
    }
    return 1;
}

} // namespace

Arguments ExpectOperands(const Arguments& arguments, std::size_t minimum, std::size_t maximum)
{
    const CommandLine commandLine(arguments, {});
    commandLine.expectOperands(minimum, maximum);
    return commandLine.operands();
}

} // namespace velkaro::tool

int main(int argc, char** argv) { return velkaro::tool::Run(argc, argv); }
