// One-dimensional globally adaptive quadrature: the 15-point Gauss-Kronrod
// rule on each interval (Piessens et al., QUADPACK, 1983; GSL's qk15) with
// its error estimate; the interval of largest error is bisected until the
// summed error is within max(absTol, relTol * |value|) or the interval limit
// is reached. The work is bounded: at most 15 * (2 * maxIntervals - 1)
// integrand evaluations.
#pragma once

#include <functional>

struct QuadratureResult {
    double value = 0;
    double error = 0;       // estimated absolute error
    bool converged = false; // the tolerance was met within the interval limit
    int evaluations = 0;
};

struct QuadratureRequest {
    double a = 0, b = 0;    // finite limits
    double absTol = 0;
    double relTol = 1e-10;
    int maxIntervals = 200;
};

QuadratureResult adaptiveIntegral(const std::function<double(double)>& f,
                                  const QuadratureRequest& request);
