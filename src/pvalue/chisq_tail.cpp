// Small upper tails of chi-square mixtures: Lugannani and Rice (1980) for a
// first estimate, Davies (1980) for the value.
#include "pvalue/chisq_tail.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int kDaviesLimit = 1000000000;
constexpr double kRelativeAccuracy = 1e-3;

double upper_normal(double w) { return 0.5 * std::erfc(w / std::sqrt(2.0)); }

// Davies' P(Q > q) through the negated form, absolute accuracy acc.
std::optional<double> negated_davies(std::span<const double> lambda, double q, double acc,
                                     DaviesFault& fault) {
    const std::size_t r = lambda.size();
    std::vector<double> neg(r), nc(r, 0.0);
    std::vector<int> df(r, 1);
    for (std::size_t j = 0; j < r; ++j) neg[j] = -lambda[j];
    const DaviesResult davies = qfc({neg, nc, df, 0.0}, -q, {kDaviesLimit, acc});
    fault = davies.fault;
    return davies.cdf;
}

}  // namespace

double chisq_mix_saddlepoint_tail(std::span<const double> lambda, double q) {
    double lmax = 0, mean = 0;
    for (const double l : lambda) {
        lmax = std::max(lmax, l);
        mean += l;
    }
    if (lambda.empty() || lmax <= 0 || !(q > mean)) return 0.0;
    // K'(t) = sum l / (1 - 2 l t) = q on (0, 1 / (2 lmax)), by bisection.
    double lo = 0, hi = 1 / (2 * lmax);
    for (int iter = 0; iter < 200; ++iter) {
        const double t = (lo + hi) / 2;
        if (t <= lo || t >= hi) break;
        double k1 = 0;
        for (const double l : lambda) k1 += l / (1 - 2 * l * t);
        if (k1 < q) lo = t;
        else hi = t;
    }
    const double t = lo;
    double k0 = 0, k2 = 0;
    for (const double l : lambda) {
        const double s = 1 - 2 * l * t;
        k0 -= 0.5 * std::log(s);
        k2 += 2 * l * l / (s * s);
    }
    const double w2 = 2 * (t * q - k0);
    if (!(w2 > 0) || !(t > 0)) return 0.0;
    const double w = std::sqrt(w2);
    const double v = t * std::sqrt(k2);
    const double density = std::exp(-w2 / 2) / std::sqrt(2 * 3.14159265358979323846);
    const double tail = upper_normal(w) + density * (1 / v - 1 / w);
    return tail > 0 ? tail : 0.0;
}

namespace {

std::optional<double> upper_tail(std::span<const double> lambda, double q, DaviesFault& fault) {
    fault = DaviesFault::None;
    if (lambda.size() == 1) return std::erfc(std::sqrt(q / (2 * lambda[0])));
    double mean = 0;
    for (const double l : lambda) mean += l;
    if (!(q > mean)) {
        // Not a small tail: an absolute accuracy well below the tail suffices.
        return negated_davies(lambda, q, 1e-9, fault);
    }
    const double estimate = chisq_mix_saddlepoint_tail(lambda, q);
    if (!(estimate > 0)) {
        fault = DaviesFault::InvalidParameters;
        return std::nullopt;
    }
    const std::optional<double> first =
        negated_davies(lambda, q, kRelativeAccuracy * estimate, fault);
    if (!first) return estimate;
    double tail = *first;
    if (tail > 0 && (tail < estimate / 2 || tail > 2 * estimate)) {
        DaviesFault refault = DaviesFault::None;
        const std::optional<double> refined =
            negated_davies(lambda, q, kRelativeAccuracy * tail, refault);
        if (refined) {
            tail = *refined;
            fault = refault;
        }
    }
    // Past about 1e-13 the inversion sum no longer resolves the tail: the
    // saddlepoint value (a few per cent) is then the better answer.
    if (!(tail > 0) || tail < estimate / 4 || tail > 4 * estimate) {
        if (fault == DaviesFault::None) fault = DaviesFault::RoundOff;
        return estimate;
    }
    return tail;
}

}  // namespace

ChisqMixTail chisq_mix_upper_tail(std::span<const double> lambda, double q) {
    ChisqMixTail out;
    out.tail = upper_tail(lambda, q, out.fault);
    return out;
}
