#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "numeric/parallel_ranges.h"

// Every index is handled exactly once, in consecutive ranges whose sizes
// differ by at most one, whatever the number of threads.
TEST(ForEachRange, RangesCoverEveryIndexOnce) {
    const std::pair<int, int> cases[] = {{1, 10}, {2, 10}, {3, 10}, {4, 3}, {8, 1}, {2, 0}, {0, 5}, {-1, 4}};
    for (const auto& [threads, n] : cases) {
        SCOPED_TRACE(std::to_string(threads) + " threads, n = " + std::to_string(n));
        std::vector<int> hits(static_cast<std::size_t>(n), 0);
        std::mutex m;
        std::vector<std::pair<int, int>> ranges;
        forEachRange(threads, n, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) ++hits[static_cast<std::size_t>(i)];
            std::lock_guard<std::mutex> lock(m);
            ranges.emplace_back(begin, end);
        });
        for (int h : hits) EXPECT_EQ(h, 1);
        int smallest = n, largest = 0;
        for (const auto& [b, e] : ranges) {
            EXPECT_LT(b, e);
            smallest = std::min(smallest, e - b);
            largest = std::max(largest, e - b);
        }
        if (!ranges.empty()) {
            EXPECT_LE(largest - smallest, 1);
        }
        EXPECT_LE(static_cast<int>(ranges.size()), std::max(1, threads));
    }
}

// A failing range does not leave the others running: every range ends, then
// the failure of the lowest failing range reaches the caller.
TEST(ForEachRange, FailureIsRethrownAfterEveryRangeEnds) {
    std::atomic<int> finished{0};
    try {
        forEachRange(4, 8, [&](int begin, int) {
            finished++;
            if (begin >= 4) throw std::runtime_error("range " + std::to_string(begin));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "range 4");
    }
    EXPECT_EQ(finished.load(), 4);
}
