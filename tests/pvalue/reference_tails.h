// Independent reference values for the p-value tests.
//
// chisq_mix_tail_reference: P(sum_j lambda_j chi2_{n_j}(delta_j) + sigma Z > q)
// by inverting the moment generating function along the vertical line
// through the saddlepoint (Re z = s, 0 < s < 1 / (2 max lambda)):
//   P(Q > q) = (1/pi) int_0^inf Re[ M(s + iu) exp(-(s + iu) q) / (s + iu) ] du,
// integrated by GSL's QAGIU. On that line the integrand has no cancellation,
// so small tails come out with a relative error near 1e-10.
//
// max_abs_normal_tail_equicorrelated: P(max_i |Z_i| > t) for k standard
// normals with common correlation rho >= 0, from the one-dimensional
// representation Z_i = sqrt(rho) W + sqrt(1 - rho) E_i.
//
// max_abs_normal_tail_factor: the same for one-factor correlations
// R_ij = a_i a_j (|a_i| < 1, signs mixed allowed), Z_i = a_i W + ...
//
// max_abs_normal_tail_markov: the same for a Gaussian Markov chain
// Z_{i+1} = r_i Z_i + sqrt(1 - r_i^2) E_i, i.e. R_ij = r_i ... r_{j-1}. Nested
// variable-threshold burden scores have this law (r_i = sqrt(n_i / n_{i+1})
// for the sizes n_i of nested sets of equal-variance terms). Computed as the
// sum over i of the probability that the first exceedance is at i, by
// propagating the not-yet-exceeded density on a composite Gauss-Legendre
// grid over [-t, t].
#pragma once

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace reference {

struct ChisqMix {
    std::vector<double> lambda;
    std::vector<double> df;     // default 1
    std::vector<double> delta;  // default 0
    double sigma = 0;
};

namespace detail {

struct ContourArgs {
    const ChisqMix* mix;
    double q;
    double s;
};

inline double contour_integrand(double u, void* p) {
    const ContourArgs& a = *static_cast<const ContourArgs*>(p);
    const std::complex<double> z(a.s, u);
    std::complex<double> lg = -z * a.q - std::log(z) + 0.5 * a.mix->sigma * a.mix->sigma * z * z;
    for (std::size_t j = 0; j < a.mix->lambda.size(); ++j) {
        const double l = a.mix->lambda[j];
        const double n = a.mix->df.empty() ? 1.0 : a.mix->df[j];
        const double d = a.mix->delta.empty() ? 0.0 : a.mix->delta[j];
        const std::complex<double> one_minus = 1.0 - 2.0 * l * z;
        lg += -0.5 * n * std::log(one_minus) + l * d * z / one_minus;
    }
    return std::exp(lg).real();
}

inline double cumulant_derivative(const ChisqMix& m, double t) {
    double k1 = m.sigma * m.sigma * t;
    for (std::size_t j = 0; j < m.lambda.size(); ++j) {
        const double l = m.lambda[j];
        const double n = m.df.empty() ? 1.0 : m.df[j];
        const double d = m.delta.empty() ? 0.0 : m.delta[j];
        const double s = 1 - 2 * l * t;
        k1 += l * n / s + l * d / (s * s);
    }
    return k1;
}

}  // namespace detail

inline double contour(const ChisqMix& mix, double q, double s) {
    detail::ContourArgs args{&mix, q, s};
    gsl_function f{detail::contour_integrand, &args};
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(20000);
    double result = 0, abserr = 0;
    gsl_integration_qagiu(&f, 0, 0, 1e-11, 20000, w, &result, &abserr);
    gsl_integration_workspace_free(w);
    return result / M_PI;
}

// Upper tail P(Q > q). Accurate to about 1e-10 relative for small tails;
// near the bulk (tails above 1e-3) only to about 1e-7 absolute.
inline double chisq_mix_tail_reference(const ChisqMix& mix, double q) {
    gsl_set_error_handler_off();
    double lmax = 0;
    for (const double l : mix.lambda) lmax = std::max(lmax, l);
    // The line must stay left of the first singularity 1 / (2 lmax).
    const double hi_limit = lmax > 0 ? 1 / (2 * lmax) : 1e6;
    if (detail::cumulant_derivative(mix, 1e-12 * hi_limit) < q) {
        double lo = 0, hi = hi_limit;
        for (int i = 0; i < 300; ++i) {
            const double t = (lo + hi) / 2;
            if (detail::cumulant_derivative(mix, t) < q) lo = t;
            else hi = t;
        }
        return contour(mix, q, lo);
    }
    return contour(mix, q, 0.25 * hi_limit);
}

namespace detail {
struct EquiArgs {
    int k;
    double rho;
    double t;
};
inline double upper_normal(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }
inline double equi_integrand(double w, void* p) {
    const EquiArgs& a = *static_cast<const EquiArgs*>(p);
    const double sr = std::sqrt(a.rho), s1 = std::sqrt(1 - a.rho);
    // P(|Z_i| > t | W = w), then 1 - (1 - that)^k without cancellation.
    const double out = upper_normal((a.t - sr * w) / s1) + upper_normal((a.t + sr * w) / s1);
    const double none = -std::expm1(a.k * std::log1p(-std::min(out, 1.0)));
    return std::exp(-w * w / 2) / std::sqrt(2 * M_PI) * none;
}
}  // namespace detail

inline double max_abs_normal_tail_equicorrelated(int k, double rho, double t) {
    gsl_set_error_handler_off();
    detail::EquiArgs args{k, rho, t};
    gsl_function f{detail::equi_integrand, &args};
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(5000);
    double result = 0, abserr = 0;
    gsl_integration_qagi(&f, 0, 1e-12, 5000, w, &result, &abserr);
    gsl_integration_workspace_free(w);
    return result;
}

namespace detail {
struct FactorArgs {
    const std::vector<double>* a;
    double t;
};
inline double factor_integrand(double w, void* p) {
    const FactorArgs& f = *static_cast<const FactorArgs*>(p);
    double log_inside = 0;
    for (const double a : *f.a) {
        const double s = std::sqrt(1 - a * a);
        const double out = upper_normal((f.t - a * w) / s) + upper_normal((f.t + a * w) / s);
        log_inside += std::log1p(-std::min(out, 1.0));
    }
    return std::exp(-w * w / 2) / std::sqrt(2 * M_PI) * -std::expm1(log_inside);
}
}  // namespace detail

inline double max_abs_normal_tail_factor(const std::vector<double>& a, double t) {
    gsl_set_error_handler_off();
    detail::FactorArgs args{&a, t};
    gsl_function f{detail::factor_integrand, &args};
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(5000);
    double result = 0, abserr = 0;
    gsl_integration_qagi(&f, 0, 1e-12, 5000, w, &result, &abserr);
    gsl_integration_workspace_free(w);
    return result;
}

inline double max_abs_normal_tail_markov(const std::vector<double>& r, double t) {
    // Composite 10-point Gauss-Legendre grid, panels of width <= 0.1 (the
    // transition kernel's width sqrt(1 - r^2) is 0.22 at r = 0.975).
    const int panels = std::max(4, static_cast<int>(std::ceil(2 * t / 0.1)));
    gsl_integration_glfixed_table* gl = gsl_integration_glfixed_table_alloc(10);
    std::vector<double> z, wt;
    const double h = 2 * t / panels;
    for (int p = 0; p < panels; ++p) {
        for (int i = 0; i < 10; ++i) {
            double xi = 0, wi = 0;
            gsl_integration_glfixed_point(-t + p * h, -t + (p + 1) * h, i, &xi, &wi, gl);
            z.push_back(xi);
            wt.push_back(wi);
        }
    }
    gsl_integration_glfixed_table_free(gl);
    const std::size_t n = z.size();
    const double inv_root_2pi = 1 / std::sqrt(2 * M_PI);
    std::vector<double> f(n), next(n);
    for (std::size_t i = 0; i < n; ++i) f[i] = std::exp(-z[i] * z[i] / 2) * inv_root_2pi;
    double tail = 2 * detail::upper_normal(t);
    for (const double rho : r) {
        const double s = std::sqrt(1 - rho * rho);
        for (std::size_t j = 0; j < n; ++j) {
            const double out = detail::upper_normal((t - rho * z[j]) / s) +
                               detail::upper_normal((t + rho * z[j]) / s);
            tail += wt[j] * f[j] * out;
        }
        for (std::size_t i = 0; i < n; ++i) {
            double acc = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const double u = (z[i] - rho * z[j]) / s;
                acc += wt[j] * f[j] * std::exp(-u * u / 2);
            }
            next[i] = acc * inv_root_2pi / s;
        }
        f.swap(next);
    }
    return tail;
}

// Box probability P(|Z_i| <= t for all i) for the same law.
inline double box_equicorrelated(int k, double rho, double t) {
    return 1 - max_abs_normal_tail_equicorrelated(k, rho, t);
}

// P(sum_j l_j chi2_2 > q) for distinct l_j: pairs of equal coefficients make
// chi-square(2) terms, whose mixture has the closed-form tail
// sum_j prod_{k != j} l_j / (l_j - l_k) exp(-q / (2 l_j)).
inline double paired_chisq_tail(const std::vector<double>& distinct, double q) {
    double p = 0;
    for (std::size_t j = 0; j < distinct.size(); ++j) {
        double w = 1;
        for (std::size_t k = 0; k < distinct.size(); ++k)
            if (k != j) w *= distinct[j] / (distinct[j] - distinct[k]);
        p += w * std::exp(-q / (2 * distinct[j]));
    }
    return p;
}

}  // namespace reference
