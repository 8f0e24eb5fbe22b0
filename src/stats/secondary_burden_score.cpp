// Secondary-trait score test under trait-dependent sampling: least squares of
// the secondary trait on the primary residual (from the EM fit of the primary
// trait), the burden score and the covariates, with the uncertainty of the
// primary coefficients added by the delta method. Variances divide by n2.
#include "stats/secondary_burden_score.h"

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.h"
#include "numeric/factorization.h"
#include "numeric/matrix.h"
#include "stats/em_tds.h"
#include "stats/secondary_refit.h"

std::optional<SecondaryLeastSquares> fitSecondaryLeastSquares(const SecondaryLikelihoodSample& sample,
                                                              std::span<const double> yw, const DVector* g2) {
    const int n2 = sample.n2, p2 = static_cast<int>(sample.z2.cols());
    const DVector& y2 = sample.y2;
    const DMatrix& z2 = sample.z2;
    // With g2 the regressors are (yw, g2, z2) and the covariates start at position 2; without it
    // they are (yw, z2) and start at 1.
    const std::size_t off = g2 ? 2 : 1;
    const std::size_t k = static_cast<std::size_t>(p2) + off;
    Matrix A(k, k);
    std::vector<double> B(k, 0.0), W(k, 0.0);
    // A accumulates W'W and B accumulates W'y2 over the n2 secondary subjects; coef solves A coef
    // = B through A's inverse.
    for (int i = 0; i < n2; i++) {
        W[0] = yw[static_cast<std::size_t>(i)];
        if (g2) W[1] = (*g2)[i];
        for (int j = 0; j < p2; j++) W[static_cast<std::size_t>(j) + off] = z2[i][j];
        for (std::size_t a = 0; a < k; a++) {
            B[a] += W[a] * y2[i];
            for (std::size_t b = 0; b < k; b++) A(a, b) += W[a] * W[b];
        }
    }
    const LuFactorization lu(std::move(A));
    // A singular cross-product matrix, for example from a burden that is zero for every subject,
    // yields no fit; the caller turns that into a singular-matrix stop.
    if (lu.status() != FactorStatus::Ok) return std::nullopt;
    // invA is kept because callers reuse it for the coefficient covariance and for the
    // delta-method derivative.
    SecondaryLeastSquares fit{lu.inverse(), std::vector<double>(k, 0.0)};
    for (std::size_t a = 0; a < k; a++) {
        double sum = 0.0;
        for (std::size_t b = 0; b < k; b++) sum += fit.invA(a, b) * B[b];
        fit.coef[a] = sum;
    }
    return fit;
}

std::vector<double> secondaryCoefficientDerivative(const SecondaryRegression& fit,
                                                    const SecondaryLikelihoodSample& sample, const DVector& x2,
                                                    const DVector& input) {
    const int n2 = sample.n2, p2 = static_cast<int>(sample.z2.cols());
    const DVector& y2 = sample.y2;
    const DMatrix& z2 = sample.z2;
    const Matrix& inv_A = fit.invA;
    const std::span<const double> sec_est = fit.coef;
    const std::span<const double> yw = fit.yw;
    // k = p2 + 2, so `fit` must be the regression with a burden: coef[0] weighs yw, coef[1] the
    // burden and coef[2..] the covariates.
    const auto k = static_cast<std::size_t>(p2 + 2);
    const auto q = static_cast<std::size_t>(p2);
    std::vector<double> output(k, 0.0);
    double a = 0.0, b = 0.0, uy = 0.0;
    std::vector<double> s(q, 0.0);
    // yw falls by input[i] per unit of the primary coefficient on `input`. These sums are the
    // inner products that the derivative of the normal equations needs.
    for (int i = 0; i < n2; i++) {
        a += input[i] * yw[static_cast<std::size_t>(i)];
        b += input[i] * x2[i];
        uy += input[i] * y2[i];
        for (int j = 0; j < p2; j++) s[static_cast<std::size_t>(j)] += input[i] * z2[i][j];
    }
    const double alpha = sec_est[0];
    const double beta2 = sec_est[1];
    std::vector<double> v(k, 0.0);
    // v is the derivative of W'(y2 - W coef) with respect to that primary coefficient. The yw row
    // collects alpha * a twice, once from yw as a regressor and once inside the fitted value.
    v[0] = -uy + 2.0 * alpha * a + beta2 * b;
    for (std::size_t j = 0; j < q; j++) v[0] += sec_est[j + 2] * s[j];
    v[1] = alpha * b;
    for (std::size_t j = 0; j < q; j++) v[j + 2] = alpha * s[j];
    for (std::size_t d = 0; d < k; d++) {
        double sum = 0.0;
        // The normal equations' derivative in coef is -A, so invA v is how far the secondary
        // coefficients move per unit of that primary coefficient.
        for (std::size_t e = 0; e < k; e++) sum += inv_A(d, e) * v[e];
        output[d] = sum;
    }
    return output;
}

