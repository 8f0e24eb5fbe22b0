#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "numeric/factorization.h"
#include "stats/em_tds.h"
#include "stats/prim_information.h"
#include "stats/support_solver.h"

namespace {

// A fit-like state of n1 support points and n0 distinct non-sequenced values
// (any positive q summing to 1, phi0 rows summing to their counts), with an
// intercept and one covariate.
struct State {
    TdsSample sample;
    TdsFit fit;
};

State makeState(int n1, int n0, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    std::normal_distribution<double> norm(0.0, 1.0);
    State s;
    TdsSample& S = s.sample;
    S.n1 = n1;
    S.n10 = n1 + n0;
    S.p = 2;
    S.c10 = ivector(0, S.n10 - 1);
    S.y10 = dvector(0, S.n10 - 1);
    for (int j = 0; j < S.n10; ++j) {
        S.c10[j] = j < n1 ? 1 : 1 + static_cast<int>(unif(rng) * 5);
        S.y10[j] = norm(rng);
        S.n += S.c10[j];
    }
    S.z = dmatrix(0, n1 - 1, 0, 1);
    for (int i = 0; i < n1; ++i) {
        S.z[i][0] = 1.0;
        S.z[i][1] = norm(rng);
    }
    TdsFit& f = s.fit;
    f.m = 2;
    f.eta = dvector(0, 1);
    f.sigma11 = 0.7 + unif(rng);
    f.qm = dvector(0, n1 - 1);
    f.etaW = dvector(0, n1 - 1);
    double total = 0.0;
    for (int i = 0; i < n1; ++i) {
        f.qm[i] = 0.5 + unif(rng);
        total += f.qm[i];
        f.etaW[i] = 0.3 * norm(rng);
    }
    for (int i = 0; i < n1; ++i) f.qm[i] /= total;
    f.phi0 = dmatrix(0, n0 - 1, 0, n1 - 1);
    for (int t = 0; t < n0; ++t) {
        double rowsum = 0.0;
        for (int i = 0; i < n1; ++i) rowsum += (f.phi0[t][i] = unif(rng));
        for (int i = 0; i < n1; ++i) f.phi0[t][i] *= S.c10[n1 + t] / rowsum;
    }
    return s;
}

SupportBlockSolver solverOf(const State& s) {
    const int n1 = s.sample.n1, n0 = s.sample.n10 - n1;
    return SupportBlockSolver(view(s.fit.phi0), std::span<const double>(s.fit.qm.data(), s.fit.qm.size()),
                              std::span<const int>(s.sample.c10.data() + n1, static_cast<std::size_t>(n0)));
}

}  // namespace

// The solve against the support block of the whole constrained information
// (Louis' formula with the K x K matrices, sum q = 1 by row and column
// differences), LU-solved, on both sides of the rule and at its boundary
// n0 + 1 = n1 - 1.
TEST(SupportBlockSolver, SolvesTheSupportBlockOfTheConstrainedInformation) {
    for (const int n1 : {2, 5, 12}) {
        for (const int n0 : {0, 1, n1 - 3, n1 - 2}) {
            if (n0 < 0) continue;
            SCOPED_TRACE("n1 " + std::to_string(n1) + " n0 " + std::to_string(n0));
            const State s = makeState(n1, n0, 31u * static_cast<unsigned>(n1) + static_cast<unsigned>(n0));
            const int nA = s.sample.p + 1, K = nA + n1, nB = n1 - 1;
            for (const bool cross : {false, true}) {
                const DMatrix J = constrainSupport(louisInformation(s.sample, s.fit, cross), K, nA);
                Matrix JBB(static_cast<std::size_t>(nB), static_cast<std::size_t>(nB));
                for (int a = 0; a < nB; ++a)
                    for (int b = 0; b < nB; ++b) JBB(a, b) = J[nA + 1 + a][nA + 1 + b];
                const LuFactorization lu(JBB);
                ASSERT_EQ(lu.status(), FactorStatus::Ok);

                std::vector<double> b(static_cast<std::size_t>(nB));
                for (int a = 0; a < nB; ++a) b[a] = std::sin(1.0 + a) + (a % 3 == 0 ? 2.0 : 0.0);
                std::vector<double> want = b, got(b.size());
                lu.solve(want);
                const SupportBlockSolver solver = solverOf(s);
                ASSERT_EQ(solver.size(), nB);
                solver.solve(b, got);
                double scale = 0.0;
                for (double v : want) scale = std::max(scale, std::fabs(v));
                for (int a = 0; a < nB; ++a) EXPECT_NEAR(got[a], want[a], 1e-10 * scale) << a;
                // In place.
                solver.solve(b, b);
                for (int a = 0; a < nB; ++a) EXPECT_EQ(b[a], got[a]) << a;
            }
        }
    }
}

// One rule for every likelihood routine: structured exactly when
// n0 + 1 < n1 - 1. At the boundary n0 = n1 - 2 the nuisance information of
// the multi-column scores is formed whole, as the burden score test's and
// the full fit's covariance are.
TEST(SupportBlockSolver, OneRuleForTheStructuredForm) {
    struct Case {
        int n0, n1;
        bool structured;
    };
    for (const Case c : {Case{0, 2, false}, Case{0, 3, true}, Case{1, 3, false}, Case{1, 4, true}, Case{9, 12, true},
                         Case{10, 12, false}, Case{11, 12, false}, Case{40, 12, false}}) {
        SCOPED_TRACE("n1 " + std::to_string(c.n1) + " n0 " + std::to_string(c.n0));
        EXPECT_EQ(useStructuredSupport(c.n0, c.n1), c.structured);
        const State s = makeState(c.n1, c.n0, 7u);
        EXPECT_EQ(buildPrimNullInfo(s.sample, s.fit).structured, c.structured);
    }
}
