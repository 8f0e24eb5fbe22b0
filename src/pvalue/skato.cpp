// SKAT-O by the exact one-dimensional integral.
#include "pvalue/skato.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pvalue/mixture_tail.h"
#include "pvalue/normal.h"
#include "pvalue/quadrature.h"

namespace {

constexpr std::size_t kRhos = kSkatoRhos.size();
constexpr std::size_t kBurden = kRhos - 1;  // rho = 1
// Tolerances: the conditional tails and the integral are asked for 1e-6 and
// 1e-5 of the p-value, far inside the accuracy promised.
constexpr double kConditionalTailTol = 1e-6;
constexpr double kIntegralTol = 1e-5;
constexpr int kIntegralIntervals = 60;
// A burden variance below this share of the trace of Phi is rounding.
constexpr double kBurdenVarianceFloor = 1e-10;
// Per-rho p-values this close (relative) are equal up to their rounding.
constexpr double kTieTolerance = 1e-8;
// An eigenvalue at most this share of the trace of the matrix it comes from
// is rounding noise. Forming Phi_R by a difference and decomposing it leave
// errors of a few m eps ||Phi|| <= m eps trace(Phi) (eps = 2.2e-16, so about
// 1e-14 of the trace for m = 50, 1e-12 for m = 5000); an eigenvalue this
// small moves the mixture's variance by 2 lambda^2, a relative 1e-20, and
// leaving it out (its non-central part joins the fixed part d x) moves the
// p-value by about 1e-10 of itself. The same floor as the burden variance.
constexpr double kEigenNoise = kBurdenVarianceFloor;
// An integral outside [T, 8 T] by more than this share is reported.
constexpr double kBoundSlack = 1e-3;

// Eigenpairs of a symmetric m x m matrix (row-major, overwritten).
struct Eigen {
    std::vector<double> values;
    std::vector<double> vectors;  // column k is the k-th eigenvector, row-major m x m
};
Eigen symmetric_eigen(std::vector<double>& a, int m, bool withVectors) {
    Eigen out;
    gsl_matrix_view view = gsl_matrix_view_array(a.data(), m, m);
    gsl_vector* eval = gsl_vector_alloc(m);
    out.values.resize(static_cast<std::size_t>(m));
    if (withVectors) {
        gsl_matrix* evec = gsl_matrix_alloc(m, m);
        gsl_eigen_symmv_workspace* w = gsl_eigen_symmv_alloc(m);
        gsl_eigen_symmv(&view.matrix, eval, evec, w);
        gsl_eigen_symmv_free(w);
        out.vectors.resize(static_cast<std::size_t>(m) * m);
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < m; ++k)
                out.vectors[static_cast<std::size_t>(i) * m + k] = gsl_matrix_get(evec, i, k);
        gsl_matrix_free(evec);
    } else {
        gsl_eigen_symm_workspace* w = gsl_eigen_symm_alloc(m);
        gsl_eigen_symm(&view.matrix, eval, w);
        gsl_eigen_symm_free(w);
    }
    for (int k = 0; k < m; ++k) out.values[static_cast<std::size_t>(k)] = gsl_vector_get(eval, k);
    gsl_vector_free(eval);
    return out;
}

// Which eigenvalues are kept: as for SKAT, those above 1e-5 of the mean of
// the non-negative ones (the rest is rounding noise of a singular matrix),
// and in any case only those above kEigenNoise times `scale`, the trace of
// the matrix decomposed (for Phi_R, of Phi, which it is formed from by a
// difference). The mean alone cannot tell
// noise when every eigenvalue is noise: Phi_R = Phi - Phi11'Phi / 1'Phi1 of
// a gene of rank one (one variant, or identical variants) is zero up to
// rounding, and a kept eigenvalue of 1e-17 with its huge non-centrality
// makes the conditional law of S'S unresolvable.
std::vector<bool> kept_eigenvalues(const std::vector<double>& values, double scale) {
    int nonneg = 0;
    double sum = 0;
    for (const double e : values) {
        if (e >= 0) {
            ++nonneg;
            sum += e;
        }
    }
    std::vector<bool> keep(values.size(), false);
    if (nonneg == 0) return keep;
    const double cut = std::max((sum / nonneg) / 100000, kEigenNoise * scale);
    for (std::size_t k = 0; k < values.size(); ++k) keep[k] = values[k] > cut;
    return keep;
}

// P(a < chi2_1 < b) for 0 <= a <= b, without cancellation at either end.
double chisq1_between(double a, double b) {
    const double ra = std::sqrt(a / 2), rb = std::sqrt(b / 2);
    return a >= 1 ? std::erfc(ra) - std::erfc(rb) : std::erf(rb) - std::erf(ra);
}

