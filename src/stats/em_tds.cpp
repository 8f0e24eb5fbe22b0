// EM fit of the normal linear model of the primary trait with an unspecified
// (discrete) design distribution under trait-dependent sampling, and its
// observed information by Louis (1982), "Finding the observed information
// matrix when using the EM algorithm", JRSS B 44:226-233.
#include "stats/em_tds.h"

#include <algorithm>
#include <cmath>

#include "numeric/linalg.h"
#include "numeric/parallel_ranges.h"
#include "numeric/vector_exp.h"
#include "stats/least_squares.h"

namespace {

constexpr int EM_MAX_ITER = 2000;

// Partial sums of a row: the row total is sum_k part_k over these lanes, each
// lane adding every kSumLanes-th element in order, so the total does not
// wait on one long chain of additions and is the same on every machine.
constexpr int kSumLanes = 8;

// On x86-64 the E-step is also compiled for AVX2 (no FMA: products and sums
// are rounded as written), chosen at load time when the CPU has it. Not under
// ThreadSanitizer: the clones' resolver runs while the program is loaded,
// before the sanitizer's runtime is set up, and the program would crash
// before main.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__GLIBC__) && \
    !defined(__SANITIZE_THREAD__)
#define TDS_ESTEP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TDS_ESTEP_CLONES
#endif

// Row t of the E-step before its normalisation: row[i] = q_i e_i with
// e_i = exp(-(y_t - mu_i)^2 / h) (negInvH = -1 / h); returns the factor
// c_t / sum_i q_i e_i that turns it into phi0[t][i]. Inlined into both
// callers below, so each keeps its single pass over the row.
inline __attribute__((always_inline)) double eStepRowUnscaled(double* __restrict row, int n1, double yt,
                                                              int ct, const double* __restrict q,
                                                              const double* __restrict mu, double negInvH) {
    for (int i = 0; i < n1; i++) {
        const double diff = yt - mu[i];
        row[i] = (diff * diff) * negInvH;
    }
    expArray(row, row, n1);
    double part[kSumLanes] = {};
    int i = 0;
    for (; i + kSumLanes <= n1; i += kSumLanes)
        for (int k = 0; k < kSumLanes; k++) {
            row[i + k] = q[i + k] * row[i + k];
            part[k] += row[i + k];
        }
    for (int k = 0; i < n1; i++, k++) {
        row[i] = q[i] * row[i];
        part[k] += row[i];
    }
    double total = 0.0;
    for (int k = 0; k < kSumLanes; k++) total += part[k];
    return ct / total;
}

// Row t of the E-step, phi0[t][i] = c_t q_i e_i / sum_i' q_i' e_i'.
TDS_ESTEP_CLONES
void eStepRowOnly(double* __restrict row, int n1, double yt, int ct, const double* __restrict q,
                  const double* __restrict mu, double negInvH) {
    const double scale = eStepRowUnscaled(row, n1, yt, ct, q, mu, negInvH);
    for (int j = 0; j < n1; j++) row[j] = row[j] * scale;
}

// Row t of the E-step as eStepRowOnly, with its terms of the M-step sums
// w_i += phi0[t][i] and s_i += phi0[t][i] y_t added in the same pass.
TDS_ESTEP_CLONES
void eStepRow(double* __restrict row, int n1, double yt, int ct, const double* __restrict q,
              const double* __restrict mu, double negInvH, double* __restrict w,
              double* __restrict s) {
    const double scale = eStepRowUnscaled(row, n1, yt, ct, q, mu, negInvH);
    for (int j = 0; j < n1; j++) {
        const double phi = row[j] * scale;
        row[j] = phi;
        w[j] += phi;
        s[j] += phi * yt;
    }
}

// The M-step sums of columns [begin, end): w_i += phi0[t][i] and
// s_i += phi0[t][i] y_t over the rows in order, as eStepRow adds them.
TDS_ESTEP_CLONES
void addEStepColumns(const DMatrix& phi0, int n0, const double* y0, int begin, int end,
                     double* __restrict w, double* __restrict s) {
    for (int t = 0; t < n0; t++) {
        const double* __restrict row = phi0[t].begin();
        const double yt = y0[t];
        for (int j = begin; j < end; j++) {
            const double phi = row[j];
            w[j] += phi;
            s[j] += phi * yt;
        }
    }
}

// ss_i += sum_t phi0[t][i] (y_t - mu_i)^2 for the columns [begin, end),
// rows in order.
TDS_ESTEP_CLONES
void addResidualSquares(const DMatrix& phi0, int n0, int begin, int end, const double* y0,
                        const double* __restrict mu, double* __restrict ss) {
    for (int t = 0; t < n0; t++) {
        const double* __restrict row = phi0[t].begin();
        const double yt = y0[t];
        for (int i = begin; i < end; i++) {
            const double r = yt - mu[i];
            ss[i] += row[i] * (r * r);
        }
    }
}

// The (eta, sigma^2) rows of -Q11 - Q12, the expected complete-data Hessian
// and score products, against (eta, sigma^2) (AA, nA x nA) and against every
// support probability (Aq, nA x n1): the part of Louis' formula that
// louisInformation and tdsSupportSchur share.
void completeDataHeadRows(const TdsSample& sample, const TdsFit& fit, const ResidualMoments& R,
                          bool scoreCrossTerms, DMatrix& AA, DMatrix& Aq) {
    const int n = sample.n, n1 = sample.n1, mx = sample.p;
    const DMatrix& x = sample.z;
    const int s = mx;  // position of sigma^2
    const double sig2 = fit.sigma11;
    const double sig4 = sig2 * sig2;
    const double sig6 = sig4 * sig2;
    const double sig8 = sig4 * sig4;
    const DVector& q = fit.qm;
    AA = dmatrix(0, mx, 0, mx);
    Aq = dmatrix(0, mx, 0, n1 - 1);
    for (int d = 0; d < mx; d++) {
        for (int e = d; e < mx; e++) {
            double hq = 0.0, r2x = 0.0;
            for (int i = 0; i < n1; i++) {
                hq += q[i] * x[i][d] * x[i][e];
                r2x += R.R2[i] * x[i][d] * x[i][e];
            }
            const double q11 = -n * hq / sig2;
            const double q12 = r2x / sig4;
            AA[d][e] = AA[e][d] = -q11 - q12;
        }
        double r1x = 0.0, r3x = 0.0;
        for (int i = 0; i < n1; i++) {
            r1x += R.R1[i] * x[i][d];
            r3x += R.R3[i] * x[i][d];
        }
        double q11 = 0.0, q12 = r3x / (2.0 * sig6);
        if (scoreCrossTerms) {
            q11 = -r1x / sig4;
            q12 = -r1x / (2.0 * sig4) + r3x / (2.0 * sig6);
        }
        AA[d][s] = AA[s][d] = -q11 - q12;
        for (int i = 0; i < n1; i++) {
            const double q12a = R.R1[i] * x[i][d] / (q[i] * sig2);
            Aq[d][i] = -q12a;
        }
    }
    double sumR2 = 0.0, sumR4 = 0.0;
    for (int i = 0; i < n1; i++) {
        sumR2 += R.R2[i];
        sumR4 += R.R4[i];
        const double q12 = -n / (2.0 * sig2) + R.R2[i] / (2.0 * q[i] * sig4);
        Aq[s][i] = -q12;
    }
    const double q11 = -n / (2.0 * sig4);
    const double q12 = n / (4.0 * sig4) - sumR2 / (2.0 * sig6) + sumR4 / (4.0 * sig8);
    AA[s][s] = -q11 - q12;
}

}  // namespace


