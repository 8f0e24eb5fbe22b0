/*
 * Splits [0, n) into nearly equal contiguous ranges, runs the first on the calling thread and the
 * rest on threads of their own, and stores each range's exception in a slot of its own. The lowest
 * range's exception is rethrown only after every thread has been joined. threadStartError builds
 * the message for a thread that cannot be created.
 */
#include "numeric/parallel_ranges.h"

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"

void forEachRange(int threads, int n, const std::function<void(int begin, int end)>& body) {
    if (n <= 0) return;
    if (threads > n) threads = n;
    if (threads <= 1) {
        body(0, n);
        return;
    }
    // The first `extra` ranges take one more index: n = 10 and threads = 4 give base 2 and extra
    // 2, so the ranges are [0,3), [3,6), [6,8) and [8,10).
    const int base = n / threads, extra = n % threads;
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    auto run = [&](int k) {
        const int begin = k * base + (k < extra ? k : extra);
        const int end = begin + base + (k < extra ? 1 : 0);
        try {
            body(begin, end);
        } catch (...) {
            errors[static_cast<std::size_t>(k)] = std::current_exception();
        }
    };
    for (int k = 1; k < threads; ++k) {
        try {
            helpers.emplace_back(run, k);
        } catch (const std::system_error& e) {
            // Threads already started are joined before throwing, because destroying a joinable
            // std::thread calls std::terminate.
            for (std::thread& t : helpers) t.join();
            throw FatalError(threadStartError(k + 1, threads, e));
        }
    }
    // Range 0 runs here after the helpers have started, and its exception lands in errors[0], so
    // the loop below meets the lowest range first.
    run(0);
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

std::string threadStartError(int index, int count, const std::system_error& error) {
    return "\nError: cannot start thread " + std::to_string(index) + " of " + std::to_string(count) + ": " +
           error.code().message() + ".\n";
}
