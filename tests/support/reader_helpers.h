// Calls a reader with its console output captured, and keeps the message of
// a FatalError it throws.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"

template <typename Result>
struct ReaderRun {
    Result result{};
    std::string out;
    std::string error;  // empty when the reader succeeded
};

template <typename Result, typename Fn>
ReaderRun<Result> captureReader(Fn&& fn) {
    ReaderRun<Result> run;
    testing::internal::CaptureStdout();
    try {
        run.result = fn();
    } catch (const FatalError& e) {
        run.error = e.what();
    }
    run.out = testing::internal::GetCapturedStdout();
    return run;
}
