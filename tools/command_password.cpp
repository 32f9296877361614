// password FILE: changes the password of a protected table.
#include "tools/command.h"

#include "tools/password_source.h"
#include "tools/protection_commands.h"

#include <ostream>

namespace velkaro::tool {
namespace {

// The file is touched only through ChangeProtection, after both passwords have been obtained.
int RunPassword(const Arguments& arguments, CommandStreams& streams)
{
    const std::string path = ExpectOperands(arguments, 1, 1)[0];
    // Taken before the prompts, so that a failure here would end the command before anyone has
    // typed a password.
    const storage::KdfParameters cost = NewPasswordCost();
    // The present password is read before the new one; with --password-stdin this is the order of
    // the two input lines, so swapping the calls would take each for the other.
    storage::SecretBytes old = streams.passwords->existing("Present password for " + path + ": ");
    storage::SecretBytes fresh = streams.passwords->fresh("New password for " + path + ": ");
    storage::ProtectionChange change;
    // The change holds pointers to the two passwords, not copies, so both must stay alive until
    // ChangeProtection returns. Having both set is what sets this request apart from protect,
    // which gives only a new one.
    change.oldPassword = &old;
    change.newPassword = &fresh;
    change.kdf = cost;
    ChangeProtection(path, change, "Cannot change the password of " + path);
    streams.out << path << ": password changed\n";
    return 0;
}

} // namespace

const Command& PasswordCommand()
{
    static const Command command{
        "password",
        "password FILE [--password-stdin]",
        "Change the password of protected table FILE.",
        "Asks for the present password and then twice for the new one on the terminal,\n"
        "without showing them, or reads two lines from standard input with\n"
        "--password-stdin: the present password, then the new one. Every block of the table\n"
        "file and of its index is encrypted anew with a key from the new password and a new\n"
        "salt, in one change (a crash leaves the old password or the new one in force). The\n"
        "table must not be open anywhere.\n",
        &RunPassword,
    };
    return command;
}

} // namespace velkaro::tool