namespace {

// The test of burden x2 on the primary fit with covariate x1 into `result`;
// false when a secondary regression's cross-product matrix is singular.
bool secondaryFromPrimary(const PrimaryFullFit& prim, const SecondaryLikelihoodSample& sample, const DVector& x1,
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

    std::vector<double> yw(static_cast<std::size_t>(n2));
    // Row i of the secondary data is paired with row i of y10, x1 and z1. prim_est[0] multiplies
    // x1 and prim_est[1..p1] the columns of z1.
    for (int i = 0; i < n2; i++) {
        double r = y10[i] - prim_est[0] * x1[i];
        for (int j = 0; j < p1; j++) r -= prim_est[j + 1] * z1[i][j];
        yw[static_cast<std::size_t>(i)] = r;
    }

    // Full fit: y2 on (yw, x2, z2).
    const auto k = static_cast<std::size_t>(p2 + 2);
    const std::optional<SecondaryLeastSquares> fullFit = fitSecondaryLeastSquares(sample, yw, &x2);
    if (!fullFit) return false;
    const Matrix& inv_A = fullFit->invA;
    const std::vector<double>& sec_est = fullFit->coef;
    const SecondaryRegression full{yw, inv_A, sec_est};
    double rss = 0.0;
    for (int i = 0; i < n2; i++) {
        double fitted = sec_est[0] * yw[static_cast<std::size_t>(i)] + sec_est[1] * x2[i];
        for (int j = 0; j < p2; j++) fitted += sec_est[static_cast<std::size_t>(j + 2)] * z2[i][j];
        const double r = y2[i] - fitted;
        rss += r * r;
    }
    // Divisor n2, not n2 minus the coefficients. Omega2 starts as the usual least-squares
    // covariance, before the primary fit's uncertainty is added.
    const double sigma22_tilt = rss / n2;
    Matrix Omega2(k, k);
    for (std::size_t d = 0; d < k; d++)
        for (std::size_t e = 0; e < k; e++) Omega2(d, e) = inv_A(d, e) * sigma22_tilt;

    // Delta method: Omega2 += Omega2_J P Omega2_J'.
    const auto npp = static_cast<std::size_t>(np);
    Matrix Omega2_J(k, npp);
    DVector column = dvector(0, n1 - 1);
    // Column c of Omega2_J is the derivative of all k secondary coefficients with respect to
    // theta1 entry c, whose design column is x1 for c = 0 and z1 column c - 1 after that.
    for (int c = 0; c < np; c++) {
        for (int i = 0; i < n1; i++) column[i] = c == 0 ? x1[i] : z1[i][c - 1];
        const std::vector<double> deriv = secondaryCoefficientDerivative(full, sample, x2, column);
        for (std::size_t d = 0; d < k; d++) Omega2_J(d, static_cast<std::size_t>(c)) = deriv[d];
    }
    for (std::size_t d = 0; d < k; d++) {
        // J P J' is symmetric, so only the upper triangle is summed and then mirrored.
        for (std::size_t dd = d; dd < k; dd++) {
            double sum = 0.0;
            for (int a = 0; a < np; a++)
                for (int b = 0; b < np; b++)
                    sum += Omega2_J(d, static_cast<std::size_t>(a)) * prim_cov[a][b] *
                           Omega2_J(dd, static_cast<std::size_t>(b));
            Omega2(d, dd) += sum;
            Omega2(dd, d) = Omega2(d, dd);
        }
    }
    result.effect.estimate = sec_est[1];
    // The standard error is the root of the burden's diagonal entry in the delta-corrected
    // covariance.
    result.effect.standardError = std::sqrt(Omega2(1, 1));

    // Null fit: y2 on (yw, z2).
    const std::optional<SecondaryLeastSquares> nullFit = fitSecondaryLeastSquares(sample, yw, nullptr);
    if (!nullFit) return false;
    const Matrix& inv_A2 = nullFit->invA;
    // The null regression has no burden: R_sec_est[0] weighs yw and R_sec_est[1..p2] weigh the
    // covariates.
    const std::vector<double>& R_sec_est = nullFit->coef;
    double rss0 = 0.0, U = 0.0;
    std::vector<double> r0(static_cast<std::size_t>(n2));
    for (int i = 0; i < n2; i++) {
        double r = y2[i] - R_sec_est[0] * yw[static_cast<std::size_t>(i)];
        for (int j = 0; j < p2; j++) r -= R_sec_est[static_cast<std::size_t>(j + 1)] * z2[i][j];
        r0[static_cast<std::size_t>(i)] = r;
        rss0 += r * r;
        // U sums the burden times the null residual; dividing by the null residual variance below
        // gives the score T2_U.
        U += x2[i] * r;
    }
    const double R_sigma22_tilt = rss0 / n2;
    const double T2_U = U / R_sigma22_tilt;

    // T2_V_B holds the burden's cross products with theta1's design columns (x1, then z1). The
    // null residual moves by alpha times those columns per unit of theta1.
    std::vector<double> T2_V_B(npp, 0.0);
    for (int i = 0; i < n2; i++) {
        T2_V_B[0] += x2[i] * x1[i];
        for (int j = 0; j < p1; j++) T2_V_B[static_cast<std::size_t>(j + 1)] += x2[i] * z1[i][j];
    }
    // a_bb is taken from the full fit, where 1 / a_bb is the burden's sum of squares after
    // projecting out yw and z2. 1 / (a_bb sigma) is then the score's variance with theta1 known.
    const double a_bb = inv_A(1, 1);
    double T2_V = 0.0;
    // Fixed holds the null coefficients and variance still, so T2_U moves by alpha B / sigma per
    // unit of theta1, and the added term is alpha^2 B'PB / sigma^2.
    if (variance == SecondaryVariance::Fixed) {
        double quad = 0.0;
        for (int a = 0; a < np; a++)
            for (int b = 0; b < np; b++)
                quad += T2_V_B[static_cast<std::size_t>(a)] * prim_cov[a][b] * T2_V_B[static_cast<std::size_t>(b)];
        T2_V = 1.0 / (a_bb * R_sigma22_tilt) +
               R_sec_est[0] * R_sec_est[0] * quad / (R_sigma22_tilt * R_sigma22_tilt);
    } else {
        // The other variance choices let the null fit move with theta1. SecondaryScoreDerivative
        // forms D from the burden's cross products with yw and z2 and with theta1's columns, and
        // primaryDeltaTerm turns D and prim_cov into the added variance.
        const SecondaryScoreDerivative derivative(
            variance, SecondaryNullView{n2, yw, z2, r0, inv_A2, R_sec_est[0], R_sigma22_tilt},
            PrimaryDesignView{x1, z1});
        std::vector<double> w0S(static_cast<std::size_t>(p2 + 1), 0.0);
        for (int i = 0; i < n2; i++) {
            w0S[0] += x2[i] * yw[static_cast<std::size_t>(i)];
            for (int j = 0; j < p2; j++) w0S[static_cast<std::size_t>(j + 1)] += x2[i] * z2[i][j];
        }
        const std::vector<double> D = derivative.of(w0S, T2_V_B, T2_U);
        T2_V = 1.0 / (a_bb * R_sigma22_tilt) + primaryDeltaTerm(D, prim_cov, D);
    }
    result.score.U = T2_U;
    result.score.V = T2_V;
    result.score.T = T2_U / std::sqrt(T2_V);
    return true;
}

}  // namespace

SecondaryTestResult secondaryBurdenScore(const PrimaryFullFit& prim, const SecondaryLikelihoodSample& sample,
                                         const DVector& x1, const DVector& x2) {
    SecondaryTestResult result;
    // The primary fit's status and EM outcome are copied first, so its warnings come before any
    // stop added here. A failed primary fit returns with zero scores.
    result.score.status = prim.status;
    result.score.em = prim.em;
    if (!prim.status.ok()) return result;
    // Either singular regression ends the test with a singular-matrix stop. Effect values that the
    // full fit has already set stay in result.
    if (!secondaryFromPrimary(prim, sample, x1, x2, result)) result.score.status.fail(NumericalExit::singularMatrix());
    return result;
}
