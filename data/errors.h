// The program's error classes. Every failure is one of these exceptions, carrying its class
// name (shown by the fatal error box) and its message (shown by the error box).
//
//   Exception
//   ├── EDatabaseError        the goods table's and the field objects' refusals
//   │   ├── EDBEngineError    a failure reported by the storage engine, with its entries
//   │   └── ENoResultSet      the engine gave neither a cursor nor an error
//   ├── EOverflow             "Floating point overflow"
//   └── EAbort                a silent abort: the error box shows nothing
#pragma once

#include "data/storage/engine.h"

#include <QString>

#include <exception>
#include <string>
#include <vector>

namespace velkaro {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // The class name as the user sees it, e.g. "EDatabaseError".
    virtual const char* className() const noexcept { return "Exception"; }

private:
    QString message_;
    std::string utf8_;
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EDatabaseError"; }
};

class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(QString message, std::vector<storage::ErrorEntry> entries)
        : EDatabaseError(std::move(message)), entries_(std::move(entries)) {}
    const std::vector<storage::ErrorEntry>& entries() const noexcept { return entries_; }
    // The code of the failure (the first entry's), 0 when there is none.
    storage::ResultCode errorCode() const noexcept { return entries_.empty() ? 0 : entries_.front().code; }
    const char* className() const noexcept override { return "EDBEngineError"; }

private:
    std::vector<storage::ErrorEntry> entries_;
};

class ENoResultSet : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    const char* className() const noexcept override { return "ENoResultSet"; }
};

class EOverflow : public Exception {
public:
    EOverflow() : Exception(QStringLiteral("Floating point overflow")) {}
    const char* className() const noexcept override { return "EOverflow"; }
};

class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    const char* className() const noexcept override { return "EAbort"; }
};

} // namespace velkaro
