// Tail of a positive chi-square mixture by saddlepoint contour inversion.
#include "pvalue/mixture_tail.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "pvalue/normal.h"
#include "pvalue/quadrature.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;
// Cosine of the angle of the ray from the saddle, at most (3 pi / 8).
const double kRayCosine = std::cos(3 * kPi / 8);

using Complex = std::complex<double>;

struct Mixture {
    std::span<const double> lambda;
    std::span<const double> delta;  // empty: central
    double c;

    double noncentrality(std::size_t k) const { return delta.empty() ? 0.0 : delta[k]; }
};

// log of the integrand M(t) exp(-t c) / t at a complex t on the contour
// (Im t >= 0, Re t > 0), as -1/2 log(t^2 prod_k (1 - 2 lambda_k t)) plus the
// non-central and exponential terms. The logarithm of the product is taken
// once, the product kept in range by powers of 2. Its argument starts in
// [0, pi) with t^2, and every factor 1 - 2 lambda_k t has its argument in
// [-pi, 0], so the product turns clockwise by less than pi per factor: each
// passage through the negative real axis (the imaginary part turning from
// <= 0 to > 0) is one turn to take off the principal argument.
Complex log_integrand(const Mixture& m, Complex t) {
    double re = t.real() * t.real() - t.imag() * t.imag(), im = 2 * t.real() * t.imag();
    int binaryExponent = 0, turns = 0;
    Complex noncentral = 0;
    for (std::size_t k = 0; k < m.lambda.size(); ++k) {
        const double l = m.lambda[k];
        const double wr = 1 - 2 * l * t.real(), wi = -2 * l * t.imag();
        const double nr = re * wr - im * wi, ni = re * wi + im * wr;
        if (im <= 0 && ni > 0) ++turns;
        re = nr;
        im = ni;
        if ((k & 7) == 7) {
            int e = 0;
            std::frexp(std::max(std::fabs(re), std::fabs(im)), &e);
            re = std::ldexp(re, -e);
            im = std::ldexp(im, -e);
            binaryExponent += e;
        }
        const double d = m.noncentrality(k);
        if (d != 0) noncentral += d * l * t / Complex(wr, wi);
    }
    const double logModulus = 0.5 * std::log(re * re + im * im) + binaryExponent * kLn2;
    const double argument = std::atan2(im, re) - 2 * kPi * turns;
    return Complex(-0.5 * logModulus, -0.5 * argument) + noncentral - t * m.c;
}

// The same on the real axis, with its first two derivatives.
struct RealLog {
    double value, first, second;
};
RealLog real_log_integrand(const Mixture& m, double s) {
    RealLog out{-s * m.c - std::log(s), -m.c - 1 / s, 1 / (s * s)};
    for (std::size_t k = 0; k < m.lambda.size(); ++k) {
        const double l = m.lambda[k];
        const double d = m.noncentrality(k);
        const double g = 1 - 2 * l * s;
        out.value += -0.5 * std::log(g) + d * l * s / g;
        out.first += l / g + d * l / (g * g);
        out.second += 2 * l * l / (g * g) + 4 * d * l * l / (g * g * g);
    }
    return out;
}

// The minimum of the real log-integrand on (0, 1 / (2 max lambda)): it runs
// to +infinity at both ends and is convex, so Newton's method inside a
// shrinking bracket finds it.
double saddlepoint(const Mixture& m, double lmax) {
    double lo = 0, hi = 1 / (2 * lmax);
    double s = 0.5 * hi;
    for (int iter = 0; iter < 200; ++iter) {
        const RealLog f = real_log_integrand(m, s);
        if (f.first < 0) lo = s;
        else hi = s;
        double next = s - f.first / f.second;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (std::fabs(next - s) <= 1e-15 * s || hi - lo <= 1e-15 * hi) return next;
        s = next;
    }
    return s;
}

struct TailDetail {
    MixtureTail tail;
    double saddle = 0;  // minus the slope of log P(Q > c) in c, near enough
};

