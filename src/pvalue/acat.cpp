// Cauchy combination of p-values.
#include "pvalue/acat.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTinyP = 1e-15;
constexpr double kHugeT = 1e15;

// tan((0.5 - p) pi), the standard Cauchy quantile at 1 - p.
double cauchy_upper_quantile(double p) {
    if (p < kTinyP) return 1 / (p * kPi);
    if (p < 0.5) return 1 / std::tan(p * kPi);
    return std::tan((0.5 - p) * kPi);
}

// P(C > T) for a standard Cauchy C.
double cauchy_upper_tail(double T) {
    if (T > kHugeT) return 1 / (T * kPi);
    if (T > 0) return std::atan(1 / T) / kPi;
    return 0.5 - std::atan(T) / kPi;
}

}  // namespace

std::optional<AcatPvalue> acatPvalue(std::span<const double> pvalues, std::span<const double> weights) {
    if (pvalues.empty() || pvalues.size() != weights.size()) return std::nullopt;
    double weightSum = 0;
    bool allOne = true;
    for (std::size_t i = 0; i < pvalues.size(); ++i) {
        if (!(pvalues[i] > 0 && pvalues[i] <= 1) || !(weights[i] > 0)) return std::nullopt;
        if (pvalues[i] < 1) {
            allOne = false;
            weightSum += weights[i];
        }
    }
    AcatPvalue out;
    if (allOne) {
        // Every test saw nothing: the combination is the Cauchy quantile at 0.
        out.statistic = cauchy_upper_quantile(1.0);
        out.pvalue = 1;
        return out;
    }
    double T = 0;
    for (std::size_t i = 0; i < pvalues.size(); ++i)
        if (pvalues[i] < 1) T += weights[i] / weightSum * cauchy_upper_quantile(pvalues[i]);
    out.statistic = T;
    out.pvalue = cauchy_upper_tail(T);
    return out;
}
