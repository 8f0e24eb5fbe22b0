// Multi-column score vectors of a secondary trait.
//
// Likelihood family: the primary trait is fitted by fitPrimaryWithBurden with the
// all-variant additive count S0 as its genotype covariate (whatever the test
// and model), the secondary trait is regressed by least squares on the
// primary residual yw and its covariates, and the covariance of two column
// scores adds the variance that the estimated primary coefficients carry into
// them through yw. Least-squares family: ordinary least-squares scores of the
// secondary trait on its covariates.
#include "stats/multi_sec.h"

#include <functional>
#include <vector>

#include "base/console_sink.h"
#include "numeric/linalg.h"
#include "stats/checks.h"
#include "stats/column_scores.h"
#include "stats/em_tds.h"
#include "stats/multi_ls.h"

namespace {

// The primary fit's EM warning and failure, printed and thrown here until the
// multi-column engines report them as data.
void replayPrimaryFit(const StatsStatus& status) {
    // With a failure and no warnings before it, the failure is thrown before anything is printed.
    // Otherwise the EM-not-converged warnings are printed first and then the failure, if any, is
    // thrown. No other warning kind is printed.
    if (status.failure && status.warningsBeforeFailure == 0) throw *status.failure;
    for (StatsWarning w : status.warnings)
        if (w == StatsWarning::EmNotConverged) consoleWrite("\nEM_quan Warning: EM iteration NOT converge!\n");
    if (status.failure) throw *status.failure;
}

using BuildColumn = std::function<void(int k, int nsub, DVector& S, IVector& mac)>;

// Cross products of one column's scores with the secondary null design
// (yw, z2) and with the primary design (S0, z1), over the n2 subjects.
struct SecProjection {
    // Index 0 holds the product with yw and indices 1..p2 the products with the z2 columns.
    std::vector<double> a;  // p2 + 1
    // Index 0 holds the product with S0 and indices 1..p1 the products with the z1 columns.
    std::vector<double> b;  // p1 + 1
};

// Reads S0, z1 and z2 only for the first n2 subjects, so n2 must not exceed the n1 entries S0
// holds.
SecProjection secProjection(int n2, int p1, int p2, const DVector& yw, const DMatrix& z1,
                            const DMatrix& z2, const DVector& S0, const DVector& S) {
    SecProjection pr;
    pr.a.assign(static_cast<std::size_t>(p2 + 1), 0.0);
    pr.b.assign(static_cast<std::size_t>(p1 + 1), 0.0);
    for (int i = 0; i < n2; ++i) {
        const double s = S[i];
        pr.a[0] += s * yw[i];
        for (int d = 0; d < p2; ++d) pr.a[static_cast<std::size_t>(d + 1)] += s * z2[i][d];
        pr.b[0] += s * S0[i];
        for (int d = 0; d < p1; ++d) pr.b[static_cast<std::size_t>(d + 1)] += s * z1[i][d];
    }
    return pr;
}

// Returns (t - a1' inv_A a2) / sigma + (alpha / sigma)^2 b1' Omega1 b2. inv_A is read with 1-based
// indices and Omega1 with 0-based ones. Example with p1 = p2 = 0: t = 10, a = 2, inv_A = 0.25, b =
// 3, Omega1 = 0.1, sigma = 2, alpha = 1 gives (10 - 1)/2 + 0.25 * 0.9 = 4.725.
double secCovariance(int p1, int p2, double t, const SecProjection& s1, const SecProjection& s2,
                     const DMatrix& inv_A, double R_sigma22_tilt, double R_alpha,
                     const DMatrix& Omega1) {
    double adjust = 0.0;
    for (int d = 0; d <= p2; ++d)
        for (int e = 0; e <= p2; ++e)
            adjust += s1.a[static_cast<std::size_t>(d)] * inv_A[d + 1][e + 1] * s2.a[static_cast<std::size_t>(e)];
    double primary = 0.0;
    for (int d = 0; d <= p1; ++d)
        for (int e = 0; e <= p1; ++e)
            primary += s1.b[static_cast<std::size_t>(d)] * Omega1[d][e] * s2.b[static_cast<std::size_t>(e)];
    const double ratio = R_alpha / R_sigma22_tilt;
    return (t - adjust) / R_sigma22_tilt + ratio * ratio * primary;
}

// Sums over the first n2 subjects only.
double crossProduct(int n2, const DVector& S1, const DVector& S2) {
    double t = 0.0;
    for (int i = 0; i < n2; ++i) t += S1[i] * S2[i];
    return t;
}

// Unlike the primary version, this also zeroes every output, so the early returns in emSecColumns
// leave zero counts, scores and covariances.
void prepareOutputs(int ncol, IVector& mac_thresh, IVector& mai_thresh, DVector& U, DMatrix& cov) {
    ensureSize(mac_thresh, ncol);
    ensureSize(mai_thresh, ncol);
    ensureSize(U, ncol);
    ensureSize(cov, ncol, ncol);
    for (int k = 0; k < ncol; ++k) {
        mac_thresh[k] = 0;
        mai_thresh[k] = 0;
        U[k] = 0.0;
        for (int l = 0; l < ncol; ++l) cov[k][l] = 0.0;
    }
}

// mac_k and mai_k are written whether or not the column passes.
bool passesChecks(int check_model, int n2, int p, int MAI_LB, const IVector& mac, const DVector& S,
                  const DMatrix& z, int& mac_k, int& mai_k) {
    const ScoreChecks checks =
        checkScore(check_model == 1 ? CarrierRule::TwoOrMoreAlleles : CarrierRule::AnyAllele, n2, p,
                   MAI_LB, mac, S, z);
    mac_k = checks.alleleCount;
    mai_k = checks.carriers;
    return checks.passed();
}

void emSecColumns(int n, int n10, int n1, int n2, int p1, int p2, int N_SNP, const IVector& c10,
                  const DVector& y10, const DVector& y2, const DMatrix& x, const DMatrix& z1,
                  const DMatrix& z2, const DVector& q, int MAI_LB, int ncol, int check_model,
                  const BuildColumn& build, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                  DVector& U, DMatrix& cov, int& EMconvergeN) {
    prepareOutputs(ncol, mac_thresh, mai_thresh, U, cov);
    // Both are zeroed first, so a return with no minor allele reports no working columns and zero
    // EM iterations.
    n_work = 0;
    EMconvergeN = 0;

    // Scans the first n1 subjects. When no x[i][j] is positive, the function returns before the
    // primary fit: no warning is printed, nothing is thrown, and every output stays zero.
    bool any_minor = false;
    for (int i = 0; i < n1 && !any_minor; ++i)
        for (int j = 0; j < N_SNP; ++j)
            if (x[i][j] > 0) {
                any_minor = true;
                break;
            }
    if (!any_minor) return;

    // S0[i] sums the additive genotype of all N_SNP variants for subject i, whatever the test or
    // model.
    DVector S0 = dvector(0, n1 - 1);
    for (int i = 0; i < n1; ++i) {
        double sum = 0.0;
        for (int j = 0; j < N_SNP; ++j) sum += additiveGenotype(x[i][j], q[j]);
        S0[i] = sum;
    }

    const PrimaryFullFit prim = fitPrimaryWithBurden(TdsSample{n, n10, n1, c10, y10, z1, p1}, S0);
    // Any warning is printed, or failure thrown, before a column is built. On a throw, the outputs
    // keep the zeros set above.
    replayPrimaryFit(prim.status);
    EMconvergeN = prim.em->iterations;
    const DVector& prim_est = prim.estimate;
    const DMatrix& prim_cov = prim.covariance;

    // yw is y10 minus the fitted primary value (estimate[0] on S0, estimate[1..p1] on z1), for the
    // first n2 subjects.
    DVector yw = dvector(0, n2 - 1);
    for (int i = 0; i < n2; ++i) {
        double fit = prim_est[0] * S0[i];
        for (int j = 0; j < p1; ++j) fit += prim_est[j + 1] * z1[i][j];
        yw[i] = y10[i] - fit;
    }

    // Secondary null fit on W0_i = (yw_i, z2_i).
    const int k2 = p2 + 1;
    // inv_A2 is addressed with indices 1..k2 throughout, and the += sums into it and into B2 need
    // both to start at zero.
    DMatrix inv_A2 = dmatrix(0, k2, 0, k2);
    DVector B2 = dvector(0, k2 - 1);
    std::vector<double> w(static_cast<std::size_t>(k2));
    for (int i = 0; i < n2; ++i) {
        w[0] = yw[i];
        for (int d = 0; d < p2; ++d) w[static_cast<std::size_t>(d + 1)] = z2[i][d];
        for (int d = 0; d < k2; ++d) {
            B2[d] += w[static_cast<std::size_t>(d)] * y2[i];
            for (int e = 0; e < k2; ++e) inv_A2[d + 1][e + 1] += w[static_cast<std::size_t>(d)] * w[static_cast<std::size_t>(e)];
        }
    }
    // After the in-place inversion, R_sec_est = (W'W)^-1 W'y2, with W_i = (yw_i, z2_i);
    // R_sec_est[0] is the coefficient on yw.
    invv(inv_A2, k2);
    DVector R_sec_est = dvector(0, k2 - 1);
    for (int d = 0; d < k2; ++d)
        for (int e = 0; e < k2; ++e) R_sec_est[d] += inv_A2[d + 1][e + 1] * B2[e];
    DVector r = dvector(0, n2 - 1);
    double rss = 0.0;
    for (int i = 0; i < n2; ++i) {
        double fit = R_sec_est[0] * yw[i];
        for (int j = 0; j < p2; ++j) fit += R_sec_est[j + 1] * z2[i][j];
        r[i] = y2[i] - fit;
        rss += r[i] * r[i];
    }
    // The residual variance divides by n2 with no degrees-of-freedom correction.
    const double R_sigma22_tilt = rss / n2;
    const double R_alpha = R_sec_est[0];

    // Every column is kept in memory, because the off-diagonal pass needs each pair of retained
    // columns after the diagonal pass is done.
    std::vector<DVector> S(static_cast<std::size_t>(ncol));
    std::vector<SecProjection> proj(static_cast<std::size_t>(ncol));
    std::vector<char> kept(static_cast<std::size_t>(ncol), 0);
    IVector mac = ivector(0, n1 - 1);
    for (int k = 0; k < ncol; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        S[kk] = dvector(0, n1 - 1);
        build(k, n1, S[kk], mac);
        // A failing column is skipped, so its U and cov stay at the zeros from prepareOutputs and
        // its proj entry is never filled.
        if (!passesChecks(check_model, n2, p2, MAI_LB, mac, S[kk], z2, mac_thresh[k], mai_thresh[k]))
            continue;
        double u = 0.0;
        for (int i = 0; i < n2; ++i) u += r[i] * S[kk][i];
        // The score is r'S_k over the n2 subjects divided by the residual variance.
        U[k] = u / R_sigma22_tilt;
        proj[kk] = secProjection(n2, p1, p2, yw, z1, z2, S0, S[kk]);
        cov[k][k] = secCovariance(p1, p2, crossProduct(n2, S[kk], S[kk]), proj[kk], proj[kk], inv_A2,
                                  R_sigma22_tilt, R_alpha, prim_cov);
        // A non-positive variance drops the column: its score and variance are reset to zero and
        // it is not counted in n_work.
        if (cov[k][k] <= 0.0) {
            cov[k][k] = 0.0;
            U[k] = 0.0;
            continue;
        }
        kept[kk] = 1;
        ++n_work;
    }
    // With no retained column, the zero off-diagonals from prepareOutputs are final.
    if (n_work == 0) return;
    for (int k = 0; k < ncol; ++k) {
        if (!kept[static_cast<std::size_t>(k)]) continue;
        // Only pairs with l > k are computed, and each value is written to both cov[k][l] and
        // cov[l][k]. Rows and columns of dropped columns stay zero.
        for (int l = k + 1; l < ncol; ++l) {
            if (!kept[static_cast<std::size_t>(l)]) continue;
            const auto kk = static_cast<std::size_t>(k), ll = static_cast<std::size_t>(l);
            cov[k][l] = cov[l][k] = secCovariance(p1, p2, crossProduct(n2, S[kk], S[ll]), proj[kk],
                                                  proj[ll], inv_A2, R_sigma22_tilt, R_alpha, prim_cov);
        }
    }
}

// The columns are built and checked on the n2 secondary subjects. The variance drop and the
// clearing of cov are left to lsColumnScores.
void lsSecColumns(int n2, int p, const DVector& y2, const DMatrix& z, int ncol, int check_model,
                  int MAI_LB, const BuildColumn& build, IVector& mac_thresh, IVector& mai_thresh,
                  int& n_work, DVector& U, DMatrix& cov) {
    ensureSize(mac_thresh, ncol);
    ensureSize(mai_thresh, ncol);
    ensureSize(U, ncol);
    ensureSize(cov, ncol, ncol);
    DMatrix rows = dmatrix(0, ncol - 1, 0, n2 - 1);
    IVector null_thresh = ivector(0, ncol - 1);
    int N_UNIQ_cw = 0;
    DVector S = dvector(0, n2 - 1);
    IVector mac = ivector(0, n2 - 1);
    for (int k = 0; k < ncol; ++k) {
        build(k, n2, S, mac);
        for (int i = 0; i < n2; ++i) rows[k][i] = S[i];
        if (passesChecks(check_model, n2, p, MAI_LB, mac, S, z, mac_thresh[k], mai_thresh[k])) {
            ++N_UNIQ_cw;
        } else {
            null_thresh[k] = 1;
        }
    }
    LsNullFit fit;
    // The null fit is made only when a column passes; otherwise the default LsNullFit goes to
    // lsColumnScores.
    if (N_UNIQ_cw > 0) fitLsNull(n2, p, y2, z, fit);
    lsColumnScores(fit, z, ncol, rows, null_thresh, N_UNIQ_cw, U, cov);
    n_work = N_UNIQ_cw;
}

// nsub is supplied at call time; thresh[k] is the threshold of column k. x, thresh, maf_hat and q
// are held by reference.
BuildColumn vtBuilder(int MODEL, int N_SNP, const DMatrix& x, const DVector& thresh,
                      const DVector& maf_hat, const DVector& q) {
    return [=, &x, &thresh, &maf_hat, &q](int k, int nsub, DVector& S, IVector& mac) {
        vtColumn(MODEL, nsub, N_SNP, x, maf_hat, thresh[k], q, S, mac);
    };
}

// The coding is passed in, so the likelihood path and the least-squares path can build different
// SKAT columns from the same x.
BuildColumn skatBuilder(SkatCoding coding, int MODEL, const DMatrix& x, const DVector& q) {
    return [=, &x, &q](int k, int nsub, DVector& S, IVector& mac) {
        skatColumn(coding, MODEL, nsub, k, x, q, S, mac);
    };
}

BuildColumn weightBuilder(int N_SNP, const DMatrix& x, const DMatrix& wt, const DVector& q) {
    return [=, &x, &wt, &q](int k, int nsub, DVector& S, IVector& mac) {
        weightColumn(nsub, N_SNP, k, x, wt, q, S, mac);
    };
}

}  // namespace