TdsSample withBurdenColumn(const TdsSample& sample, const DVector& g) {
    TdsSample full;
    full.n = sample.n;
    full.n10 = sample.n10;
    full.n1 = sample.n1;
    full.c10 = sample.c10;
    full.y10 = sample.y10;
    full.p = sample.p + 1;
    full.z = dmatrix(0, sample.n1 - 1, 0, sample.p);
    for (int i = 0; i < sample.n1; i++) {
        full.z[i][0] = g[i];
        for (int d = 0; d < sample.p; d++) full.z[i][d + 1] = sample.z[i][d];
    }
    return full;
}

bool sameTdsSample(const TdsSample& a, const TdsSample& b) {
    if (a.n != b.n || a.n10 != b.n10 || a.n1 != b.n1 || a.p != b.p) return false;
    for (int j = 0; j < a.n10; j++)
        if (a.c10[j] != b.c10[j] || a.y10[j] != b.y10[j]) return false;
    for (int i = 0; i < a.n1; i++)
        for (int d = 0; d < a.p; d++)
            if (a.z[i][d] != b.z[i][d]) return false;
    return true;
}

TdsFit fitTdsEm(const TdsSample& sample, double tol, int threads) {
    const int n = sample.n, n10 = sample.n10, n1 = sample.n1, m = sample.p;
    const IVector& c10 = sample.c10;
    const DVector& y10 = sample.y10;
    const DMatrix& x = sample.z;
    const int n0 = n10 - n1;
    TdsFit fit;
    fit.m = m;
    fit.eta = dvector(0, m - 1);
    fit.qm = dvector(0, n1 - 1);
    fit.etaW = dvector(0, n1 - 1);
    fit.phi0 = dmatrix(0, n0 - 1, 0, n1 - 1);
    fit.em = EmOutcome{0, false};

    DVector eta_0 = dvector(0, m - 1);
    DVector qm_0 = dvector(0, n1 - 1);
    for (int i = 0; i < n1; i++) fit.qm[i] = qm_0[i] = 1.0 / n1;
    fit.sigma11 = countWeightedVariance(std::span(c10.data(), n10), std::span(y10.data(), n10));
    double sigma11_0 = fit.sigma11;

    DVector w = dvector(0, n1 - 1);
    DVector s = dvector(0, n1 - 1);
    DVector ss = dvector(0, n1 - 1);
    DVector B = dvector(0, m - 1);
    DMatrix inv_A = dmatrix(0, m, 0, m);
    DMatrix& phi0 = fit.phi0;
    DVector& eta = fit.eta;
    DVector& qm = fit.qm;
    DVector& mu = fit.etaW;

    const double* y0 = y10.data() + n1;  // the distinct non-sequenced values
    double* wp = w.data();
    double* sp = s.data();
    const double* qp = qm.data();
    const double* mup = mu.data();

    for (int k = 0; k < EM_MAX_ITER; k++) {
        // E-step: phi[j][i] = c_j q_i f(y_j | x_i) / sum_i' q_i' f(y_j | x_i'),
        // together with the sums of the M-step over j, rows in order t = 0..n0-1.
        const double h = 2.0 * fit.sigma11;
        for (int i = 0; i < n1; i++) {
            wp[i] = 1.0;
            sp[i] = y10[i];
        }
        if (threads <= 1) {
            for (int t = 0; t < n0; t++)
                eStepRow(phi0[t].begin(), n1, y0[t], c10[n1 + t], qp, mup, -1.0 / h, wp, sp);
        } else {
            // The rows on their own, then each column's sums over the rows in
            // order: the same additions as above, split over the threads.
            forEachRange(threads, n0, [&](int begin, int end) {
                for (int t = begin; t < end; t++)
                    eStepRowOnly(phi0[t].begin(), n1, y0[t], c10[n1 + t], qp, mup, -1.0 / h);
            });
            forEachRange(threads, n1, [&](int begin, int end) {
                addEStepColumns(phi0, n0, y0, begin, end, wp, sp);
            });
        }

        // M-step: support probabilities and weighted normal equations.
        for (int i = 0; i < n1; i++) qm[i] = w[i] / n;

        for (int d = 1; d <= m; d++)
            for (int e = 1; e <= m; e++) inv_A[d][e] = 0.0;
        B.fill(0.0);
        for (int i = 0; i < n1; i++) {
            auto xi = x[i];
            for (int d = 0; d < m; d++) {
                B[d] += s[i] * xi[d];
                for (int e = 0; e < m; e++) inv_A[d + 1][e + 1] += w[i] * xi[d] * xi[e];
            }
        }
        invv(inv_A, m);
        for (int d = 0; d < m; d++) {
            double sum = 0.0;
            for (int e = 0; e < m; e++) sum += inv_A[d + 1][e + 1] * B[e];
            eta[d] = sum;
        }

        // M-step: residual variance with the new fitted values.
        for (int i = 0; i < n1; i++) {
            auto xi = x[i];
            double fitted = 0.0;
            for (int d = 0; d < m; d++) fitted += xi[d] * eta[d];
            mu[i] = fitted;
            const double r = y10[i] - fitted;
            ss[i] = r * r;
        }
        double* ssp = ss.data();
        forEachRange(threads, n1, [&](int begin, int end) {
            addResidualSquares(phi0, n0, begin, end, y0, mup, ssp);
        });
        double total = 0.0;
        for (int i = 0; i < n1; i++) total += ss[i];
        fit.sigma11 = total / n;

        double delta = std::fabs(sigma11_0 - fit.sigma11);
        for (int d = 0; d < m; d++) delta += std::fabs(eta_0[d] - eta[d]);
        for (int i = 0; i < n1; i++) delta += std::fabs(qm_0[i] - qm[i]);
        fit.em.iterations = k + 1;
        if (delta < tol) {
            fit.em.converged = true;
            break;
        }
        for (int d = 0; d < m; d++) eta_0[d] = eta[d];
        for (int i = 0; i < n1; i++) qm_0[i] = qm[i];
        sigma11_0 = fit.sigma11;
    }
    return fit;
}

