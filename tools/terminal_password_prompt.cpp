/*
 * Each call takes one password from the attempts and adds it to the caller's list as a QString.
 */
#include "tools/terminal_password_prompt.h"

#include <QString>

namespace velkaro::tool {

bool TerminalPasswordPrompt::askPassword(PasswordList& passwords)
{
    storage::SecretBytes password;
    if (!attempts_.next(password))
        return false;
    passwords.add(QString::fromUtf8(password.view().data(), static_cast<qsizetype>(password.size())));
    return true;
}

} // namespace velkaro::tool
