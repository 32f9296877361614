// What a table's change asks on a shared folder (table_changes.h) before it writes in place and
// at its commit point: that the server still holds this workstation's locks (lock_proof.h), and
// that no other workstation committed while the write lock was held.
#include "data/storage/table/table_changes.h"

#include "data/storage/files/lock_proof.h"
#include "data/storage/journal/commit_token.h"

namespace velkaro::storage {

ChangeWriter::Checkpoints TableChanges::lockCheckpoints() const
{
    ChangeWriter::Checkpoints checkpoints;
    if (files_.proof && files_.db->onSharedFileSystem()) {
        checkpoints.beforeWriting = [this]() -> Status {
            if (Status s = provenLock(); !s.ok())
                return s;
            if (files_.token->freshCommits() != commitsSeen_)
                return Status(Result::LocksLost)
                    .addDetail("Another workstation changed the table while this one held its write lock.");
            return Status();
        };
        checkpoints.atCommitPoint = [this]() -> Status {
            return provenLock().addDetail(
                "What the change had written is undone before the table is read or changed again.");
        };
    }
    return checkpoints;
}

Status TableChanges::provenLock() const
{
    if (files_.proof->generation() != proofGeneration_)
        return Status(Result::LocksLost).addDetail("The server lost this workstation's locks during the change.");
    return files_.proof->prove();
}

} // namespace velkaro::storage