ResidualMoments tdsResidualMoments(const TdsSample& sample, const TdsFit& fit) {
    const int n1 = sample.n1;
    const int n0 = sample.n10 - n1;
    const DVector& y10 = sample.y10;
    const DVector& mu = fit.etaW;
    ResidualMoments R;
    R.R1 = dvector(0, n1 - 1);
    R.R2 = dvector(0, n1 - 1);
    R.R3 = dvector(0, n1 - 1);
    R.R4 = dvector(0, n1 - 1);
    for (int i = 0; i < n1; i++) {
        const double r = y10[i] - mu[i];
        const double r2 = r * r;
        R.R1[i] = r;
        R.R2[i] = r2;
        R.R3[i] = r2 * r;
        R.R4[i] = r2 * r2;
    }
    for (int t = 0; t < n0; t++) {
        auto row = fit.phi0[t];
        const double yj = y10[n1 + t];
        for (int i = 0; i < n1; i++) {
            const double r = yj - mu[i];
            const double r2 = r * r;
            R.R1[i] += row[i] * r;
            R.R2[i] += row[i] * r2;
            R.R3[i] += row[i] * (r2 * r);
            R.R4[i] += row[i] * (r2 * r2);
        }
    }
    return R;
}

void expectedHeadScore(const TdsSample& sample, const TdsFit& fit, int j, double* v) {
    const int n1 = sample.n1, mx = sample.p;
    const DMatrix& x = sample.z;
    const DVector& y10 = sample.y10;
    const DVector& mu = fit.etaW;
    const double sig2 = fit.sigma11;
    const double sig4 = sig2 * sig2;
    const int cj = sample.c10[j];
    if (j < n1) {
        // Sequenced subject: its own design row.
        const double r = y10[j] - mu[j];
        for (int d = 0; d < mx; d++) v[d] = r * x[j][d] / sig2;
        v[mx] = -cj / (2.0 * sig2) + r * r / (2.0 * sig4);
        return;
    }
    auto row = fit.phi0[j - n1];
    for (int d = 0; d < mx; d++) {
        double sum = 0.0;
        for (int i = 0; i < n1; i++) sum += row[i] * (y10[j] - mu[i]) * x[i][d];
        v[d] = sum / sig2;
    }
    double vs = 0.0;
    for (int i = 0; i < n1; i++) {
        const double r = y10[j] - mu[i];
        vs += row[i] * (r * r);
    }
    v[mx] = -cj / (2.0 * sig2) + vs / (2.0 * sig4);
}

