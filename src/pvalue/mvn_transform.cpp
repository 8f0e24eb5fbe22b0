// Genz's reordering and Cholesky transform of a rectangle probability and
// its separated-variables integrand.
#include "pvalue/mvn_transform.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pvalue/normal.h"

namespace {

// (d, e) = (Phi(a) or 0, Phi(b) or 1) under limit code `infin`.
void limits(double a, double b, int infin, double& lower, double& upper) {
    // Code < 0 leaves the full range (0, 1). Code 0 keeps lower at 0 and code 1 keeps upper at 1,
    // so the unused bound a or b is never read.
    lower = 0;
    upper = 1;
    if (infin >= 0) {
        if (infin != 0) lower = normalCdf(a);
        if (infin != 1) upper = normalCdf(b);
    }
}

}  // namespace

// Exchanges variables p and q (limits, codes, rows and columns of the packed
// symmetric matrix).
void MvnProblem::rcswap(int p, int q) {
    if (p == q) return;
    std::swap(a_[p], a_[q]);
    std::swap(b_[p], b_[q]);
    std::swap(infi_[p], infi_[q]);
    // Diagonals swap directly. The loop swaps every other entry of rows p and q, while entry (p,
    // q) is symmetric and stays where it is.
    std::swap(cov_[at(p, p)], cov_[at(q, q)]);
    for (int k = 0; k < n_; ++k) {
        if (k == p || k == q) continue;
        std::swap(sym(p, k), sym(q, k));
    }
}

MvnProblem::MvnProblem(const StandardRectangle& rectangle)
    : n_(rectangle.size()), a_(n_, 0.0), b_(n_, 0.0),
      cov_(static_cast<std::size_t>(n_) * (n_ + 1) / 2, 0.0), y_(n_, 0.0), infi_(n_),
      yw_(n_, 0.0), yblock_(static_cast<std::size_t>(n_) * kBlock, 0.0) {
    const int n = n_;
    const std::span<const double> lower = rectangle.lower, upper = rectangle.upper;
    const std::span<const int> infin = rectangle.infin;
    const std::span<const double> correl = rectangle.correl;
    // ij walks correl in packed order: row i consumes i values, so row 2 takes correl[1] and
    // correl[2] after row 1 took correl[0].
    std::size_t ij = 0;
    for (int i = 0; i < n; ++i) {
        infi_[i] = infin[i];
        if (infi_[i] < 0) {
            ++infis_;
        } else {
            a_[i] = infi_[i] != 0 ? lower[i] : 0;
            b_[i] = infi_[i] != 1 ? upper[i] : 0;
        }
        for (int j = 0; j < i; ++j) cov_[at(i, j)] = correl[ij++];
        cov_[at(i, i)] = 1;
    }
    // Unbounded variables go to the end.
    if (infis_ < n) {
        // Each bounded variable among the last infis_ positions is swapped with the first
        // unbounded one before it, which leaves the constrained variables in 0..m-1; for example,
        // codes (-1, 2, 0) become (0, 2, -1).
        for (int i = n - 1; i >= n - infis_; --i) {
            if (infi_[i] < 0) continue;
            for (int j = 0; j < i; ++j) {
                if (infi_[j] < 0) {
                    rcswap(j, i);
                    break;
                }
            }
        }
    }
    const int m = n - infis_;
    for (int i = 0; i < m; ++i) {
        // Choose the variable of smallest expected probability next.
        double emin = 1, dmin = 0, amin = 0, bmin = 0, cvdiag = 0;
        int jmin = i;
        for (int j = i; j < m; ++j) {
            // s is the conditional mean of variable j given the expected values y_ of the
            // variables already placed, and q is the squared norm of its partial Cholesky row.
            // sigma is clamped at 0 so rounding cannot make the square root fail.
            double s = 0, q = 0;
            for (int k = 0; k < i; ++k) {
                s += cov_[at(j, k)] * y_[k];
                q += cov_[at(j, k)] * cov_[at(j, k)];
            }
            const double sigma = std::sqrt(std::max(cov_[at(j, j)] - q, 0.0));
            if (sigma > 0) {
                double alpha = 0, beta = 0;
                if (infi_[j] != 0) alpha = (a_[j] - s) / sigma;
                if (infi_[j] != 1) beta = (b_[j] - s) / sigma;
                double d, e;
                limits(alpha, beta, infi_[j], d, e);
                // Starting from width 1, the candidate with the smallest e - d wins, and >= lets a
                // later tie win. Variables with sigma 0 are never picked, so if all are degenerate
                // jmin stays i and cvdiag stays 0.
                if (emin - dmin >= e - d) {
                    jmin = j;
                    amin = alpha;
                    bmin = beta;
                    dmin = d;
                    emin = e;
                    cvdiag = sigma;
                }
            }
        }
        if (jmin != i) rcswap(i, jmin);
        cov_[at(i, i)] = cvdiag;
        // This computes column i of the Cholesky factor. The rows below still hold covariances, so
        // the products with earlier columns are subtracted before dividing by the pivot.
        for (int j = i + 1; j < m; ++j) {
            if (cvdiag > 0) {
                double s = cov_[at(j, i)];
                for (int k = 0; k < i; ++k) s -= cov_[at(i, k)] * cov_[at(j, k)];
                cov_[at(j, i)] = s / cvdiag;
            } else {
                cov_[at(j, i)] = 0;
            }
        }
        if (cvdiag > 0) {
            // y_[i] is the mean of the normal truncated to (amin, bmin): the density difference
            // divided by the interval probability. Below 1e-8 of probability, the finite bound or
            // the midpoint stands in, which avoids dividing by nearly zero.
            if (emin > dmin + 1e-8) {
                double yl = 0, yu = 0;
                if (infi_[i] != 0) yl = -std::exp(-amin * amin / 2) / 2.5066282746310007;
                if (infi_[i] != 1) yu = -std::exp(-bmin * bmin / 2) / 2.5066282746310007;
                y_[i] = (yu - yl) / (emin - dmin);
            } else {
                if (infi_[i] == 0) y_[i] = bmin;
                if (infi_[i] == 1) y_[i] = amin;
                if (infi_[i] == 2) y_[i] = (amin + bmin) / 2;
            }
            // Dividing row i and the limits by the pivot standardises the variable. The diagonal
            // becomes 1, which the integrands read as the mark of a positive pivot; a zero pivot
            // leaves it 0.
            for (int k = 0; k <= i; ++k) cov_[at(i, k)] /= cvdiag;
            if (infi_[i] != 0) a_[i] /= cvdiag;
            if (infi_[i] != 1) b_[i] /= cvdiag;
        } else {
            y_[i] = 0;
        }
    }
    if (m >= 1) limits(a_[0], b_[0], infi_[0], d_, e_);
    // The first variable's interval is kept in d1_ and e1_ for the integrands, because the
    // two-variable case below overwrites d_ and e_. With m == 0, both pairs keep their defaults 0
    // and 1.
    d1_ = d_;
    e1_ = e_;
    if (m == 2) {
        // Dividing the second limit pair by c = sqrt(1 + l^2) makes the pair standard bivariate
        // with correlation l / c; for example, l = 1 gives c = 1.414 and correlation 0.707. The
        // extra infis_ leaves no dimensions, so the probability is e_ - d_.
        const double c = std::sqrt(1 + cov_[at(1, 0)] * cov_[at(1, 0)]);
        if (infi_[1] != 0) a_[1] /= c;
        if (infi_[1] != 1) b_[1] /= c;
        e_ = bivariateNormalBox(a_[0], a_[1], b_[0], b_[1], infi_[0], infi_[1], cov_[at(1, 0)] / c);
        d_ = 0;
        ++infis_;
    }
}

