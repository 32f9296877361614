// Where velkaro-table gets passwords: on the terminal without echo (the prompt goes to the
// terminal too, never to standard output), or with --password-stdin from standard input, one
// line per password. A password never reaches the command line, a file or a message; it is
// held in locked memory (data/storage/secret_bytes.h) and wiped when let go.
#pragma once

#include "data/storage/secret_bytes.h"

#include <string>

namespace velkaro::tool {

class PasswordSource {
public:
    explicit PasswordSource(bool fromStandardInput) : fromStandardInput_(fromStandardInput) {}

    bool fromStandardInput() const { return fromStandardInput_; }
    // Whether a password can be asked for: --password-stdin, or a terminal to ask on.
    bool canAsk() const;
    // The last password existing() was given, for a second open of the same table in one
    // command; null before any.
    const storage::SecretBytes* known() const { return known_.empty() ? nullptr : &known_; }
    // The password of a table: asked once (`prompt`, e.g. "Password for Robe.db: ").
    // Throws velkaro::Exception when there is nowhere to ask or the input ends first.
    storage::SecretBytes existing(const std::string& prompt);
    // A new password of 1 to 255 bytes: on a terminal asked twice, the two must agree (asked
    // again up to three times); from standard input one line.
    storage::SecretBytes fresh(const std::string& prompt);

private:
    storage::SecretBytes readLine(const std::string& prompt);

    bool fromStandardInput_;
    storage::SecretBytes known_;
};

// The passwords one open of a table tries in turn: the one this command was given already,
// then those typed, three at most on a terminal and one from standard input.
class PasswordAttempts {
public:
    PasswordAttempts(PasswordSource* source, std::string path) : source_(source), path_(std::move(path)) {}
    // The next password to try; false when there is none more (or nowhere to ask).
    bool next(storage::SecretBytes& password);

private:
    PasswordSource* source_;
    std::string path_;
    bool triedKnown_ = false;
    int typed_ = 0;
};

// Takes the option --password-stdin out of `arguments`; true when it was there.
template <class Arguments>
bool TakePasswordStdinOption(Arguments& arguments)
{
    bool found = false;
    for (auto it = arguments.begin(); it != arguments.end();) {
        if (*it == "--password-stdin") {
            found = true;
            it = arguments.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

} // namespace velkaro::tool
