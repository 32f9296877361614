// The transaction of a table's changes (table_changes.h): begun under the table write lock,
// its changes made on a copy of the chain, committed as one change or rolled back.
#include "data/storage/table/table_changes.h"

#include <memory>

namespace velkaro::storage {

Status TableChanges::noTransaction() const
{
    return files_.failure(Result::InvalidArgument, "No transaction is under way on this cursor.");
}

Status TableChanges::beginTransaction()
{
    if (transaction_)
        return files_.failure(Result::InvalidArgument, "A transaction is under way on this cursor already.");
    if (Status s = begin(); !s.ok())
        return s;
    transaction_ = std::make_unique<Transaction>(reader_.chain(), [this](ChainSummary& chain) {
        return edit(reader_.counts(), chain, &reader_.chain());
    });
    return Status();
}

Status TableChanges::transactionFailure() const
{
    if (!transaction_ || transaction_->failure.ok())
        return Status();
    Status failure = transaction_->failure;
    failure.addDetail("An earlier change of the transaction failed; it can only be rolled back.");
    return failure;
}

Status TableChanges::commitTransaction()
{
    if (!transaction_)
        return noTransaction();
    const std::unique_ptr<Transaction> transaction = std::move(transaction_);
    Status s = transaction->failure;
    if (!s.ok())
        s.addDetail("Nothing of the transaction was written.");
    else if (transaction->changed)
        s = commit(transaction->edit);
    end();
    return s;
}

Status TableChanges::rollbackTransaction()
{
    if (!transaction_)
        return noTransaction();
    transaction_.reset();
    end();
    return Status();
}

} // namespace velkaro::storage
