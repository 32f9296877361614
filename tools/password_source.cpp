/*
 * Supplies passwords from standard input or from the terminal with echo off. PasswordSource reads
 * every one through readLine, one line each; existing() remembers its answer, while fresh() does
 * not. PasswordAttempts::next offers the remembered password first and then asks for others, up to
 * a limit.
 */
#include "tools/password_source.h"

#include "data/errors.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace velkaro::tool {
namespace {

constexpr std::size_t MaxPassword = 255;

[[noreturn]] void Refuse(const std::string& text) { throw EDatabaseError(QString::fromStdString(text)); }

// Reads one line from `fd` into locked memory, a byte at a time so that nothing after the
// line is taken (a second password may follow on standard input). False at the end of the
// input before any byte.
bool ReadSecretLine(int fd, storage::SecretBytes& line)
{
    // Two spare bytes: one for a '\r' before the newline, one to notice excess. 255 bytes and '\r'
    // fit and are trimmed to 255; a 300-byte line fills all 257 and is still over the limit after
    // trimming.
    storage::SecretBytes buffer(MaxPassword + 2);
    std::size_t length = 0;
    bool any = false;
    for (;;) {
        unsigned char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Set before the newline test, so an empty line returns true with an empty password,
        // unlike the end of the input.
        any = true;
        if (c == '\n')
            break;
        // Bytes that no longer fit are still read and dropped, up to the end of the line.
        if (length < buffer.size())
            buffer.data()[length++] = c;
    }
    if (length > 0 && buffer.data()[length - 1] == '\r')
        --length;
    if (length > MaxPassword)
        Refuse("A password has at most 255 bytes.");
    line = storage::SecretBytes(length);
    if (length)
        std::memcpy(line.data(), buffer.data(), length);
    return any;
}

// The terminal with echo off while a password is typed; echo comes back however it ends.
class SilentTerminal {
public:
    SilentTerminal()
    {
        fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) {
            close();
            return;
        }
        termios silent = saved_;
        silent.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        silent.c_lflag |= ICANON;
        // TCSAFLUSH discards input typed before the prompt, so it is not taken for the password.
        // The destructor restores the settings only if this call succeeded.
        restore_ = ::tcsetattr(fd_, TCSAFLUSH, &silent) == 0;
    }
    ~SilentTerminal()
    {
        if (restore_) {
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
            // The user's Enter was not echoed, so the line is ended here.
            say("\n");
        }
        close();
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;
    bool usable() const { return fd_ >= 0 && restore_; }
    int fd() const { return fd_; }
    void say(const std::string& text) const
    {
        if (fd_ >= 0 && ::write(fd_, text.data(), text.size()) < 0) {
        }
    }

private:
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    termios saved_{};
    bool restore_ = false;
};

} // namespace

storage::SecretBytes PasswordSource::readLine(const std::string& prompt)
{
    storage::SecretBytes line;
    if (fromStandardInput_) {
        if (!ReadSecretLine(STDIN_FILENO, line))
            Refuse("Standard input ended before a password was given.");
        return line;
    }
    SilentTerminal terminal;
    if (!terminal.usable())
        Refuse("A password is needed, and there is no terminal to ask for it on; give it on standard input "
               "with --password-stdin.");
    terminal.say(prompt);
    if (!ReadSecretLine(terminal.fd(), line))
        Refuse("The terminal input ended before a password was given.");
    return line;
}

// For standard input this does not look whether a line is left, so readLine may still refuse after
// a true answer.
bool PasswordSource::canAsk() const
{
    if (fromStandardInput_)
        return true;
    const SilentTerminal terminal;
    return terminal.usable();
}

storage::SecretBytes PasswordSource::existing(const std::string& prompt)
{
    storage::SecretBytes password = readLine(prompt);
    if (password.empty())
        Refuse("No password was given.");
    // Remembered before anyone has tried it on a table, so known() may hand back a wrong password;
    // the next answer replaces it.
    known_ = storage::SecretBytes::copyOf(password.view());
    return password;
}

storage::SecretBytes PasswordSource::fresh(const std::string& prompt)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        storage::SecretBytes password = readLine(prompt);
        if (password.empty())
            Refuse("A password has 1 to 255 bytes; none was given.");
        // Piped input is not asked for twice: a second read would take the line meant for the next
        // password.
        if (fromStandardInput_)
            return password;
        storage::SecretBytes again = readLine("Type it again: ");
        if (password.equals(again))
            return password;
        SilentTerminal terminal;
        terminal.say("The two passwords differ.");
    }
    Refuse("The passwords typed did not agree.");
}

bool PasswordAttempts::next(storage::SecretBytes& password)
{
    if (!source_ || !source_->canAsk())
        return false;
    // The remembered password is offered once and does not count as typed: on a terminal that
    // allows four tries in all, or three when nothing was remembered.
    if (!triedKnown_) {
        triedKnown_ = true;
        if (const storage::SecretBytes* known = source_->known()) {
            password = storage::SecretBytes::copyOf(known->view());
            return true;
        }
    }
    if (typed_ >= (source_->fromStandardInput() ? 1 : 3))
        return false;
    // A remembered password has already been offered and failed by now, so even the first prompt
    // says that it does not open the table.
    const bool again = typed_ > 0 || source_->known();
    ++typed_;
    password = source_->existing((again ? "That password does not open " + path_ + ". Password: "
                                        : "Password for " + path_ + ": "));
    return true;
}

} // namespace velkaro::tool
