/*
 * Turns the outcome of a decoding call into a gtest assertion result, so that a test wrapping it
 * in EXPECT_TRUE prints what was thrown instead.
 */
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "shared/DecodingError.h"

namespace ferrow::shared::testing {

// Runs `decode` and checks that it fails with the given kind and path.
inline ::testing::AssertionResult failsDecoding(const std::function<void()>& decode, DecodingError::Kind kind,
                                                const std::string& path) {
    try {
        decode();
    } catch (const DecodingError& error) {
        // The path must match in full: expecting "a" does not accept an error at "a.b".
        if (error.kind() != kind || error.path() != path) {
            return ::testing::AssertionFailure() << "wrong error: kind " << static_cast<int>(error.kind())
                                                 << ", path \"" << error.path() << "\": " << error.what();
        }
        return ::testing::AssertionSuccess();
    } catch (const std::exception& other) {
        // A thrown object not derived from std::exception passes this handler and leaves the
        // function.
        return ::testing::AssertionFailure() << "not a DecodingError: " << other.what();
    }
    // Reached only when decode returned normally, as both handlers return.
    return ::testing::AssertionFailure() << "decoded without error";
}

}  // namespace ferrow::shared::testing
