// unprotect FILE: takes a table's password away; its blocks are stored in the clear again.
#include "tools/command.h"

#include "tools/password_source.h"
#include "tools/protection_commands.h"

#include <ostream>

namespace velkaro::tool {
namespace {

// Only the old password is put into the change; no new one is given, which is what asks for
// removal. The success line and the 0 come after ChangeProtection returns, so an exception from
// any earlier step skips both.
int RunUnprotect(const Arguments& arguments, CommandStreams& streams)
{
    const std::string path = ExpectOperands(arguments, 1, 1)[0];
    storage::SecretBytes password = streams.passwords->existing("Password for " + path + ": ");
    storage::ProtectionChange change;
    // The change holds a pointer, not a copy, so password must stay alive until ChangeProtection
    // has returned.
    change.oldPassword = &password;
    ChangeProtection(path, change, "Cannot take the protection from " + path);
    streams.out << path << ": protection removed, the table is stored in the clear\n";
    return 0;
}

} // namespace

const Command& UnprotectCommand()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Command command{
        "unprotect",
        "unprotect FILE [--password-stdin]",
        "Take the password of table FILE away: its blocks are stored in the clear again.",
        "Asks for the table's password on the terminal, without showing it, or reads it as\n"
        "one line from standard input with --password-stdin, and rewrites every block of the\n"
        "table file and of its index decrypted, in one change (a crash leaves the table as\n"
        "it was or in the clear). The table must not be open anywhere.\n",
        &RunUnprotect,
    };
    return command;
}

} // namespace velkaro::tool