DMatrix louisInformation(const TdsSample& sample, const TdsFit& fit, bool scoreCrossTerms) {
    const int n10 = sample.n10, n1 = sample.n1, mx = sample.p;
    const IVector& c10 = sample.c10;
    const int n0 = n10 - n1;
    const int s = mx;  // position of sigma^2
    const int K = mx + 1 + n1;
    const DVector& q = fit.qm;
    const DMatrix& phi0 = fit.phi0;

    // -Q11 - Q12 (expected complete-data Hessian and score products).
    DMatrix AA, Aq;
    completeDataHeadRows(sample, fit, tdsResidualMoments(sample, fit), scoreCrossTerms, AA, Aq);
    DMatrix Q1 = dmatrix(0, K - 1, 0, K - 1);
    for (int d = 0; d <= s; d++) {
        for (int e = 0; e <= s; e++) Q1[d][e] = AA[d][e];
        for (int i = 0; i < n1; i++) Q1[s + 1 + i][d] = Q1[d][s + 1 + i] = Aq[d][i];
    }

    // Q13 = sum_j v_j v_j' / c_j, v_j the expected complete-data score of the
    // c_j subjects with trait value y10[j].
    DMatrix Q13 = dmatrix(0, K - 1, 0, K - 1);
    DVector v = dvector(0, K - 1);
    for (int j = 0; j < n1; j++) {
        // Sequenced subject: v has mx + 2 non-zero entries.
        expectedHeadScore(sample, fit, j, v.data());
        const int a = s + 1 + j;
        v[a] = 1.0 / q[j];
        for (int d = 0; d <= s; d++) {
            for (int e = d; e <= s; e++) Q13[d][e] += v[d] * v[e] / c10[j];
            Q13[d][a] += v[d] * v[a] / c10[j];
        }
        Q13[a][a] += v[a] * v[a] / c10[j];
    }
    for (int t = 0; t < n0; t++) {
        const int j = n1 + t;
        auto row = phi0[t];
        expectedHeadScore(sample, fit, j, v.data());
        for (int i = 0; i < n1; i++) v[s + 1 + i] = row[i] / q[i];
        for (int a = 0; a < K; a++) {
            const double va = v[a] / c10[j];
            auto qa = Q13[a];
            for (int b = a; b < K; b++) qa[b] += va * v[b];
        }
    }
    for (int a = 0; a < K; a++)
        for (int b = a; b < K; b++) {
            Q1[a][b] += Q13[a][b];
            if (b != a) Q1[b][a] = Q1[a][b];
        }
    return Q1;
}

