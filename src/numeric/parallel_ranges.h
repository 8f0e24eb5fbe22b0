// Work split over threads by contiguous ranges of an index. Each index is
// handled by exactly one call of the body, whatever the number of threads, so
// a computation whose every element depends only on its own index gives the
// same bits on one thread or several.
#pragma once

#include <functional>
#include <string>
#include <system_error>

// Calls body(begin, end) for `threads` consecutive ranges covering [0, n)
// (as equal as possible; empty ranges are skipped), the first on the calling
// thread and the others on threads of their own, and returns when all are
// done. With threads <= 1 it is body(0, n). An exception thrown by a body is
// rethrown here (the one of the lowest range) once every range has ended.
// A thread the system cannot start stops the run (FatalError with
// threadStartError) once the ranges already started have ended.
void forEachRange(int threads, int n, const std::function<void(int begin, int end)>& body);

// The message of thread `index` (1-based) of `count` that could not start,
// with the system's reason.
std::string threadStartError(int index, int count, const std::system_error& error);
