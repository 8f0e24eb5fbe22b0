// Secondary-trait score test under trait-dependent sampling: least squares of
// the secondary trait on the primary residual (from the EM fit of the primary
// trait), the burden score and the covariates, with the uncertainty of the
// primary coefficients added by the delta method. Variances divide by n2.
#include "stats/secondary_burden_score.h"

#include <cmath>
#include <vector>

#include "numeric/linalg.h"
#include "stats/em_tds.h"
#include "stats/secondary_refit.h"

namespace {

// A = sum_i W_i W_i' and B = sum_i W_i y2[i] for rows W_i = (yw_i, [x2_i,] z2_i);
// A is inverted in place (1-based) and coef = A^-1 B (0-based).
void fitSecondary(int n2, int p2, bool withBurden, const DVector& yw, const DVector& y2,
                  const DVector& x2, const DMatrix& z2, DMatrix& inv_A, DVector& coef) {
    const int off = withBurden ? 2 : 1;
    const int k = p2 + off;
    inv_A = dmatrix(0, k, 0, k);
    DVector B = dvector(0, k - 1);
    DVector W = dvector(0, k - 1);
    for (int i = 0; i < n2; i++) {
        W[0] = yw[i];
        if (withBurden) W[1] = x2[i];
        for (int j = 0; j < p2; j++) W[j + off] = z2[i][j];
        for (int a = 0; a < k; a++) {
            B[a] += W[a] * y2[i];
            for (int b = 0; b < k; b++) inv_A[a + 1][b + 1] += W[a] * W[b];
        }
    }
    invv(inv_A, k);
    coef = dvector(0, k - 1);
    for (int a = 0; a < k; a++) {
        double sum = 0.0;
        for (int b = 0; b < k; b++) sum += inv_A[a + 1][b + 1] * B[b];
        coef[a] = sum;
    }
}

}  // namespace

DVector secondaryCoefficientDerivative(const SecondaryRegression& fit, const SecondaryLikelihoodSample& sample,
                                       const DVector& x2, const DVector& input) {
    const int n2 = sample.n2, p2 = static_cast<int>(sample.z2.cols());
    const DVector& y2 = sample.y2;
    const DMatrix& z2 = sample.z2;
    const DMatrix& inv_A = fit.invA;
    const DVector& sec_est = fit.coef;
    const DVector& yw = fit.yw;
    const int k = p2 + 2;
    DVector output = dvector(0, k - 1);
    double a = 0.0, b = 0.0, uy = 0.0;
    DVector s = dvector(0, p2 - 1);
    for (int i = 0; i < n2; i++) {
        a += input[i] * yw[i];
        b += input[i] * x2[i];
        uy += input[i] * y2[i];
        for (int j = 0; j < p2; j++) s[j] += input[i] * z2[i][j];
    }
    const double alpha = sec_est[0];
    const double beta2 = sec_est[1];
    DVector v = dvector(0, k - 1);
    v[0] = -uy + 2.0 * alpha * a + beta2 * b;
    for (int j = 0; j < p2; j++) v[0] += sec_est[j + 2] * s[j];
    v[1] = alpha * b;
    for (int j = 0; j < p2; j++) v[j + 2] = alpha * s[j];
    for (int d = 0; d < k; d++) {
        double sum = 0.0;
        for (int e = 0; e < k; e++) sum += inv_A[d + 1][e + 1] * v[e];
        output[d] = sum;
    }
    return output;
}

