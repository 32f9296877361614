// The texts of the two boxes that show a failure, and what they say about it.
//
// The two rules for the closing full stop differ on purpose: the error box adds one only after
// a character that sorts after "." (so not after a quote, a parenthesis, "!", a blank or a
// line break), the fatal error box after any last character but ".".
#pragma once

#include <QString>

#include <cstdint>
#include <exception>

namespace velkaro {

// The error box's text for `message`.
QString ErrorBoxText(const QString& message);

// "Exception %s in module %s at %p.\n%s%s" filled in, cut to 1,024 characters.
QString FatalErrorText(const QString& className, const QString& moduleName, std::uintptr_t offset,
                       const QString& message);

// What the boxes need to know of one failure.
struct FailureDescription {
    QString className;   // EDatabaseError, EDBEngineError, ..., or the C++ type for others
    QString message;
    QString moduleName;  // the file name of the module the failure was raised in
    std::uintptr_t offset = 0; // the raising place, relative to that module's start
    bool silent = false; // EAbort: shown nowhere
};

// Describes `failure` (not null).
FailureDescription DescribeFailure(std::exception_ptr failure);

} // namespace velkaro
