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

// The samples of a run differ by the subjects a unit leaves out: a run of
// samples met once each (variants with missing genotypes) does not push out
// the sample with every subject, which the units with all genotypes share.
TEST(SharedNullFits, TheSampleWithMostSubjectsOutlivesSamplesMetOnce) {
    const TdsSample whole = tdsSampleOf(makeTdsProblem(30, 60, 2, 5));
    std::vector<TdsSample> fewer;
    for (int k = 0; k < 4; ++k) fewer.push_back(tdsSampleOf(makeTdsProblem(29 - k, 60, 2, 5)));
    SharedNullFits<Built> fits(1);  // two samples kept
    int builds = 0;
    auto build = [&](const TdsSample& s, int threads) {
        ++builds;
        return Built{s.n1, threads};
    };
    fits.get(fewer[0], build);
    const auto first = fits.get(whole, build);
    for (int k = 1; k < 4; ++k) fits.get(fewer[static_cast<std::size_t>(k)], build);
    EXPECT_EQ(builds, 5);
    EXPECT_EQ(fits.get(whole, build).get(), first.get());
    EXPECT_EQ(builds, 5);
    // The others go by last use: the latest is still there, the earlier not.
    fits.get(fewer[3], build);
    EXPECT_EQ(builds, 5);
    fits.get(fewer[1], build);
    EXPECT_EQ(builds, 6);
}

// The secondary traits' null fit of a gene (the primary fit with its count
// column) asked for by two workers at once is one fit, the same bits as the
// fit made alone; another count is another fit.
TEST(SharedNullFits, ASecondaryNullFitSharedByTwoWorkersIsTheFitMadeAlone) {
    const TdsProblem P = makeTdsProblem(40, 200, 2, 11);
    const TdsSample sample = tdsSampleOf(P);
    SharedNullFits<PrimaryFullFit> fits(2, 5);
    std::vector<std::shared_ptr<const PrimaryFullFit>> got(2);
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) workers.emplace_back([&, w] { got[w] = primaryFullFitFor(sample, P.g, &fits); });
    for (std::thread& t : workers) t.join();
    ASSERT_TRUE(got[0] && got[1]);
    EXPECT_EQ(got[0].get(), got[1].get());

    const PrimaryFullFit alone = fitPrimaryWithBurden(sample, P.g);
    const PrimaryFullFit& shared = *got[0];
    ASSERT_TRUE(alone.status.ok() && shared.status.ok());
    ASSERT_TRUE(alone.em && shared.em);
    EXPECT_EQ(shared.em->iterations, alone.em->iterations);
    const int m = P.p + 1;
    for (int a = 0; a <= m; ++a) {
        EXPECT_EQ(shared.estimate[a], alone.estimate[a]);
        for (int b = 0; b <= m; ++b) EXPECT_EQ(shared.covariance[a][b], alone.covariance[a][b]);
    }
    // Without a run behind the caller the fit is made there, the same bits.
    EXPECT_EQ(primaryFullFitFor(sample, P.g, nullptr)->estimate[0], alone.estimate[0]);

    DVector other = P.g;
    other[0] += 1.0;
    const auto differs = primaryFullFitFor(sample, other, &fits);
    EXPECT_NE(differs.get(), got[0].get());
    EXPECT_EQ(differs->estimate[0], fitPrimaryWithBurden(sample, other).estimate[0]);
    EXPECT_EQ(primaryFullFitFor(sample, P.g, &fits).get(), got[0].get());
}
