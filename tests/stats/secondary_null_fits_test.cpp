#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "stats/secondary_likelihood_engine.h"
#include "stats/tds_problem.h"
#include "support/em_tds_reference.h"

namespace {

// A stand-in fit: which sample it was built for, and on how many threads.
struct Built {
    int n1 = 0;
    int threads = 0;
};

}  // namespace

// Keyed by the full design's values, the sample with the most subjects is
// the one kept: a run of samples met once each does not push it out. (How
// the store shares, waits and fails is tested with its sample keys.)
TEST(SecondaryNullFits, TheSampleWithMostSubjectsOutlivesSamplesMetOnce) {
    const FullDesignKey whole{tdsSampleOf(makeTdsProblem(30, 60, 2, 5))};
    std::vector<FullDesignKey> fewer;
    for (int k = 0; k < 4; ++k) fewer.push_back({tdsSampleOf(makeTdsProblem(29 - k, 60, 2, 5))});
    SharedFits<Built, FullDesignKey> fits(1);  // two samples kept
    int builds = 0;
    auto build = [&](const FullDesignKey& key) {
        return [&builds, &key](int threads) {
            ++builds;
            return Built{key.sample.n1, threads};
        };
    };
    fits.get(fewer[0], build(fewer[0]));
    const auto first = fits.get(whole, build(whole));
    for (std::size_t k = 1; k < 4; ++k) fits.get(fewer[k], build(fewer[k]));
    EXPECT_EQ(builds, 5);
    EXPECT_EQ(fits.get(whole, build(whole)).get(), first.get());
    EXPECT_EQ(builds, 5);
    // The others go by last use: the latest is still there, the earlier not.
    fits.get(fewer[3], build(fewer[3]));
    EXPECT_EQ(builds, 5);
    fits.get(fewer[1], build(fewer[1]));
    EXPECT_EQ(builds, 6);
}

// The secondary traits' fit of a gene (the primary fit with its count
// column, SecondaryLikelihoodEngine::fitGene) asked for by two workers at once is one fit, the same bits as the
// fit made alone; another count is another fit.
TEST(SecondaryNullFits, ASharedFitOfTwoWorkersIsTheFitMadeAlone) {
    const TdsProblem P = makeTdsProblem(40, 200, 2, 11);
    const TdsSample sample = tdsSampleOf(P);
    SecondaryNullFits fits(2, 5);
    // The gene's fit reads only the primary sample.
    const DVector y2 = dvector(0, 0);
    const DMatrix z2 = dmatrix(0, 0, 0, 0);
    const SecondaryLikelihoodSample secondary{sample, 1, y2, z2};
    const SecondaryLikelihoodEngine engine(secondary, &fits), unshared(secondary, nullptr);
    std::vector<std::shared_ptr<const PrimaryFullFit>> got(2);
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) workers.emplace_back([&, w] { got[w] = engine.fitGene(P.g); });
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
    EXPECT_EQ(unshared.fitGene(P.g)->estimate[0], alone.estimate[0]);

    DVector other = P.g;
    other[0] += 1.0;
    const auto differs = engine.fitGene(other);
    EXPECT_NE(differs.get(), got[0].get());
    EXPECT_EQ(differs->estimate[0], fitPrimaryWithBurden(sample, other).estimate[0]);
    EXPECT_EQ(engine.fitGene(P.g).get(), got[0].get());
}
