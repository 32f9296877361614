// The one value that every function of the storage engine returns: a result code
// (result_codes.h) and, for a failure, what the engine's error entries say about it: the
// operating system's error number (errno, 0 when none), the context naming the table or file
// concerned, further sentences in order (which rule a damaged file breaks, the record's key)
// and who holds the lock that refused it (a value, put into words where messages are made).
// Answers such as EndOfTable travel the same way; only Ok is success.
//
// Parts that know no file names (header parsing, the chain edit, the journal, the code page)
// leave the context empty; the part that knows the file adds it with inContext. Only the file
// interface (file_io.h) speaks errno; a Status made from one of its calls keeps that errno as
// its native code. NativeEngine turns a Status into the engine's error entries: the code
// alone, then the context with the native code, then one entry per detail, then the holder.
#pragma once

#include "data/storage/lock_holder.h"
#include "data/storage/result_codes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkaro::storage {

class Status {
public:
    // Success.
    Status() = default;
    explicit Status(ResultCode code) : code_(code) {}
    // A failed call of the operating system, `nativeCode` being its errno: `code` (what the
    // engine was doing), unless the errno names a cause of its own (SystemFailureCode).
    static Status fromSystem(ResultCode code, int nativeCode)
    {
        Status status(SystemFailureCode(code, nativeCode));
        status.nativeCode_ = nativeCode;
        return status;
    }

    bool ok() const { return code_ == Result::Ok; }
    ResultCode code() const { return code_; }
    int nativeCode() const { return nativeCode_; }
    const std::string& context() const { return context_; }
    const std::vector<std::string>& details() const { return details_; }
    const std::optional<LockHolder>& holder() const { return holder_; }

    // Names the table or file concerned, unless the status names one already. A success
    // stays as it is.
    // Taken by reference: a success, the common case, copies nothing.
    Status& inContext(const std::string& context) &
    {
        if (!ok() && context_.empty())
            context_ = context;
        return *this;
    }
    Status&& inContext(const std::string& context) && { return std::move(inContext(context)); }

    // Adds a sentence after the others; an empty text (and a success) adds nothing.
    Status& addDetail(std::string detail) &
    {
        if (!ok() && !detail.empty())
            details_.push_back(std::move(detail));
        return *this;
    }
    Status&& addDetail(std::string detail) && { return std::move(addDetail(std::move(detail))); }
    // Adds a sentence before the others.
    Status& addDetailFirst(std::string detail) &
    {
        if (!ok() && !detail.empty())
            details_.insert(details_.begin(), std::move(detail));
        return *this;
    }

    // Names who holds the lock that caused the failure; nothing when `holder` is empty (the
    // holder is not known) and for a success.
    Status& namingHolder(std::optional<LockHolder> holder) &
    {
        if (!ok() && holder)
            holder_ = std::move(holder);
        return *this;
    }
    Status&& namingHolder(std::optional<LockHolder> holder) && { return std::move(namingHolder(std::move(holder))); }

    // Whether the status carries this code (callers compare with Result::Ok, KeyViolation, ...).
    friend bool operator==(const Status& status, ResultCode code) { return status.code_ == code; }

private:
    ResultCode code_ = Result::Ok;
    int nativeCode_ = 0;
    std::string context_;
    std::vector<std::string> details_;
    std::optional<LockHolder> holder_;
};

} // namespace velkaro::storage
