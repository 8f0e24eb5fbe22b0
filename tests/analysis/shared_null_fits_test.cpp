#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analysis/shared_null_fits.h"
#include "stats/tds_problem.h"
#include "support/em_tds_reference.h"

namespace {

// A stand-in fit: which sample it was built for, and on how many threads.
struct Built {
    int n1 = 0;
    int threads = 0;
};

}  // namespace

// Workers asking for the same sample at once share one fit, built once on
// all of the run's threads; a sample that differs gets its own fit, on the
// asking worker's thread only; the fit of a sample seen before is reused.
TEST(SharedNullFits, OneFitPerSampleSharedByTheWorkers) {
    const TdsProblem a = makeTdsProblem(30, 100, 2, 1);
    const TdsProblem b = makeTdsProblem(31, 100, 2, 1);
    const TdsSample sa = tdsSampleOf(a), sb = tdsSampleOf(b);
    SharedNullFits<Built> fits(3);
    std::atomic<int> builds{0};
    auto build = [&](const TdsSample& s, int threads) {
        builds++;
        // Long enough for the other workers to arrive while it is built.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Built{s.n1, threads};
    };
    std::vector<SharedNullFits<Built>::Fit> got(3);
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) workers.emplace_back([&, w] { got[w] = fits.get(sa, build); });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(builds.load(), 1);
    for (const auto& fit : got) {
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit.get(), got[0].get());
    }
    EXPECT_EQ(got[0]->n1, 30);
    EXPECT_EQ(got[0]->threads, 3);

    const auto other = fits.get(sb, build);
    EXPECT_EQ(builds.load(), 2);
    EXPECT_EQ(other->n1, 31);
    EXPECT_EQ(other->threads, 1);
    EXPECT_EQ(fits.get(sa, build).get(), got[0].get());
    EXPECT_EQ(builds.load(), 2);
}

// A build that fails reaches the worker that built it and every worker that
// waited for it.
TEST(SharedNullFits, FailedBuildReachesEveryWaitingWorker) {
    const TdsSample s = tdsSampleOf(makeTdsProblem(20, 50, 2, 3));
    SharedNullFits<Built> fits(2);
    auto build = [](const TdsSample&, int) -> Built {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        throw std::runtime_error("no fit");
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            try {
                fits.get(s, build);
            } catch (const std::runtime_error&) {
                failures++;
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(failures.load(), 2);
}