// Covariance of a single pair of columns, computed by the same formula the multi-column routine
// uses for its entries.
double EM_sec_v2_cov(int n2, int p1, int p2, const DVector& yw, const DMatrix& z1,
                     const DMatrix& z2, const DMatrix& inv_A, const DVector& S0,
                     const DVector& S1, const DVector& S2, double R_sigma22_tilt, double R_alpha,
                     const DMatrix& Omega1) {
    const SecProjection a = secProjection(n2, p1, p2, yw, z1, z2, S0, S1);
    const SecProjection b = secProjection(n2, p1, p2, yw, z1, z2, S0, S2);
    return secCovariance(p1, p2, crossProduct(n2, S1, S2), a, b, inv_A, R_sigma22_tilt, R_alpha,
                         Omega1);
}

void EM_sec_VTtest_fixThresh2_v2(int MODEL, int n, int n10, int n1, int n2, int p1, int p2,
                                 int N_SNP, const IVector& c10, const DVector& y10,
                                 const DVector& y2, const DMatrix& x, const DMatrix& z1,
                                 const DMatrix& z2, int N_UNIQ, const DVector& thresh,
                                 const DVector& maf_hat, const DVector& q, int MAI_LB,
                                 IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                                 DMatrix& cov, int& EMconvergeN) {
    emSecColumns(n, n10, n1, n2, p1, p2, N_SNP, c10, y10, y2, x, z1, z2, q, MAI_LB, N_UNIQ,
                 checkModel(MODEL), vtBuilder(MODEL, N_SNP, x, thresh, maf_hat, q), mac_thresh,
                 mai_thresh, n_work, U, cov, EMconvergeN);
}

