// P(max_i |X_i| > t) as a sum of tail-rectangle probabilities, integrated by
// a randomized lattice rule (Genz and Bretz 2009, section 4.2.2).
#include "pvalue/mvn_exceedance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "pvalue/mvn_transform.h"

namespace {

// Independent random shifts of the lattice per refinement round.
constexpr int kShifts = 10;
// Lattice points per shift in the first round; doubled every round.
constexpr long long kFirstPoints = 32;
// Fixed seed: the same problem always gets the same shifts.
constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ULL;

// The first `count` primes.
std::vector<int> primes(int count) {
    std::vector<int> out;
    for (int c = 2; static_cast<int>(out.size()) < count; ++c) {
        bool prime = true;
        for (const int p : out) {
            if (p * p > c) break;
            if (c % p == 0) {
                prime = false;
                break;
            }
        }
        if (prime) out.push_back(c);
    }
    return out;
}

// Uniform on [0, 1) from the top 53 bits; the engine's output sequence is
// fixed by the standard, so the shifts are the same on every platform.
double uniform(std::mt19937_64& gen) { return static_cast<double>(gen() >> 11) * 0x1.0p-53; }

struct Term {
    std::unique_ptr<MvnProblem> problem;
    int ndim = 0;  // 0: closed form
};

}  // namespace

ExceedanceEstimate max_abs_exceedance(int n, double t, std::span<const double> correl,
                                      double abseps, double releps, long long max_work) {
    ExceedanceEstimate out;
    // Term i: X_i below -t, the variables before it inside [-t, t]. The upper
    // limit -t (rather than the lower limit t) keeps the tail probability
    // Phi(-t) free of cancellation.
    double closed = 0;
    std::vector<Term> terms;
    int maxdim = 0;
    long long work_per_point = 0;
    for (int i = 0; i < n; ++i) {
        const int v = i + 1;
        std::vector<double> lower(v, -t), upper(v, t);
        std::vector<int> infin(v, 2);
        infin[i] = 0;
        upper[i] = -t;
        const std::size_t npacked = static_cast<std::size_t>(v) * i / 2;
        auto problem = std::make_unique<MvnProblem>(
            StandardRectangle{lower, upper, infin, correl.subspan(0, npacked)});
        const int m = v - problem->infis();
        if (m <= 1) {
            closed += m == 1 ? problem->e() - problem->d() : 1.0;
            continue;
        }
        Term term;
        term.ndim = m - 1;
        term.problem = std::move(problem);
        maxdim = std::max(maxdim, term.ndim);
        work_per_point += 2 * term.ndim;  // antithetic pair
        terms.push_back(std::move(term));
    }
    if (terms.empty()) {
        out.value = 2 * closed;
        out.error = 0;
        out.converged = true;
        return out;
    }

    const std::vector<int> p = primes(maxdim);
    std::vector<double> gen(maxdim);
    for (int d = 0; d < maxdim; ++d) {
        const double r = std::sqrt(static_cast<double>(p[d]));
        gen[d] = r - std::floor(r);
    }
    std::mt19937_64 rng(kSeed);
    constexpr int kBlock = MvnProblem::kBlock;
    std::vector<double> shift(maxdim);
    std::vector<double> x(static_cast<std::size_t>(maxdim) * kBlock),
        xa(static_cast<std::size_t>(maxdim) * kBlock);
    std::vector<double> fx(terms.size() * kBlock), fxa(terms.size() * kBlock);

    // Rounds of kShifts shifted lattices, combined by inverse variance.
    double estimate = 0, variance = 0;
    bool first = true;
    for (long long npts = kFirstPoints;; npts *= 2) {
        double means[kShifts];
        for (int s = 0; s < kShifts; ++s) {
            for (int d = 0; d < maxdim; ++d) shift[d] = uniform(rng);
            double total = 0;
            // Blocks of lattice points: point q of a block at x + q * maxdim,
            // its antithetic image at xa + q * maxdim.
            for (long long j0 = 1; j0 <= npts; j0 += kBlock) {
                const int count = static_cast<int>(std::min<long long>(kBlock, npts - j0 + 1));
                for (int q = 0; q < count; ++q) {
                    const double jq = static_cast<double>(j0 + q);
                    double* xq = &x[static_cast<std::size_t>(q) * maxdim];
                    double* xaq = &xa[static_cast<std::size_t>(q) * maxdim];
                    for (int d = 0; d < maxdim; ++d) {
                        double u = jq * gen[d] + shift[d];
                        u -= std::floor(u);
                        xq[d] = std::fabs(2 * u - 1);
                        xaq[d] = 1 - xq[d];
                    }
                }
                for (std::size_t k = 0; k < terms.size(); ++k) {
                    const Term& term = terms[k];
                    term.problem->integrandBlock(term.ndim, count, x.data(), maxdim, &fx[k * kBlock]);
                    term.problem->integrandBlock(term.ndim, count, xa.data(), maxdim, &fxa[k * kBlock]);
                }
                for (int q = 0; q < count; ++q) {
                    double f = 0;
                    for (std::size_t k = 0; k < terms.size(); ++k)
                        f += fx[k * kBlock + q] + fxa[k * kBlock + q];
                    total += f / 2;
                }
            }
            means[s] = 2 * (closed + total / static_cast<double>(npts));
        }
        out.work += npts * kShifts * work_per_point;
        double mean = 0;
        for (const double m : means) mean += m;
        mean /= kShifts;
        double var = 0;
        for (const double m : means) var += (m - mean) * (m - mean);
        var /= kShifts * (kShifts - 1.0);
        if (first) {
            estimate = mean;
            variance = var;
            first = false;
        } else if (var <= 0) {
            estimate = mean;
            variance = 0;
        } else if (variance > 0) {
            // Inverse-variance weighting of this round with the earlier ones.
            const double ratio = var / variance;
            estimate += (mean - estimate) / (1 + ratio);
            variance = var / (1 + ratio);
        }
        out.value = estimate;
        out.error = 3 * std::sqrt(variance);
        if (out.error <= std::max(abseps, releps * std::fabs(estimate))) {
            out.converged = true;
            break;
        }
        if (out.work + 2 * npts * kShifts * work_per_point > max_work) break;
    }
    return out;
}