namespace {

void secondaryFromPrimary(const PrimaryFullFit& prim, const SecondaryLikelihoodSample& sample, const DVector& x1,
                          const DVector& x2, SecondaryTestResult& result) {
    const TdsSample& primary = sample.primary;
    const SecondaryVariance variance = sample.variance;
    const int n1 = primary.n1, p1 = primary.p;
    const DVector& y10 = primary.y10;
    const DMatrix& z1 = primary.z;
    const int n2 = sample.n2, p2 = static_cast<int>(sample.z2.cols());
    const DVector& y2 = sample.y2;
    const DMatrix& z2 = sample.z2;
    const DVector& prim_est = prim.estimate;
    const DMatrix& prim_cov = prim.covariance;
    const int np = p1 + 1;  // entries of theta1 = (beta1, gamma1); P = prim_cov[0..p1][0..p1]

    SecondaryRegression full;
    full.yw = dvector(0, n2 - 1);
    DVector& yw = full.yw;
    for (int i = 0; i < n2; i++) {
        double r = y10[i] - prim_est[0] * x1[i];
        for (int j = 0; j < p1; j++) r -= prim_est[j + 1] * z1[i][j];
        yw[i] = r;
    }

    // Full fit: y2 on (yw, x2, z2).
    const int k = p2 + 2;
    fitSecondary(n2, p2, true, yw, y2, x2, z2, full.invA, full.coef);
    const DMatrix& inv_A = full.invA;
    const DVector& sec_est = full.coef;
    double rss = 0.0;
    for (int i = 0; i < n2; i++) {
        double fitted = sec_est[0] * yw[i] + sec_est[1] * x2[i];
        for (int j = 0; j < p2; j++) fitted += sec_est[j + 2] * z2[i][j];
        const double r = y2[i] - fitted;
        rss += r * r;
    }
    const double sigma22_tilt = rss / n2;
    DMatrix Omega2 = dmatrix(0, k - 1, 0, k - 1);
    for (int d = 0; d < k; d++)
        for (int e = 0; e < k; e++) Omega2[d][e] = inv_A[d + 1][e + 1] * sigma22_tilt;

    // Delta method: Omega2 += Omega2_J P Omega2_J'.
    DMatrix Omega2_J = dmatrix(0, k - 1, 0, np - 1);
    DVector column = dvector(0, n1 - 1);
    DVector deriv = dvector(0, k - 1);
    for (int c = 0; c < np; c++) {
        for (int i = 0; i < n1; i++) column[i] = c == 0 ? x1[i] : z1[i][c - 1];
        deriv = secondaryCoefficientDerivative(full, sample, x2, column);
        for (int d = 0; d < k; d++) Omega2_J[d][c] = deriv[d];
    }
    for (int d = 0; d < k; d++) {
        for (int dd = d; dd < k; dd++) {
            double sum = 0.0;
            for (int a = 0; a < np; a++)
                for (int b = 0; b < np; b++) sum += Omega2_J[d][a] * prim_cov[a][b] * Omega2_J[dd][b];
            Omega2[d][dd] += sum;
            Omega2[dd][d] = Omega2[d][dd];
        }
    }
    result.effect.estimate = sec_est[1];
    result.effect.standardError = std::sqrt(Omega2[1][1]);

    // Null fit: y2 on (yw, z2).
    DMatrix inv_A2;
    DVector R_sec_est;
    fitSecondary(n2, p2, false, yw, y2, x2, z2, inv_A2, R_sec_est);
    double rss0 = 0.0, U = 0.0;
    DVector r0 = dvector(0, n2 - 1);
    for (int i = 0; i < n2; i++) {
        double r = y2[i] - R_sec_est[0] * yw[i];
        for (int j = 0; j < p2; j++) r -= R_sec_est[j + 1] * z2[i][j];
        r0[i] = r;
        rss0 += r * r;
        U += x2[i] * r;
    }
    const double R_sigma22_tilt = rss0 / n2;
    const double T2_U = U / R_sigma22_tilt;

    DVector T2_V_B = dvector(0, np - 1);
    for (int i = 0; i < n2; i++) {
        T2_V_B[0] += x2[i] * x1[i];
        for (int j = 0; j < p1; j++) T2_V_B[j + 1] += x2[i] * z1[i][j];
    }
    const double a_bb = inv_A[2][2];
    double T2_V = 0.0;
    if (variance == SecondaryVariance::Fixed) {
        double quad = 0.0;
        for (int a = 0; a < np; a++)
            for (int b = 0; b < np; b++) quad += T2_V_B[a] * prim_cov[a][b] * T2_V_B[b];
        T2_V = 1.0 / (a_bb * R_sigma22_tilt) +
               R_sec_est[0] * R_sec_est[0] * quad / (R_sigma22_tilt * R_sigma22_tilt);
    } else {
        const SecondaryScoreDerivative derivative(
            variance, SecondaryNullView{n2, yw, z2, r0, inv_A2, R_sec_est[0], R_sigma22_tilt},
            PrimaryDesignView{x1, z1});
        std::vector<double> w0S(static_cast<std::size_t>(p2 + 1), 0.0);
        for (int i = 0; i < n2; i++) {
            w0S[0] += x2[i] * yw[i];
            for (int j = 0; j < p2; j++) w0S[static_cast<std::size_t>(j + 1)] += x2[i] * z2[i][j];
        }
        const std::vector<double> uS(T2_V_B.data(), T2_V_B.data() + np);
        const std::vector<double> D = derivative.of(w0S, uS, T2_U);
        T2_V = 1.0 / (a_bb * R_sigma22_tilt) + primaryDeltaTerm(D, prim_cov, D);
    }
    result.score.U = T2_U;
    result.score.V = T2_V;
    result.score.T = T2_U / std::sqrt(T2_V);
}

}  // namespace

SecondaryTestResult secondaryBurdenScore(const PrimaryFullFit& prim, const SecondaryLikelihoodSample& sample,
                                         const DVector& x1, const DVector& x2) {
    SecondaryTestResult result;
    result.score.status = prim.status;
    result.score.em = prim.em;
    if (!prim.status.ok()) return result;
    try {
        secondaryFromPrimary(prim, sample, x1, x2, result);
    } catch (const NumericalExit& e) {
        result.score.status.fail(e);
    }
    return result;
}