TailDetail tail_detail(std::span<const double> lambda, std::span<const double> delta, double c,
                       double relTol) {
    TailDetail out;
    if (lambda.empty() || c <= 0) {
        const bool certain = c < 0 || !lambda.empty();
        out.tail = {certain ? 1.0 : 0.0,
                    certain ? 0.0 : -std::numeric_limits<double>::infinity(), true};
        return out;
    }
    const double lmax = *std::max_element(lambda.begin(), lambda.end());
    const Mixture m{lambda, delta, c};
    const double s = saddlepoint(m, lmax);
    out.saddle = s;
    const RealLog at = real_log_integrand(m, s);
    // The ray's angle phi: any angle above pi / 4 descends from the saddle
    // for the central terms, whose factors |1 - 2 lambda_k t| only grow
    // along it. A non-central term's exp(delta_k (1 / (1 - 2 lambda_k t) - 1) / 2)
    // first grows along the ray, by at most a factor
    // exp(delta_k / (2 g_k) cos^2(phi) / 3), g_k = 1 - 2 lambda_k s; the angle
    // is steepened towards pi / 2 until that growth is at most e, so that no
    // cancellation costs digits.
    double strength = 0;  // sum_k delta_k / (2 g_k)
    for (std::size_t k = 0; k < lambda.size(); ++k)
        strength += m.noncentrality(k) / (2 * (1 - 2 * lambda[k] * s));
    const double cosPhi = strength > 0 ? std::min(kRayCosine, std::sqrt(3 / strength)) : kRayCosine;
    const double sinPhi = std::sqrt(1 - cosPhi * cosPhi);
    const Complex direction(cosPhi, sinPhi);
    // The ray in the variable w, u = h (e^w - 1): linear within the width h
    // of the Gaussian bump at the saddle, logarithmic beyond, so that the
    // scales further out (where the factors 1 - 2 lambda_k t and exp(-t c)
    // take over) get equal room. Along the ray |1 - 2 lambda_k t| stays above
    // sin(phi) times its value at the saddle, so past u_max, where
    // exp(-u c cos phi) has fallen by e^-60 beyond the growth bound
    // e sin(phi)^(-r/2), the integrand is nil.
    const double h = 1 / std::sqrt(at.second);
    const double growth = 1 - 0.5 * static_cast<double>(lambda.size()) * std::log(sinPhi);
    const double uMax = (60 + growth) / (c * cosPhi);
    const double wMax = std::log1p(uMax / h);
    const Complex t0(s, 0.0);
    auto integrand = [&](double w) {
        const double grow = std::exp(w);
        const Complex t = t0 + h * (grow - 1) * direction;
        const Complex value = direction * std::exp(log_integrand(m, t) - at.value);
        return value.imag() * h * grow;
    };
    const QuadratureResult integral =
        adaptiveIntegral(integrand, {0.0, wMax, 1e-3 * relTol * h, relTol, kMixtureTailIntervals});
    if (!(integral.value > 0) || !std::isfinite(integral.value)) {
        out.tail = {0.0, -std::numeric_limits<double>::infinity(), false};
        return out;
    }
    double logTail = at.value + std::log(integral.value / kPi);
    bool accurate = integral.converged;
    if (logTail > 0) {
        accurate = accurate && logTail < 1e-6;
        logTail = 0;
    }
    out.tail = {std::exp(logTail), logTail, accurate};
    return out;
}

}  // namespace

MixtureTail mixtureUpperTail(std::span<const double> lambda, std::span<const double> delta,
                             double c, double relTol) {
    return tail_detail(lambda, delta, c, relTol).tail;
}

MixtureQuantile mixtureUpperQuantile(std::span<const double> lambda, double p) {
    MixtureQuantile out;
    if (lambda.empty() || !(p > 0) || !(p < 1)) {
        out.accurate = p >= 1 && !lambda.empty();
        out.q = 0;
        return out;
    }
    const double target = std::log(p);
    double mean = 0, var = 0;
    for (const double l : lambda) {
        mean += l;
        var += 2 * l * l;
    }
    // Start from the normal approximation, kept positive. F(q) = log P(Q > q)
    // - log p falls with q; secant steps (the first one with the slope
    // -saddle), kept inside the bracket [lo, hi] once F has changed sign there,
    // bisection where a step would leave it.
    double q = std::max(mean - std::sqrt(var) * normalQuantile(p), 0.05 * mean);
    double lo = 0, hi = std::numeric_limits<double>::infinity();
    double qPrev = 0, fPrev = 0;
    bool havePrev = false;
    for (int iter = 0; iter < 100; ++iter) {
        const TailDetail d = tail_detail(lambda, {}, q, 1e-10);
        out.accurate = out.accurate && d.tail.accurate;
        const double f = d.tail.logTail - target;
        if (!std::isfinite(f)) {
            // No tail found here: step back towards the bulk.
            out.accurate = false;
            hi = q;
            q = 0.5 * (lo + hi);
            havePrev = false;
            continue;
        }
        if (std::fabs(f) < 1e-10) {
            out.q = q;
            return out;
        }
        if (f > 0) lo = q;
        else hi = q;
        if (std::isfinite(hi) && hi - lo <= 1e-14 * hi) {
            out.q = 0.5 * (lo + hi);
            return out;
        }
        double next = havePrev && f != fPrev && std::isfinite(fPrev)
                          ? q - f * (q - qPrev) / (f - fPrev)
                          : q + f / d.saddle;
        if (std::isfinite(hi)) {
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        } else if (!(next > lo)) {
            next = lo + 2 * (q - lo) + mean;
        }
        qPrev = q;
        fPrev = f;
        havePrev = true;
        q = next;
    }
    out.accurate = false;
    out.q = q;
    return out;
}
