// protect FILE: gives a table a password; from then on its blocks are encrypted.
#include "tools/command.h"

#include "tools/password_source.h"
#include "tools/protection_commands.h"

#include <ostream>

namespace velkaro::tool {
namespace {

// Differs from the password command in that no present password is asked for: the one prompt is
// for the new password.
int RunProtect(const Arguments& arguments, CommandStreams& streams)
{
    const std::string path = ExpectOperands(arguments, 1, 1)[0];
    const storage::KdfParameters cost = NewPasswordCost();
    storage::SecretBytes password = streams.passwords->fresh("New password for " + path + ": ");
    storage::ProtectionChange change;
    // Only newPassword is set; oldPassword keeps its default, as the table is to gain a password
    // and not to exchange one. The pointer refers to the local above, which has to outlive the
    // call below.
    change.newPassword = &password;
    change.kdf = cost;
    // No result is tested here, so the success line and exit code 0 rely on a failure leaving this
    // call as an exception.
    ChangeProtection(path, change, "Cannot protect " + path);
    streams.out << path << ": protected with a password\n";
    return 0;
}

} // namespace

const Command& ProtectCommand()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const Command command{
        "protect",
        "protect FILE [--password-stdin]",
        "Give table FILE a password: its table and index blocks are stored encrypted.",
        "Asks for the new password twice on the terminal, without showing it, or reads it\n"
        "as one line from standard input with --password-stdin. Every block of the table\n"
        "file and of its index is then rewritten encrypted (AES-256-XTS, the key derived\n"
        "from the password with Argon2id), in one change: a crash leaves the table as it\n"
        "was or protected, never between. The program then asks for the password when it\n"
        "opens the table, and so do the other commands. No other program of the table file\n"
        "format can open a table protected this way. The table must not be open anywhere.\n",
        &RunProtect,
    };
    return command;
}

} // namespace velkaro::tool