void EM_sec_SKAT2_v2(int MODEL, int n, int n10, int n1, int n2, int p1, int p2, int N_SNP,
                     const IVector& c10, const DVector& y10, const DVector& y2, const DMatrix& x,
                     const DMatrix& z1, const DMatrix& z2, int N_UNIQ, const DVector& q,
                     int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                     DVector& U, DMatrix& cov, int& EMconvergeN) {
    emSecColumns(n, n10, n1, n2, p1, p2, N_SNP, c10, y10, y2, x, z1, z2, q, MAI_LB, N_UNIQ,
                 checkModel(MODEL), skatBuilder(SkatCoding::SecondaryEM, MODEL, x, q), mac_thresh,
                 mai_thresh, n_work, U, cov, EMconvergeN);
}

void EM_sec_MULTI(int n, int n10, int n1, int n2, int p1, int p2, int N_SNP, const IVector& c10,
                  const DVector& y10, const DVector& y2, const DMatrix& x, const DMatrix& z1,
                  const DMatrix& z2, int n_weight, const DMatrix& wt, const DVector& q,
                  int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                  DMatrix& cov, int& EMconvergeN) {
    // check_model 0 applies the any-allele rule to the weight columns.
    emSecColumns(n, n10, n1, n2, p1, p2, N_SNP, c10, y10, y2, x, z1, z2, q, MAI_LB, n_weight, 0,
                 weightBuilder(N_SNP, x, wt, q), mac_thresh, mai_thresh, n_work, U, cov,
                 EMconvergeN);
}

