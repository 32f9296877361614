// How the goods table asks the user for a password when the engine answers that the rights
// are not sufficient to open its file. The table knows no widget: the user-interface layer
// implements PasswordPrompt (a dialog) and the table hands it a PasswordList through which
// the typed passwords reach the engine.
#pragma once

#include <QString>

#include <string>

namespace velkaro {

// The engine's list of passwords for later opens. Implementations never store or show the
// passwords themselves and ignore empty ones.
class PasswordList {
public:
    virtual ~PasswordList() = default;
    virtual void add(const QString& password) = 0;
    virtual void remove(const QString& password) = 0;
    virtual void removeAll() = 0;
};

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Asks the user; passwords confirmed or added go to `passwords`. True when the user
    // confirmed (the open is tried again), false when the prompt was cancelled.
    virtual bool askPassword(PasswordList& passwords) = 0;
};

// A password as the engine takes it: in the engine's character set (UTF-8), cut to at most 255
// characters and 255 bytes (a character is never split).
std::string PasswordForEngine(const QString& password);

} // namespace velkaro
