#include "data/password_prompt.h"

namespace velkaro {

std::string PasswordForEngine(const QString& password)
{
    constexpr int kMaxCharacters = 255;
    QString cut;
    int characters = 0;
    for (int i = 0; i < password.size() && characters < kMaxCharacters; ++i, ++characters) {
        cut.append(password.at(i));
        if (password.at(i).isHighSurrogate() && i + 1 < password.size())
            cut.append(password.at(++i));
    }
    return cut.toStdString();
}

} // namespace velkaro
