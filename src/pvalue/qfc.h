// Distribution of a linear combination of non-central chi-square variables
// plus a normal term, Q = sum_j lb_j X_j + sigma X_0: Davies (1980), Applied
// Statistics algorithm AS 155 (numerical inversion of the characteristic
// function with explicit truncation and integration error bounds).
#pragma once

#include <array>
#include <span>

// P(Q < c) in `res`, with maximum absolute error `acc`. lb, nc (non-
// centralities >= 0) and n (degrees of freedom >= 0) hold r terms.
// ifault: 0 success; 1 accuracy not reached (too many terms); 2 round-off
// possibly significant (res still computed); 3 invalid parameters; 4 the
// limit `lim` on counted subroutine calls was exceeded; 5 out of memory.
// With faults 1, 3, 4 and 5 res is -1.0.
// trace: [0] absolute sum of the final integration's terms, [1] total
// integration terms, [2] integrations, [3] final integration interval,
// [4] initial truncation point, [5] sd of the initial convergence factor,
// [6] counted subroutine calls.
void qfc(std::span<const double> lb, std::span<const double> nc, std::span<const int> n, int r,
         double sigma, double c, int lim, double acc, std::array<double, 7>& trace, int& ifault,
         double& res);