double MvnProblem::integrand(int ndim, const double* w) const {
    // Each coordinate w[i] picks a point in the current conditional probability interval (di, ei).
    // Its quantile yw_[i] shifts the limits of variable i + 1 by s, and the product of the
    // interval widths is the integrand value.
    double di = d1_, ei = e1_;
    double prod = ei - di;
    for (int i = 0; i < ndim; ++i) {
        yw_[i] = normalQuantile(di + w[i] * (ei - di));
        const int v = i + 1;
        double s = 0;
        for (int j = 0; j <= i; ++j) s += cov_[at(v, j)] * yw_[j];
        if (cov_[at(v, v)] > 0) {
            limits(a_[v] - s, b_[v] - s, infi_[v], di, ei);
        } else {
            // A zero pivot makes the next variable degenerate: its interval width becomes a 0-or-1
            // step in s instead of a probability.
            di = a_[v] - s >= 0 ? 1 : 0;
            ei = b_[v] - s >= 0 ? 1 : 0;
        }
        prod *= ei - di;
    }
    return prod;
}

void MvnProblem::integrandBlock(int ndim, int count, const double* w, int stride,
                                double* out) const {
    // yblock_ holds dimension i's quantiles at i * kBlock + p, while w is read point by point with
    // stride. Both scratch buffers are mutable members written here, so one MvnProblem must not be
    // evaluated from two threads at once.
    double di[kBlock], ei[kBlock], prod[kBlock];
    for (int p = 0; p < count; ++p) {
        di[p] = d1_;
        ei[p] = e1_;
        prod[p] = ei[p] - di[p];
    }
    for (int i = 0; i < ndim; ++i) {
        double* yi = &yblock_[static_cast<std::size_t>(i) * kBlock];
        for (int p = 0; p < count; ++p)
            yi[p] = normalQuantile(di[p] + w[p * stride + i] * (ei[p] - di[p]));
        const int v = i + 1;
        const double* row = &cov_[at(v, 0)];
        const bool scaled = cov_[at(v, v)] > 0;
        for (int p = 0; p < count; ++p) {
            double s = 0;
            for (int j = 0; j <= i; ++j) s += row[j] * yblock_[static_cast<std::size_t>(j) * kBlock + p];
            if (scaled) {
                limits(a_[v] - s, b_[v] - s, infi_[v], di[p], ei[p]);
            } else {
                di[p] = a_[v] - s >= 0 ? 1 : 0;
                ei[p] = b_[v] - s >= 0 ? 1 : 0;
            }
            prod[p] *= ei[p] - di[p];
        }
    }
    for (int p = 0; p < count; ++p) out[p] = prod[p];
}
