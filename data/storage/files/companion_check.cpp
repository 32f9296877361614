/*
 * Turns a link count or an answer of open() into a refusal: CompanionNameError finds a second
 * name, RefusesCompanion tells such answers from system failures, and CompanionRefusal builds the
 * Status that names the path.
 */
#include "data/storage/files/companion_check.h"

#include <cerrno>

namespace velkaro::storage {

int CompanionNameError(File& file)
{
    FileOwnership owner;
    if (int e = file.ownership(owner))
        return e;
    return owner.links > 1 ? SecondNameError : 0;
}

Status CompanionRefusal(ResultCode usual, int error, const std::string& path)
{
    if (error == SecondNameError)
        return Status(Result::FileHasOtherNames).addDetail("File: " + path);
    return Status::fromSystem(usual, error).addDetail("File: " + path);
}

bool RefusesCompanion(int error)
{
    return error == SecondNameError || error == SymbolicLinkError || error == NotRegularFileError || error == EISDIR;
}

} // namespace velkaro::storage