// y10 is not used; the least-squares family scores y2 on z alone.
void EM_sec_VTtest_naive_fixThresh2(int MODEL, int n2, int p, int N_SNP, const DVector& /*y10*/,
                                    const DVector& y2, const DMatrix& x, const DMatrix& z,
                                    int N_UNIQ, const DVector& thresh, const DVector& maf_hat,
                                    const DVector& q, int MAI_LB, IVector& mac_thresh,
                                    IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov) {
    lsSecColumns(n2, p, y2, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                 vtBuilder(MODEL, N_SNP, x, thresh, maf_hat, q), mac_thresh, mai_thresh, n_work, U,
                 cov);
}

// N_SNP and y10 are not used here.
void EM_sec_SKAT_naive(int MODEL, int n2, int p, int /*N_SNP*/, const DVector& /*y10*/,
                       const DVector& y2, const DMatrix& x, const DMatrix& z, int N_UNIQ,
                       const DVector& q, int MAI_LB, IVector& mac_thresh, IVector& mai_thresh,
                       int& n_work, DVector& U, DMatrix& cov) {
    lsSecColumns(n2, p, y2, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                 skatBuilder(SkatCoding::SecondaryLS, MODEL, x, q), mac_thresh, mai_thresh, n_work,
                 U, cov);
}

void EM_sec_MULTI_naive(int n2, int p, int N_SNP, const DVector& /*y10*/, const DVector& y2,
                        const DMatrix& x, const DMatrix& z, int n_weight, const DMatrix& wt,
                        const DVector& q, int MAI_LB, IVector& mac_thresh, IVector& mai_thresh,
                        int& n_work, DVector& U, DMatrix& cov) {
    lsSecColumns(n2, p, y2, z, n_weight, 0, MAI_LB, weightBuilder(N_SNP, x, wt, q), mac_thresh,
                 mai_thresh, n_work, U, cov);
}