// The rejection threshold for S'S given eta0^2 = x, minus the fixed part
// d x: min over rho < 1 of intercept + slope x.
struct Lines {
    std::array<double, kRhos - 1> intercept{}, slope{};

    double at(double x) const {
        double best = intercept[0] + slope[0] * x;
        for (std::size_t i = 1; i < intercept.size(); ++i)
            best = std::min(best, intercept[i] + slope[i] * x);
        return best;
    }
};

}  // namespace

double chisq1Upper(double x) { return x <= 0 ? 1.0 : std::erfc(std::sqrt(x / 2)); }

std::optional<double> burdenPvalue(int m, const DVector& S, const DMatrix& Phi) {
    double sumS = 0, tau = 0, trace = 0;
    for (int i = 0; i < m; ++i) {
        sumS += S[i];
        trace += Phi[i][i];
        for (int j = 0; j < m; ++j) tau += Phi[i][j];
    }
    if (!(tau > 0) || !(tau > kBurdenVarianceFloor * trace)) return std::nullopt;
    return chisq1Upper(sumS * sumS / tau);
}

SkatoPvalue skatoPvalue(int m, const DVector& S, const DMatrix& Phi) {
    SkatoPvalue out;
    if (m < 1) {
        out.accurate = false;
        return out;
    }
    const auto mm = static_cast<std::size_t>(m);
    double sumS = 0, SS = 0, tau = 0;
    std::vector<double> phi1(mm, 0.0);
    for (int i = 0; i < m; ++i) {
        sumS += S[i];
        SS += S[i] * S[i];
        for (int j = 0; j < m; ++j) phi1[static_cast<std::size_t>(i)] += Phi[i][j];
    }
    for (const double v : phi1) tau += v;
    const double burden = sumS * sumS;

    // Each rho's statistic and mixture.
    std::array<double, kRhos> Q{};
    std::array<std::vector<double>, kRhos> lambda;
    for (std::size_t r = 0; r < kRhos; ++r) {
        const double rho = kSkatoRhos[r];
        Q[r] = (1 - rho) * SS + rho * burden;
        if (r == kBurden) {
            out.perRho[r] = burdenPvalue(m, S, Phi);
            continue;
        }
        // K^{1/2} Phi K^{1/2} with K^{1/2} = alpha I + beta 11'/m, the square
        // root of K = (1 - rho) I + rho 11'.
        const double alpha = std::sqrt(1 - rho);
        const double beta = std::sqrt(1 - rho + rho * m) - alpha;
        std::vector<double> a(mm * mm);
        for (std::size_t i = 0; i < mm; ++i)
            for (std::size_t j = 0; j < mm; ++j)
                a[i * mm + j] = alpha * alpha * Phi[static_cast<std::int64_t>(i)][static_cast<std::int64_t>(j)] +
                                alpha * beta / m * (phi1[i] + phi1[j]) + beta * beta / (1.0 * m * m) * tau;
        double traceA = 0;
        for (std::size_t i = 0; i < mm; ++i) traceA += a[i * mm + i];
        const Eigen e = symmetric_eigen(a, m, false);
        const std::vector<bool> keep = kept_eigenvalues(e.values, traceA);
        for (std::size_t k = 0; k < mm; ++k)
            if (keep[k]) lambda[r].push_back(e.values[k]);
        if (lambda[r].empty()) continue;
        const MixtureTail t = mixtureUpperTail(lambda[r], {}, Q[r]);
        out.accurate = out.accurate && t.accurate;
        out.perRho[r] = t.tail;
    }
    for (const auto& p : out.perRho)
        if (!p) return out;

    // T, and the smallest rho that attains it; p-values that differ only by
    // the rounding of their computation (one variant: the eight tests are
    // one) count as a tie.
    double T = *out.perRho.front();
    for (const auto& p : out.perRho) T = std::min(T, *p);
    std::size_t best = 0;
    while (*out.perRho[best] > T * (1 + kTieTolerance)) ++best;
    out.minimum = T;
    out.rho = kSkatoRhos[best];
    if (!(T > 0)) {
        // Below the smallest double: no p-value to report.
        out.accurate = false;
        return out;
    }
    if (T >= 1) {
        out.pvalue = 1.0;
        return out;
    }

    // The (1 - T) quantiles; the minimising test's is its own statistic.
    Lines lines;
    double x1 = 0;  // burden quantile on the chi2_1 scale
    if (best == kBurden) {
        x1 = burden / tau;
    } else {
        const double z = normalQuantile(T / 2);
        x1 = z * z;
    }

    // The law of S'S given eta0: eigenpairs of Phi_R, projections of a.
    std::vector<double> phiR(mm * mm);
    for (std::size_t i = 0; i < mm; ++i)
        for (std::size_t j = 0; j < mm; ++j)
            phiR[i * mm + j] = Phi[static_cast<std::int64_t>(i)][static_cast<std::int64_t>(j)] -
                               phi1[i] * phi1[j] / tau;
    double tracePhi = 0;
    for (int i = 0; i < m; ++i) tracePhi += Phi[i][i];
    const Eigen er = symmetric_eigen(phiR, m, true);
    const std::vector<bool> keepR = kept_eigenvalues(er.values, tracePhi);
    std::vector<double> lambdaR, nu;
    double d = 0;  // coefficient of the fixed part d x
    const double rootTau = std::sqrt(tau);
    for (std::size_t k = 0; k < mm; ++k) {
        double ck = 0;
        for (std::size_t i = 0; i < mm; ++i) ck += er.vectors[i * mm + k] * phi1[i] / rootTau;
        if (keepR[k]) {
            lambdaR.push_back(er.values[k]);
            nu.push_back(ck * ck / er.values[k]);
        } else {
            d += ck * ck;
        }
    }

    for (std::size_t r = 0; r < kBurden; ++r) {
        const double rho = kSkatoRhos[r];
        double q = Q[r];
        if (r != best) {
            const MixtureQuantile mq = mixtureUpperQuantile(lambda[r], T);
            out.accurate = out.accurate && mq.accurate;
            // The quantile cannot lie below the statistic, whose tail is >= T.
            q = std::max(mq.q, Q[r]);
        }
        lines.intercept[r] = q / (1 - rho);
        lines.slope[r] = -rho * tau / (1 - rho) - d;
    }

    // Pieces of [0, x1] on which the threshold is one line and keeps its
    // sign: the kinks of the lower envelope of the lines, walked from 0, and
    // the one point where the (concave) envelope falls through 0.
    std::vector<double> cuts = {0.0};
    {
        std::size_t active = 0;
        for (std::size_t i = 1; i < lines.slope.size(); ++i) {
            const double ai = lines.intercept[i], aa = lines.intercept[active];
            if (ai < aa || (ai == aa && lines.slope[i] < lines.slope[active])) active = i;
        }
        double x = 0;
        for (;;) {
            // The next line to take over: the first crossing to the right.
            double next = x1;
            std::size_t taker = active;
            for (std::size_t i = 0; i < lines.slope.size(); ++i) {
                if (!(lines.slope[i] < lines.slope[active])) continue;
                const double cross = (lines.intercept[i] - lines.intercept[active]) /
                                     (lines.slope[active] - lines.slope[i]);
                if (cross > x && cross < next) {
                    next = cross;
                    taker = i;
                }
            }
            // Where the active line reaches 0, if before that.
            if (lines.slope[active] < 0) {
                const double zero = -lines.intercept[active] / lines.slope[active];
                if (zero > x && zero < next) {
                    cuts.push_back(zero);
                    break;
                }
            }
            if (taker == active) break;
            cuts.push_back(next);
            x = next;
            active = taker;
        }
        if (cuts.back() < x1) cuts.push_back(x1);
    }

    std::vector<double> delta(lambdaR.size());
    auto conditional_tail = [&](double x) {
        const double threshold = lines.at(x);
        if (threshold <= 0) return 1.0;
        if (lambdaR.empty()) return 0.0;
        for (std::size_t k = 0; k < nu.size(); ++k) delta[k] = nu[k] * x;
        const MixtureTail t = mixtureUpperTail(lambdaR, delta, threshold, kConditionalTailTol);
        out.accurate = out.accurate && t.accurate;
        return t.tail;
    };
    constexpr double kInvRoot2Pi = 0.39894228040143267794;
    const double pieceTol = kIntegralTol * T / static_cast<double>(cuts.size());
    double integral = 0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double xa = cuts[k], xb = cuts[k + 1];
        if (lines.at(0.5 * (xa + xb)) <= 0) {
            integral += chisq1_between(xa, xb);
            continue;
        }
        if (lambdaR.empty()) continue;
        // In u = sqrt(x) the chi2_1 density is 2 phi(u): no singularity at 0.
        auto integrand = [&](double u) {
            return conditional_tail(u * u) * 2 * kInvRoot2Pi * std::exp(-0.5 * u * u);
        };
        const QuadratureResult piece = adaptiveIntegral(
            integrand, {std::sqrt(xa), std::sqrt(xb), pieceTol, kIntegralTol, kIntegralIntervals});
        out.accurate = out.accurate && piece.converged;
        integral += piece.value;
    }

    double p = T + integral;
    const double hi = std::min(1.0, 8 * T);
    if (p > hi * (1 + kBoundSlack) || !(p >= T)) out.accurate = false;
    out.pvalue = std::clamp(std::isfinite(p) ? p : hi, T, hi);
    return out;
}
