// Independent computations of the SKAT-O p-value for the tests and the
// accuracy bench. They share with src/pvalue/skato.cpp only GSL and the
// per-rho mixture tails and quantiles (pvalue/mixture_tail.h, tested on their
// own against exact chi-square laws); the rest is done another way:
//
// - Setup: the eight per-rho mixtures from Phi = L L' (L from the eigen-
//   decomposition of Phi) as the eigenvalues of L'K L, T, and the (1 - T)
//   quantiles.
// - montecarlo: S = L Z, Z = R Theta with Theta uniform on the sphere and R^2 ~
//   chi2_r independent of it. Every Q_rho is R^2 g_rho(Theta), so given the
//   direction, "some Q_rho >= q_rho" is R^2 >= min_rho q_rho / g_rho(Theta),
//   whose probability is an exact chi-square tail: averaging it over seeded
//   directions gives the p-value with a small standard error.
// - circle: for rank 2 the same average is a one-dimensional integral over
//   the angle, computed by adaptive quadrature.
// - moment_matched: the approximation of Lee, Wu and Lin (2012) with the
//   exact quantiles: the part of S'S beyond eta0 taken as independent of eta0
//   and matched to a scaled chi-square by its mean, variance and kurtosis.
#pragma once

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "pvalue/mixture_tail.h"

namespace skato_reference {

using Matrix = std::vector<std::vector<double>>;
constexpr std::array<double, 8> kRhos = {0.0, 0.01, 0.04, 0.09, 0.16, 0.25, 0.5, 1.0};

struct EigenPairs {
    std::vector<double> values;
    Matrix vectors;  // vectors[k] is the k-th eigenvector
};

inline EigenPairs eigen(const Matrix& a) {
    const std::size_t m = a.size();
    gsl_matrix* g = gsl_matrix_alloc(m, m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) gsl_matrix_set(g, i, j, a[i][j]);
    gsl_vector* eval = gsl_vector_alloc(m);
    gsl_matrix* evec = gsl_matrix_alloc(m, m);
    gsl_eigen_symmv_workspace* w = gsl_eigen_symmv_alloc(m);
    gsl_eigen_symmv(g, eval, evec, w);
    EigenPairs out;
    for (std::size_t k = 0; k < m; ++k) {
        out.values.push_back(gsl_vector_get(eval, k));
        std::vector<double> v(m);
        for (std::size_t i = 0; i < m; ++i) v[i] = gsl_matrix_get(evec, i, k);
        out.vectors.push_back(v);
    }
    gsl_eigen_symmv_free(w);
    gsl_matrix_free(evec);
    gsl_vector_free(eval);
    gsl_matrix_free(g);
    return out;
}

// Eigenvalues above 1e-5 of the mean of the non-negative ones.
inline std::vector<double> kept(const std::vector<double>& values) {
    double sum = 0;
    int n = 0;
    for (const double v : values)
        if (v >= 0) {
            sum += v;
            ++n;
        }
    std::vector<double> out;
    for (const double v : values)
        if (n > 0 && v > sum / n / 1e5) out.push_back(v);
    return out;
}

inline double mixture_tail(const std::vector<double>& lambda, double q) {
    if (lambda.size() == 1) return gsl_cdf_chisq_Q(q / lambda[0], 1);
    return mixtureUpperTail(lambda, {}, q).tail;
}

inline double mixture_quantile(const std::vector<double>& lambda, double p) {
    if (lambda.size() == 1) return lambda[0] * gsl_cdf_chisq_Qinv(p, 1);
    return mixtureUpperQuantile(lambda, p).q;
}

struct Setup {
    Matrix L;                          // m x r, Phi = L L'
    std::array<std::vector<double>, 8> lambda;
    std::array<double, 8> Q{}, p{}, q{};
    double T = 1;
    int best = 0;
};

inline Setup setup(const std::vector<double>& S, const Matrix& Phi) {
    Setup s;
    const std::size_t m = S.size();
    const EigenPairs e = eigen(Phi);
    const std::vector<double> keep = kept(e.values);
    const double smallest = keep.empty() ? 0 : *std::min_element(keep.begin(), keep.end());
    s.L.assign(m, {});
    for (std::size_t k = 0; k < m; ++k) {
        if (keep.empty() || e.values[k] < smallest) continue;
        for (std::size_t i = 0; i < m; ++i) s.L[i].push_back(e.vectors[k][i] * std::sqrt(e.values[k]));
    }
    const std::size_t r = s.L[0].size();
    std::vector<double> onesL(r, 0.0);  // L'1
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < r; ++k) onesL[k] += s.L[i][k];
    double SS = 0, sumS = 0;
    for (const double x : S) {
        SS += x * x;
        sumS += x;
    }
    for (std::size_t t = 0; t < kRhos.size(); ++t) {
        const double rho = kRhos[t];
        Matrix A(r, std::vector<double>(r, 0.0));  // L'K L
        for (std::size_t a = 0; a < r; ++a)
            for (std::size_t b = 0; b < r; ++b) {
                double ltl = 0;
                for (std::size_t i = 0; i < m; ++i) ltl += s.L[i][a] * s.L[i][b];
                A[a][b] = (1 - rho) * ltl + rho * onesL[a] * onesL[b];
            }
        s.lambda[t] = kept(eigen(A).values);
        s.Q[t] = (1 - rho) * SS + rho * sumS * sumS;
        s.p[t] = mixture_tail(s.lambda[t], s.Q[t]);
        if (s.p[t] < s.T) {
            s.T = s.p[t];
            s.best = static_cast<int>(t);
        }
    }
    for (std::size_t t = 0; t < kRhos.size(); ++t)
        s.q[t] = static_cast<int>(t) == s.best ? s.Q[t] : mixture_quantile(s.lambda[t], s.T);
    return s;
}

