// Adaptive Gauss-Kronrod quadrature over a finite interval.
#include "pvalue/quadrature.h"

#include <gsl/gsl_integration.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One subinterval [a, b] with its qk15 value and error estimate; `pieces` holds these as a
// max-heap on `error`.
struct Piece {
    double a, b, value, error;
};

// GSL calls back through a void* parameter, so this casts it back to the std::function and
// evaluates it at x.
double trampoline(double x, void* params) {
    return (*static_cast<const std::function<double(double)>*>(params))(x);
}

Piece apply_rule(const gsl_function& g, double a, double b) {
    double value = 0, error = 0, resabs = 0, resasc = 0;
    gsl_integration_qk15(&g, a, b, &value, &error, &resabs, &resasc);
    // A non-finite value gets infinite error, so that interval is bisected first and the total
    // cannot meet the tolerance while it remains.
    if (!std::isfinite(value)) error = HUGE_VAL;
    return {a, b, value, error};
}

}  // namespace

QuadratureResult adaptiveIntegral(const std::function<double(double)>& f,
                                  const QuadratureRequest& request) {
    QuadratureResult out;
    // The const_cast is needed because gsl_function's params is void*; trampoline only reads
    // through a const pointer.
    gsl_function g{trampoline, const_cast<std::function<double(double)>*>(&f)};
    std::vector<Piece> pieces{apply_rule(g, request.a, request.b)};
    out.evaluations = 15;
    // With this less-than comparator, the heap functions keep the largest-error piece at the
    // front.
    auto larger_error = [](const Piece& x, const Piece& y) { return x.error < y.error; };
    for (;;) {
        double value = 0, error = 0;
        for (const Piece& p : pieces) {
            value += p.value;
            error += p.error;
        }
        out.value = value;
        out.error = error;
        // Example: with absTol 0, relTol 1e-10 and value 0.5, the summed error must be at most
        // 5e-11.
        if (error <= std::max(request.absTol, request.relTol * std::fabs(value))) {
            out.converged = true;
            return out;
        }
        if (static_cast<int>(pieces.size()) >= request.maxIntervals) return out;
        // Bisect the interval of largest error (a heap keeps this O(log n)).
        std::pop_heap(pieces.begin(), pieces.end(), larger_error);
        const Piece worst = pieces.back();
        pieces.pop_back();
        const double mid = 0.5 * (worst.a + worst.b);
        // If mid equals an endpoint, no double lies strictly between a and b, so the result is
        // returned unconverged.
        if (!(mid > worst.a && mid < worst.b)) {
            // The interval cannot be split further in double precision.
            pieces.push_back(worst);
            std::push_heap(pieces.begin(), pieces.end(), larger_error);
            return out;
        }
        pieces.push_back(apply_rule(g, worst.a, mid));
        std::push_heap(pieces.begin(), pieces.end(), larger_error);
        pieces.push_back(apply_rule(g, mid, worst.b));
        std::push_heap(pieces.begin(), pieces.end(), larger_error);
        out.evaluations += 30;
    }
}
