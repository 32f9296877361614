#include "data/password_prompt.h"

namespace velkaro {

std::string PasswordForEngine(const QString& password)
{
    // The engine counts its limit in bytes of UTF-8; a character is never split.
    constexpr std::size_t MaxLength = 255;
    std::string text;
    std::size_t characters = 0;
    for (int i = 0; i < password.size() && characters < MaxLength; ++characters) {
        const int width = password.at(i).isHighSurrogate() && i + 1 < password.size() ? 2 : 1;
        const std::string character = password.mid(i, width).toStdString();
        if (text.size() + character.size() > MaxLength)
            break;
        text += character;
        i += width;
    }
    return text;
}

} // namespace velkaro
