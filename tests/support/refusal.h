// Capturing what an operation of the program raised, so that a test compares a refusal's
// class and message in one expectation instead of a try block of its own.
#pragma once

#include "data/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velkaro::test {

inline const std::string NotRefused = "not refused";

// "Class: message" of the program's exception that `operation` raised, or NotRefused when it
// returned. Exceptions of other kinds pass through.
template <typename Operation> std::string RefusalOf(Operation&& operation)
{
    try {
        operation();
    } catch (const Exception& error) {
        return std::string(error.className()) + ": " + error.message().toStdString();
    }
    return NotRefused;
}

// The exception of class `Error` (or of a class derived from it) that `operation` raised, for
// tests that look further into it; no value, and a test failure, when `operation` returned or
// raised another of the program's exceptions.
template <typename Error, typename Operation> std::optional<Error> ErrorRaisedBy(Operation&& operation)
{
    try {
        operation();
        ADD_FAILURE() << NotRefused;
    } catch (const Error& error) {
        return error;
    } catch (const Exception& error) {
        ADD_FAILURE() << "raised " << error.className() << ": " << error.what();
    }
    return std::nullopt;
}

} // namespace velkaro::test