// min over rho of q_rho / g_rho(z) for a direction z (length r).
inline double radius_threshold(const Setup& s, const std::vector<double>& z) {
    const std::size_t m = s.L.size();
    double ss = 0, sum = 0;
    for (std::size_t i = 0; i < m; ++i) {
        double si = 0;
        for (std::size_t k = 0; k < z.size(); ++k) si += s.L[i][k] * z[k];
        ss += si * si;
        sum += si;
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t < kRhos.size(); ++t) {
        const double g = (1 - kRhos[t]) * ss + kRhos[t] * sum * sum;
        if (g > 0) best = std::min(best, s.q[t] / g);
    }
    return best;
}

struct Estimate {
    double value = 0, standardError = 0;
};

inline Estimate montecarlo(const Setup& s, int draws, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    const std::size_t r = s.L[0].size();
    double sum = 0, sum2 = 0;
    std::vector<double> z(r);
    for (int d = 0; d < draws; ++d) {
        double norm = 0;
        for (double& x : z) {
            x = normal(rng);
            norm += x * x;
        }
        for (double& x : z) x /= std::sqrt(norm);
        const double v = gsl_cdf_chisq_Q(radius_threshold(s, z), static_cast<double>(r));
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / draws;
    return {mean, std::sqrt(std::max(0.0, sum2 / draws - mean * mean) / draws)};
}

namespace detail {
inline double call(double x, void* f) { return (*static_cast<std::function<double(double)>*>(f))(x); }
inline double integrate(std::function<double(double)> f, double a, double b, double relTol) {
    gsl_set_error_handler_off();
    gsl_function g{call, &f};
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(10000);
    double value = 0, error = 0;
    gsl_integration_qag(&g, a, b, 0, relTol, 10000, GSL_INTEG_GAUSS21, w, &value, &error);
    gsl_integration_workspace_free(w);
    return value;
}
}  // namespace detail

// Rank 2 only: (1 / 2 pi) int exp(-threshold(theta) / 2) dtheta.
inline double circle(const Setup& s) {
    auto f = [&](double theta) {
        return std::exp(-0.5 * radius_threshold(s, {std::cos(theta), std::sin(theta)}));
    };
    return detail::integrate(f, 0, 2 * M_PI, 1e-12) / (2 * M_PI);
}

inline double moment_matched(const std::vector<double>& S, const Matrix& Phi) {
    const Setup s = setup(S, Phi);
    const std::size_t m = S.size();
    std::vector<double> phi1(m, 0.0);
    double tau = 0;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) phi1[i] += Phi[i][j];
    for (const double v : phi1) tau += v;
    Matrix R(m, std::vector<double>(m));
    double aa = 0, aRa = 0;
    for (std::size_t i = 0; i < m; ++i) {
        aa += phi1[i] * phi1[i] / tau;
        for (std::size_t j = 0; j < m; ++j) R[i][j] = Phi[i][j] - phi1[i] * phi1[j] / tau;
    }
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) aRa += phi1[i] * R[i][j] * phi1[j] / tau;
    const std::vector<double> lambda = kept(eigen(R).values);
    double mean = 0, s2 = 0, s4 = 0;
    for (const double l : lambda) {
        mean += l;
        s2 += l * l;
        s4 += l * l * l * l;
    }
    const double sd = std::sqrt(2 * s2 + 4 * aRa);
    const double df = s2 * s2 / s4;
    const double x1 = s.q[7] / tau;
    auto threshold = [&](double x) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t t = 0; t + 1 < kRhos.size(); ++t) {
            const double rho = kRhos[t];
            best = std::min(best, (s.q[t] - (rho * tau + (1 - rho) * aa) * x) / (1 - rho));
        }
        return best;
    };
    auto f = [&](double u) {
        const double x = u * u;
        const double z = (threshold(x) - mean) / sd * std::sqrt(2 * df) + df;
        return (z <= 0 ? 1.0 : gsl_cdf_chisq_Q(z, df)) * 2 * std::exp(-0.5 * x) / std::sqrt(2 * M_PI);
    };
    return s.T + detail::integrate(f, 0, std::sqrt(x1), 1e-10);
}

}  // namespace skato_reference
