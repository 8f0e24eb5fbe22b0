/*
 * Checks the efficient scores and information of tested columns from a factorised nuisance block
 * against referenceUCov, which writes out the whole constrained information matrix and inverts its
 * nuisance part directly. makeProblem draws a fit-like state (support probabilities, weights of
 * non-sequenced entries over the sequenced points, variance and means) instead of running a fit,
 * since any positive values define the information. buildPrimNullInfo factorises the nuisance
 * block for a fit and primEfficientScores uses it to score the columns passed as one column-major
 * block. Tests cover both nuisance methods and compare solveNuisance directly between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/linalg.h"
#include "stats/prim_information.h"

namespace {

// A matrix's columns as one column-major block, as the engines hand them over.
ColumnMatrix columnsOf(const DMatrix& m) {
    // Copies the matrix element by element from its row-indexed storage into column-major order.
    ColumnMatrix out(static_cast<std::size_t>(m.rows()), static_cast<std::size_t>(m.cols()));
    for (std::int64_t i = 0; i < m.rows(); ++i)
        for (std::int64_t j = 0; j < m.cols(); ++j) out(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) = m[i][j];
    return out;
}

// A fit-like state: any positive q, phi and variance define the information.
struct Problem {
    int n1, n0, n10, n, p, m1;
    IVector c10;
    DVector y10;
    DMatrix SZ;  // n1 x (m1 + p): tested columns, then covariates (intercept first)
    TdsFit fit;
};

// The sample whose covariates are the columns m1.. of SZ.
TdsSample sampleOf(const Problem& P) { return TdsSample{P.n, P.n10, P.n1, P.c10, P.y10, P.SZ, P.p}; }

Problem makeProblem(int n1, int n0, int p, int m1, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    std::normal_distribution<double> norm(0.0, 1.0);
    // n10 is n1 + n0 entries; n starts at 0 and becomes the sum of the counts in the loop below.
    Problem P{n1, n0, n1 + n0, 0, p, m1, {}, {}, {}, {}};
    P.c10 = ivector(0, P.n10 - 1);
    P.y10 = dvector(0, P.n10 - 1);
    P.n = 0;
    for (int j = 0; j < P.n10; ++j) {
        // Sequenced entries each stand for one subject; a non-sequenced entry stands for 1 to 5,
        // since unif * 5 lies in [0, 5).
        P.c10[j] = j < n1 ? 1 : 1 + static_cast<int>(unif(rng) * 5);
        P.y10[j] = norm(rng);
        P.n += P.c10[j];
    }
    const int m = m1 + p;
    P.SZ = dmatrix(0, n1 - 1, 0, m - 1);
    for (int i = 0; i < n1; ++i) {
        // Tested columns take the values 0, 1 or 2, followed by the intercept at column m1 and the
        // remaining covariates.
        for (int k = 0; k < m1; ++k) P.SZ[i][k] = std::floor(unif(rng) * 3);
        P.SZ[i][m1] = 1.0;
        for (int d = 1; d < p; ++d) P.SZ[i][m1 + d] = norm(rng);
    }
    TdsFit& f = P.fit;
    f.m = p;
    // The variance lies in [0.7, 1.7), so it is always positive.
    f.sigma11 = 0.7 + unif(rng);
    f.qm = dvector(0, n1 - 1);
    f.etaW = dvector(0, n1 - 1);
    f.eta = dvector(0, p - 1);
    double total = 0.0;
    for (int i = 0; i < n1; ++i) {
        f.qm[i] = 0.5 + unif(rng);
        total += f.qm[i];
        f.etaW[i] = 0.3 * norm(rng);
    }
    // Support probabilities are scaled to sum to 1.
    for (int i = 0; i < n1; ++i) f.qm[i] /= total;
    f.phi0 = dmatrix(0, n0 - 1, 0, n1 - 1);
    for (int t = 0; t < n0; ++t) {
        double rowsum = 0.0;
        for (int i = 0; i < n1; ++i) rowsum += (f.phi0[t][i] = unif(rng));
        // Each non-sequenced entry's weights are scaled to sum to its count; a count of 3 gives a
        // row summing to 3.
        for (int i = 0; i < n1; ++i) f.phi0[t][i] *= P.c10[n1 + t] / rowsum;
    }
    return P;
}

// Louis' information over the whole parameter vector, written out with the
// K x K matrices Q11, Q12, Q13, the constraint by row and column differences,
// and the inverse of the whole nuisance block.
void referenceUCov(const Problem& P, DVector& U, DMatrix& cov) {
    // Parameters are ordered as m regression coefficients, the variance at index s = m, then the
    // n1 support probabilities at m + 1 .. m + n1, giving K = m + n1 + 1.
    const int n1 = P.n1, n10 = P.n10, m = P.m1 + P.p, m1 = P.m1, K = m + n1 + 1, s = m;
    const double n = P.n, s2 = P.fit.sigma11;
    // A sequenced entry j has weight 1 on its own point and 0 elsewhere; a non-sequenced entry
    // uses its phi0 row.
    auto phi = [&](int j, int i) { return j < n1 ? (i == j ? 1.0 : 0.0) : P.fit.phi0[j - n1][i]; };
    auto mu = [&](int i) { return P.fit.etaW[i]; };
    auto x = [&](int i, int d) { return P.SZ[i][d]; };
    std::vector<double> R1(n1), R2(n1), R3(n1), R4(n1);
    // For each support point i, R1..R4 sum the first to fourth powers of residuals against mu(i)
    // over all entries, each weighted by phi.
    for (int i = 0; i < n1; ++i) {
        const double r = P.y10[i] - mu(i);
        R1[i] = r; R2[i] = r * r; R3[i] = r * r * r; R4[i] = r * r * r * r;
        for (int j = n1; j < n10; ++j) {
            const double rj = P.y10[j] - mu(i);
            R1[i] += phi(j, i) * rj;
            R2[i] += phi(j, i) * rj * rj;
            R3[i] += phi(j, i) * rj * rj * rj;
            R4[i] += phi(j, i) * rj * rj * rj * rj;
        }
    }
    DMatrix Q11 = dmatrix(0, K - 1, 0, K - 1), Q12 = dmatrix(0, K - 1, 0, K - 1), Q13 = dmatrix(0, K - 1, 0, K - 1);
    for (int d = 0; d < m; ++d) {
        double a = 0, b = 0;
        for (int i = 0; i < n1; ++i) { a += R1[i] * x(i, d); b += R3[i] * x(i, d); }
        Q11[d][s] = Q11[s][d] = -a / (s2 * s2);
        Q12[d][s] = Q12[s][d] = -a / (2 * s2 * s2) + b / (2 * s2 * s2 * s2);
        for (int e = 0; e < m; ++e) {
            double h = 0, g = 0;
            for (int i = 0; i < n1; ++i) { h += P.fit.qm[i] * x(i, d) * x(i, e); g += R2[i] * x(i, d) * x(i, e); }
            Q11[d][e] = -n * h / s2;
            Q12[d][e] = g / (s2 * s2);
        }
        for (int i = 0; i < n1; ++i) Q12[m + 1 + i][d] = Q12[d][m + 1 + i] = R1[i] * x(i, d) / (P.fit.qm[i] * s2);
    }
    Q11[s][s] = -n / (2 * s2 * s2);
    double sR2 = 0, sR4 = 0;
    for (int i = 0; i < n1; ++i) {
        sR2 += R2[i]; sR4 += R4[i];
        Q12[m + 1 + i][s] = Q12[s][m + 1 + i] = -n / (2 * s2) + R2[i] / (2 * P.fit.qm[i] * s2 * s2);
    }
    Q12[s][s] = n / (4 * s2 * s2) - sR2 / (2 * s2 * s2 * s2) + sR4 / (4 * std::pow(s2, 4));
    U = dvector(0, m1 - 1);
    std::vector<double> v(K);
    // Each entry's score vector v over all K parameters enters Q13 as an outer product divided by
    // the entry's count, and its tested part adds to U.
    for (int j = 0; j < n10; ++j) {
        std::fill(v.begin(), v.end(), 0.0);
        for (int d = 0; d < m; ++d)
            for (int i = 0; i < n1; ++i) v[d] += phi(j, i) * (P.y10[j] - mu(i)) * x(i, d) / s2;
        v[s] = -P.c10[j] / (2 * s2);
        for (int i = 0; i < n1; ++i) {
            v[s] += phi(j, i) * std::pow(P.y10[j] - mu(i), 2) / (2 * s2 * s2);
            v[m + 1 + i] = phi(j, i) / P.fit.qm[i];
        }
        for (int a = 0; a < K; ++a)
            for (int b = 0; b < K; ++b) Q13[a][b] += v[a] * v[b] / P.c10[j];
        for (int d = 0; d < m1; ++d) U[d] += v[d];
    }
    DMatrix DQ = dmatrix(0, K - 1, 0, K - 1);
    for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b) DQ[a][b] = -Q11[a][b] - Q12[a][b] + Q13[a][b];
    // The probabilities sum to 1, so the last one is eliminated: rows m + 1 .. K - 2 subtract the
    // last row here, and columns subtract the last column when J is formed.
    for (int a = m + 1; a < K - 1; ++a)
        for (int b = 0; b < K; ++b) DQ[a][b] -= DQ[K - 1][b];
    const int L = K - 1;
    DMatrix J = dmatrix(0, L - 1, 0, L - 1);
    for (int a = 0; a < L; ++a)
        for (int b = 0; b < L; ++b) J[a][b] = DQ[a][b] - (b > m ? DQ[a][K - 1] : 0.0);
    // The nuisance part is every parameter after the m1 tested ones; F is 1-based, as invv takes
    // it.
    const int nf = L - m1;
    DMatrix F = dmatrix(0, nf, 0, nf);
    for (int a = 0; a < nf; ++a)
        for (int b = 0; b < nf; ++b) F[a + 1][b + 1] = J[m1 + a][m1 + b];
    invv(F, nf);
    cov = dmatrix(0, m1 - 1, 0, m1 - 1);
    for (int k = 0; k < m1; ++k)
        for (int l = 0; l < m1; ++l) {
            double adj = 0;
            for (int a = 0; a < nf; ++a)
                for (int b = 0; b < nf; ++b) adj += J[k][m1 + a] * F[a + 1][b + 1] * J[l][m1 + b];
            // Efficient information: the tested block minus the tested-nuisance block times the
            // inverse nuisance block times its transpose.
            cov[k][l] = J[k][l] - adj;
        }
}

// Efficient scores and information of the first nTested columns of the
// design scored.z (tested columns, then the scored.p covariates) at the null
// fit on the covariates, through the factorised nuisance information.
struct EfficientScores {
    DVector U;  // nTested, 0-based
    DMatrix V;  // nTested x nTested, 0-based
};
// Builds the nuisance factorisation with the default method and marks every tested column active.
EfficientScores primScoresAtFit(const TdsSample& scored, const TdsFit& fit, int nTested) {
    EfficientScores out{dvector(0, nTested - 1), dmatrix(0, nTested - 1, 0, nTested - 1)};
    const PrimNullInfo info = buildPrimNullInfo(scored, fit, nTested);
    std::vector<char> active(static_cast<std::size_t>(nTested), 1);
    primEfficientScores(info, nTested, columnsOf(scored.z), active, out.U, out.V);
    return out;
}

}  // namespace

TEST(GetUCOVPrim, AgreesWithTheWholeInformationMatrix) {
    struct Size { int n1, n0, p, m1; };
    // The sizes include a case with no non-sequenced entries and one with p = 1, an intercept
    // alone.
    for (const Size sz : {Size{6, 3, 2, 2}, Size{9, 5, 3, 3}, Size{5, 0, 1, 1}, Size{12, 4, 2, 4}}) {
        Problem P = makeProblem(sz.n1, sz.n0, sz.p, sz.m1, 17u + static_cast<unsigned>(sz.n1));
        DVector Uref;
        DMatrix covref;
        referenceUCov(P, Uref, covref);
        const EfficientScores scores =
            primScoresAtFit(TdsSample{P.n, P.n10, P.n1, P.c10, P.y10, P.SZ, P.p}, P.fit, P.m1);
        const DVector& U = scores.U;
        const DMatrix& cov = scores.V;
        for (int k = 0; k < P.m1; ++k) {
            EXPECT_NEAR(U[k], Uref[k], 1e-10 * (1 + std::fabs(Uref[k]))) << "n1 " << sz.n1 << " k " << k;
            for (int l = 0; l < P.m1; ++l)
                EXPECT_NEAR(cov[k][l], covref[k][l], 1e-8 * (1 + std::fabs(covref[k][k])))
                    << "n1 " << sz.n1 << " [" << k << "][" << l << "]";
        }
    }
}

TEST(PrimNullInfo, DenseAndLowRankNuisanceSolvesAgree) {
    struct Size { int n1, n0, p, m1; };
    // Few values (low rank pays), as many values as points, no values, one point.
    for (const Size sz : {Size{30, 4, 2, 3}, Size{8, 10, 3, 2}, Size{7, 0, 2, 2}, Size{1, 3, 1, 1}}) {
        Problem P = makeProblem(sz.n1, sz.n0, sz.p, sz.m1, 101u + static_cast<unsigned>(sz.n0));
        DVector Uref;
        DMatrix covref;
        referenceUCov(P, Uref, covref);
        // Each method on its own must match the reference, not only agree with the other.
        for (NuisanceMethod method : {NuisanceMethod::Dense, NuisanceMethod::Structured}) {
            const PrimNullInfo info = buildPrimNullInfo(sampleOf(P), P.fit, P.m1, method);
            DVector U = dvector(0, P.m1 - 1);
            DMatrix cov = dmatrix(0, P.m1 - 1, 0, P.m1 - 1);
            primEfficientScores(info, P.m1, columnsOf(P.SZ), std::vector<char>(static_cast<std::size_t>(P.m1), 1), U, cov);
            for (int k = 0; k < P.m1; ++k) {
                EXPECT_NEAR(U[k], Uref[k], 1e-10 * (1 + std::fabs(Uref[k])));
                for (int l = 0; l < P.m1; ++l)
                    EXPECT_NEAR(cov[k][l], covref[k][l], 1e-8 * (1 + std::fabs(covref[k][k])))
                        << "n1 " << sz.n1 << " n0 " << sz.n0 << " structured " << (method == NuisanceMethod::Structured);
            }
        }
    }
}

TEST(PrimNullInfo, SolveIsTheInverseOfTheNuisanceBlock) {
    // F22 g recovered from the solve, with F22 taken from the dense path.
    Problem P = makeProblem(25, 6, 2, 1, 77u);
    const PrimNullInfo dense = buildPrimNullInfo(sampleOf(P), P.fit, P.m1, NuisanceMethod::Dense);
    const PrimNullInfo low = buildPrimNullInfo(sampleOf(P), P.fit, P.m1, NuisanceMethod::Structured);
    // With n1 = 25 and n0 = 6 the structured path must be chosen.
    ASSERT_TRUE(low.structured);
    // The nuisance size p + n1 is L - m1 for m1 = 1; g is 1-based, so index 0 is unused.
    const int N = P.p + P.n1;
    std::mt19937 rng(5);
    std::normal_distribution<double> nd;
    DVector g = dvector(0, N);
    for (int u = 1; u <= N; ++u) g[u] = nd(rng);
    DVector a = g, b = g;
    solveNuisance(dense, a);
    solveNuisance(low, b);
    double scale = 0;
    for (int u = 1; u <= N; ++u) scale = std::max(scale, std::fabs(a[u]));
    // The tolerance scales with the largest entry of the dense solution.
    for (int u = 1; u <= N; ++u) EXPECT_NEAR(b[u], a[u], 1e-9 * scale) << u;
}
