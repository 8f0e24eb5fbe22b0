// The separation-of-variables transform of a multivariate normal rectangle
// probability (Genz 1992): variables reordered by smallest expected
// probability, limits standardised through the Cholesky factor, so that the
// probability becomes the integral of `integrand` over [0, 1]^(m - 1)
// (m = constrained variables not finished in closed form). Shared by the
// adaptive method (sadmvn) and the lattice-rule estimates of maximum tails.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// A rectangle probability of standard normals with correlations `correl`:
// lower, upper and infin hold n = infin.size() values (variable i + 1 at
// index i); correl is the packed strict lower triangle, n (n - 1) / 2 values
// (for 1-based i > j, element (i-1)(i-2)/2 + j-1). Limit codes (`infin`):
// < 0 unbounded, 0 (-inf, upper], 1 [lower, inf), 2 [lower, upper].
struct StandardRectangle {
    std::span<const double> lower;
    std::span<const double> upper;
    std::span<const int> infin;
    std::span<const double> correl;

    int size() const { return static_cast<int>(infin.size()); }
};

// The transformed problem of one evaluation: limits, codes and the packed
// Cholesky factor in the final variable order, read by every integrand call.
// When exactly two constrained variables remain, their probability is done
// in closed form and infis() counts one more (the integral is then the
// constant e() - d()).
class MvnProblem {
public:
    explicit MvnProblem(const StandardRectangle& rectangle);

    int infis() const { return infis_; }
    double d() const { return d_; }
    double e() const { return e_; }
    // The integrand at w in [0, 1]^ndim, ndim = n - infis() - 1.
    double integrand(int ndim, const double* w) const;
    // Points evaluated together by integrandBlock.
    static constexpr int kBlock = 8;
    // The integrand at `count` <= kBlock points, point p at w + p * stride,
    // into out[p]: the same values as integrand() point by point, computed
    // one dimension at a time across the points so that their independent
    // quantile and distribution evaluations overlap in the processor.
    void integrandBlock(int ndim, int count, const double* w, int stride, double* out) const;

private:
    // 0-based packed symmetric / lower-triangular storage, i >= j.
    static std::size_t at(int i, int j) {
        return static_cast<std::size_t>(i) * (i + 1) / 2 + j;
    }
    double& sym(int i, int j) { return cov_[i >= j ? at(i, j) : at(j, i)]; }
    void rcswap(int p, int q);

    int n_;
    int infis_ = 0;
    std::vector<double> a_, b_, cov_, y_;
    std::vector<int> infi_;
    double d1_ = 0, e1_ = 1;
    double d_ = 0, e_ = 1;
    mutable std::vector<double> yw_;
    mutable std::vector<double> yblock_;  // y of integrandBlock, kBlock per dimension
};

