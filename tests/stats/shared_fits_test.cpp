#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stats/shared_fits.h"

namespace {

// A stand-in fit: how many subjects its sample leaves out, and on how many
// threads it was built.
struct Built {
    std::size_t leftOut = 0;
    int threads = 0;
};

}  // namespace

// Workers asking for the same sample at once share one fit, built once on
// all of the run's threads; a sample that leaves out other subjects gets its
// own fit, on the asking worker's thread only; the fit of a sample seen
// before is reused.
TEST(SharedFits, OneFitPerSampleSharedByTheWorkers) {
    const SampleKey all{}, some{{2, 7}};
    SharedFits<Built> fits(3);
    std::atomic<int> builds{0};
    auto build = [&](const SampleKey& key) {
        return [&builds, &key](int threads) {
            builds++;
            // Long enough for the other workers to arrive while it is built.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return Built{key.leftOut.size(), threads};
        };
    };
    std::vector<SharedFits<Built>::Shared> got(3);
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) workers.emplace_back([&, w] { got[w] = fits.get(all, build(all)); });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(builds.load(), 1);
    for (const auto& fit : got) {
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit.get(), got[0].get());
    }
    EXPECT_EQ(got[0]->leftOut, 0u);
    EXPECT_EQ(got[0]->threads, 3);

    const auto other = fits.get(some, build(some));
    EXPECT_EQ(builds.load(), 2);
    EXPECT_EQ(other->leftOut, 2u);
    EXPECT_EQ(other->threads, 1);
    EXPECT_EQ(fits.get(SampleKey{}, build(all)).get(), got[0].get());
    EXPECT_EQ(fits.get(SampleKey{{2, 7}}, build(some)).get(), other.get());
    EXPECT_NE(fits.get(SampleKey{{2}}, build(some)).get(), other.get());
    EXPECT_EQ(builds.load(), 3);
}

// A build that fails reaches the worker that built it and every worker that
// waited for it.
TEST(SharedFits, FailedBuildReachesEveryWaitingWorker) {
    SharedFits<Built> fits(2);
    auto build = [](int) -> Built {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        throw std::runtime_error("no fit");
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            try {
                fits.get(SampleKey{}, build);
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
TEST(SharedFits, TheSampleWithMostSubjectsOutlivesSamplesMetOnce) {
    std::vector<SampleKey> fewer;
    for (int k = 0; k < 4; ++k) fewer.push_back(SampleKey{{k, 10 + k}});
    fewer[0].leftOut.push_back(20);  // the first leaves out most
    SharedFits<Built> fits(1);  // two samples kept
    int builds = 0;
    auto build = [&](int threads) {
        ++builds;
        return Built{0, threads};
    };
    fits.get(fewer[0], build);
    const auto first = fits.get(SampleKey{}, build);
    for (int k = 1; k < 4; ++k) fits.get(fewer[static_cast<std::size_t>(k)], build);
    EXPECT_EQ(builds, 5);
    EXPECT_EQ(fits.get(SampleKey{}, build).get(), first.get());
    EXPECT_EQ(builds, 5);
    // The others go by last use: the latest is still there, the earlier not.
    fits.get(fewer[3], build);
    EXPECT_EQ(builds, 5);
    fits.get(fewer[1], build);
    EXPECT_EQ(builds, 6);
}
