// Distribution of a linear combination of non-central chi-square variables
// plus a normal term, Q = sum_j lb_j X_j + sigma X_0: Davies (1980), Applied
// Statistics algorithm AS 155 (numerical inversion of the characteristic
// function with explicit truncation and integration error bounds).
#pragma once

#include <array>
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

// cdf: P(Q < c). ifault: 0 success; 1 accuracy not reached (too many terms);
// 2 round-off possibly significant (cdf still computed); 3 invalid
// parameters; 4 the limit `lim` on counted subroutine calls was exceeded;
// 5 out of memory. With faults 1, 3, 4 and 5 cdf is -1.0.
// trace: [0] absolute sum of the final integration's terms, [1] total
// integration terms, [2] integrations, [3] final integration interval,
// [4] initial truncation point, [5] sd of the initial convergence factor,
// [6] counted subroutine calls.
struct DaviesResult {
    double cdf = -1.0;
    int ifault = 0;
    std::array<double, 7> trace{};
};

// P(Q < c) for the form `q`, by Davies' method.
DaviesResult qfc(const QuadFormProblem& q, double c, const DaviesOptions& options);
