// The goods table's password prompt in velkaro-table: where the program shows its dialog, the
// tool asks on the terminal (or reads standard input with --password-stdin) through its
// PasswordSource (PasswordAttempts says how often). Without anywhere to ask, or once the
// attempts are used up, the request counts as cancelled, and the open fails with the
// engine's message.
//
// The table hands the password on as a QString (data/password_prompt.h), which lives in
// ordinary memory until the table has given it to the engine.
#pragma once

#include "data/password_prompt.h"
#include "tools/password_source.h"

#include <string>

namespace velkaro::tool {

class TerminalPasswordPrompt : public PasswordPrompt {
public:
    TerminalPasswordPrompt(PasswordSource* source, std::string path) : attempts_(source, std::move(path)) {}
    bool askPassword(PasswordList& passwords) override;

private:
    PasswordAttempts attempts_;
};

} // namespace velkaro::tool
