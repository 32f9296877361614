/*
 * Works out the key derivation cost for a new password from the environment, and turns a failed
 * protection change into one exception carrying the engine's texts.
 */
#include "tools/protection_commands.h"

#include "data/errors.h"
#include "data/storage/file_io.h"
#include "data/storage/result_codes.h"

#include <QString>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace velkaro::tool {

storage::KdfParameters NewPasswordCost()
{
    const char* setting = std::getenv("VELKARO_TABLE_KDF");
    if (!setting || !*setting)
        return storage::DefaultKdfParameters;
    const std::string_view text(setting);
    const auto colon = text.find(':');
    storage::KdfParameters cost;
    // from_chars stops at the first character that is no digit, so the end test refuses "3x"; a
    // number too large for 32 bits comes back as an error.
    auto number = [](std::string_view part, std::uint32_t& value) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        return error == std::errc() && end == part.data() + part.size() && !part.empty();
    };
    // The colon test has to come first: npos + 1 wraps to 0, so a lone "64" would otherwise be
    // read as both passes and memory. "3:65536" gives 3 and 65536.
    if (colon == std::string_view::npos || !number(text.substr(0, colon), cost.passes)
        || !number(text.substr(colon + 1), cost.memoryKiB) || !storage::AcceptableKdfParameters(cost))
        throw EDatabaseError(QStringLiteral("VELKARO_TABLE_KDF must be PASSES:KIB, from 1:8 to 64:4194304."));
    return cost;
}

void ChangeProtection(const std::string& path, const storage::ProtectionChange& change, const std::string& action)
{
    const storage::Status s = storage::ChangeTableProtection(storage::ThePosixFileSystem(), path, change);
    if (s.ok())
        return;
    // Only the lines are joined into the message; the codes travel separately in the ErrorEntry.
    std::vector<std::string> lines{action, std::string(storage::ResultText(s.code()))};
    if (!s.context().empty())
        lines.push_back(s.context());
    for (const std::string& detail : s.details())
        lines.push_back(detail);
    std::string message;
    for (const std::string& line : lines)
        message += (message.empty() ? "" : "\n") + line;
    throw EDBEngineError(QString::fromStdString(message), {storage::ErrorEntry{s.code(), s.nativeCode(), s.context()}});
}

} // namespace velkaro::tool