DMatrix constrainSupport(const DMatrix& Q1, int K, int firstSupport) {
    const int L = K - 1;
    const int last = K - 1;
    DMatrix DQ = dmatrix(0, L - 1, 0, K - 1);
    for (int a = 0; a < L; a++)
        for (int b = 0; b < K; b++)
            DQ[a][b] = a >= firstSupport ? Q1[a][b] - Q1[last][b] : Q1[a][b];
    DMatrix J = dmatrix(0, L, 0, L);
    for (int a = 0; a < L; a++)
        for (int b = 0; b < L; b++)
            J[a + 1][b + 1] = b >= firstSupport ? DQ[a][b] - DQ[a][last] : DQ[a][b];
    return J;
}

SupportSchur tdsSupportSchur(const TdsSample& sample, const TdsFit& fit, bool scoreCrossTerms) {
    const int n10 = sample.n10, n1 = sample.n1, mx = sample.p;
    const IVector& c10 = sample.c10;
    const int n0 = n10 - n1;
    const int nA = mx + 1;  // eta and sigma^2
    const int nB = n1 - 1;  // free support probabilities
    SupportSchur parts;
    parts.nA = nA;
    parts.nB = nB;
    const DVector& q = fit.qm;
    const DMatrix& phi0 = fit.phi0;
    const int last = n1 - 1;

    // J_AA = -Q11 - Q12 + Q13 on (eta, sigma^2), and the -Q11 - Q12 part
    // between (eta, sigma^2) and every support probability, as in louisInformation.
    DMatrix& JAA = parts.JAA;
    DMatrix QAq;
    completeDataHeadRows(sample, fit, tdsResidualMoments(sample, fit), scoreCrossTerms, JAA, QAq);

    // Expected scores on (eta, sigma^2) and the Q13 terms they give.
    DMatrix Q13AA = dmatrix(0, nA - 1, 0, nA - 1);
    DMatrix Q13Aq = dmatrix(0, nA - 1, 0, n1 - 1);
    DVector v = dvector(0, nA - 1);
    for (int j = 0; j < n1; j++) {
        expectedHeadScore(sample, fit, j, v.data());
        const double va = 1.0 / q[j];
        for (int d = 0; d < nA; d++) {
            for (int e = d; e < nA; e++) Q13AA[d][e] += v[d] * v[e] / c10[j];
            Q13Aq[d][j] += v[d] * va / c10[j];
        }
    }
    DVector rowByQ = dvector(0, n1 - 1);  // phi0[t][i] / q_i
    for (int t = 0; t < n0; t++) {
        const int j = n1 + t;
        auto row = phi0[t];
        expectedHeadScore(sample, fit, j, v.data());
        for (int i = 0; i < n1; i++) rowByQ[i] = row[i] / q[i];
        for (int d = 0; d < nA; d++) {
            const double vd = v[d] / c10[j];
            for (int e = d; e < nA; e++) Q13AA[d][e] += vd * v[e];
            auto out = Q13Aq[d];
            for (int i = 0; i < n1; i++) out[i] += vd * rowByQ[i];
        }
    }
    for (int d = 0; d < nA; d++)
        for (int e = d; e < nA; e++) {
            JAA[d][e] += Q13AA[d][e];
            JAA[e][d] = JAA[d][e];
        }
    // J_AB after the constraint: column a becomes column a minus the last.
    DMatrix& JAB = parts.JAB;
    JAB = dmatrix(0, nA - 1, 0, nB - 1);
    for (int d = 0; d < nA; d++) {
        const double lastCol = QAq[d][last] + Q13Aq[d][last];
        for (int a = 0; a < nB; a++) JAB[d][a] = (QAq[d][a] + Q13Aq[d][a]) - lastCol;
    }

    parts.supportBlock = SupportBlockSolver(view(phi0), std::span<const double>(q.data(), q.size()),
                                            std::span<const int>(c10.data() + n1, static_cast<std::size_t>(n0)));
    return parts;
}

