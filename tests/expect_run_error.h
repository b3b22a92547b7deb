// Checks that a statement ends the run the way library code does: it throws a RunError whose
// text holds a match of a regular expression (POSIX extended syntax, as a death test matches
// standard error) and whose exit status is the one given.
#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/run_error.h"

template <typename Statement>
testing::AssertionResult throwsRunError(Statement statement, int status, const std::string& pattern) {
    try {
        statement();
    } catch (const RunError& e) {
        if (e.exitStatus() != status)
            return testing::AssertionFailure() << "exit status " << e.exitStatus() << ", expected " << status;
        if (!std::regex_search(std::string(e.what()), std::regex(pattern, std::regex::extended)))
            return testing::AssertionFailure() << "message \"" << e.what() << "\" does not match \"" << pattern
                                               << "\"";
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no RunError thrown";
}

#define EXPECT_RUN_ERROR(status, pattern, ...) EXPECT_TRUE(throwsRunError([&] { __VA_ARGS__; }, status, pattern))
