// Distribution of a linear combination of non-central chi-square variables
// plus a normal term, Q = sum_j lb_j X_j + sigma X_0: Davies (1980), Applied
// Statistics algorithm AS 155 (numerical inversion of the characteristic
// function with explicit truncation and integration error bounds).
#pragma once

#include <array>
#include <optional>
#include <span>

// The quadratic form: r = lb.size() terms with coefficients lb, non-
// centralities nc (>= 0) and degrees of freedom n (>= 0), each holding r
// values, plus sigma times a standard normal.
struct QuadFormProblem {
    std::span<const double> lb;
    std::span<const double> nc;
    std::span<const int> n;
    double sigma = 0;
};

// How hard to work: `acc` the maximum absolute error of the result, `lim`
// the limit on counted subroutine calls.
struct DaviesOptions {
    int lim;
    double acc;
};

// Why an evaluation stopped short. Only RoundOff still comes with a value.
enum class DaviesFault {
    None,
    AccuracyNotReached,  // too many integration terms needed for `acc`
    RoundOff,            // round-off possibly significant; cdf still computed
    InvalidParameters,   // a negative degree of freedom or non-centrality, or no spread
    CallLimitExceeded,   // more than `lim` counted subroutine calls
    OutOfMemory,
};

// cdf: P(Q < c), absent with every fault but RoundOff.
// trace: [0] absolute sum of the final integration's terms, [1] total
// integration terms, [2] integrations, [3] final integration interval,
// [4] initial truncation point, [5] sd of the initial convergence factor,
// [6] counted subroutine calls.
struct DaviesResult {
    std::optional<double> cdf;
    DaviesFault fault = DaviesFault::None;
    std::array<double, 7> trace{};
};

// P(Q < c) for the form `q`, by Davies' method.
DaviesResult qfc(const QuadFormProblem& q, double c, const DaviesOptions& options);