DMatrix tdsCovarianceLeading(const TdsSample& sample, const TdsFit& fit, bool scoreCrossTerms) {
    const int n0 = sample.n10 - sample.n1;
    const int mx = sample.p;
    const int nA = mx + 1;
    const int nB = sample.n1 - 1;
    DMatrix omega = dmatrix(0, nA - 1, 0, nA - 1);
    if (!useStructuredSupport(n0, sample.n1)) {
        const int K = mx + 1 + sample.n1;
        DMatrix J = constrainSupport(louisInformation(sample, fit, scoreCrossTerms), K, nA);
        invv(J, K - 1);
        for (int a = 0; a < nA; a++)
            for (int b = 0; b < nA; b++) omega[a][b] = J[a + 1][b + 1];
        return omega;
    }
    const SupportSchur parts = tdsSupportSchur(sample, fit, scoreCrossTerms);
    // Leading block of J^-1 = (J_AA - J_AB J_BB^-1 J_BA)^-1.
    DMatrix S = dmatrix(0, nA, 0, nA);
    DVector row = dvector(0, nB - 1), w = dvector(0, nB - 1);
    for (int e = 0; e < nA; e++) {
        for (int a = 0; a < nB; a++) row[a] = parts.JAB[e][a];
        parts.supportBlock.solve({row.data(), row.size()}, {w.data(), w.size()});
        for (int d = 0; d <= e; d++) {
            double sum = 0.0;
            for (int a = 0; a < nB; a++) sum += parts.JAB[d][a] * w[a];
            S[d + 1][e + 1] = S[e + 1][d + 1] = parts.JAA[d][e] - sum;
        }
    }
    invv(S, nA);
    for (int d = 0; d < nA; d++)
        for (int e = 0; e < nA; e++) omega[d][e] = S[d + 1][e + 1];
    return omega;
}

EffectEstimate PrimaryFullFit::burdenEffect() const {
    return EffectEstimate{estimate[0], std::sqrt(covariance[0][0])};
}

PrimaryFullFit fitPrimaryWithBurden(const TdsSample& sample, const DVector& g, double tol) {
    return fitPrimaryFullDesign(withBurdenColumn(sample, g), tol);
}

PrimaryFullFit fitPrimaryFullDesign(const TdsSample& full, double tol) {
    PrimaryFullFit out;
    const int m = full.p;
    TdsFit fit;
    try {
        fit = fitTdsEm(full, tol);
    } catch (const NumericalExit& e) {
        out.status.fail(e);
        return out;
    }
    out.em = fit.em;
    if (!fit.em.converged) out.status.warn(StatsWarning::EmNotConverged);

    DMatrix cov;
    try {
        cov = tdsCovarianceLeading(full, fit, false);
    } catch (const NumericalExit& e) {
        out.status.fail(e);
        return out;
    }
    out.estimate = dvector(0, m);
    out.covariance = dmatrix(0, m, 0, m);
    for (int d = 0; d < m; d++) out.estimate[d] = fit.eta[d];
    out.estimate[m] = fit.sigma11;
    for (int a = 0; a <= m; a++)
        for (int b = 0; b <= m; b++) out.covariance[a][b] = cov[a][b];
    return out;
}
