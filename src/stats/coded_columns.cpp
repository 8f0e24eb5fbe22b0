// Coding of the multi-score columns.
#include "stats/coded_columns.h"

#include "stats/checks.h"
#include "stats/recessive.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {


using CodeOne = std::function<void(int k, std::span<double> S, std::span<int> mac)>;

// Column k is filled through views of score column k and count column k, for k = 0, 1, ... in
// order. A NumericalExit from column k is kept with k as failure and ends the loop, so the columns
// after k are never written. Other exceptions propagate. The flag only picks the carrier rule that
// the later checks apply.
CodedColumns codeColumns(int count, int subjects, bool recessiveCarrierRule, const CodeOne& code) {
    CodedColumns out(count, subjects);
    out.carrierRule = recessiveCarrierRule ? CarrierRule::TwoOrMoreAlleles : CarrierRule::AnyAllele;
    for (int k = 0; k < count; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        try {
            code(k, out.scores.column(kk), out.minorAlleles.column(kk));
        } catch (const NumericalExit& e) {
            out.failure = ColumnCodingFailure{k, e};
            break;
        }
    }
    return out;
}

}  // namespace

// Negative sizes are clamped to 0 before the cast to size_t. Otherwise -1 would become a huge
// dimension.
CodedColumns::CodedColumns(int count, int subjects)
    : count(count),
      subjects(subjects),
      scores(static_cast<std::size_t>(subjects > 0 ? subjects : 0), static_cast<std::size_t>(count > 0 ? count : 0)),
      minorAlleles(static_cast<std::size_t>(subjects > 0 ? subjects : 0), static_cast<std::size_t>(count > 0 ? count : 0)) {}

// Keeps one pointer per column of x rather than a copy, plus q by reference and order as a span.
// The view therefore dangles once x, q or order is gone.
GeneGenotypes genotypesOf(const ColumnMatrix& x, const DVector& q, int subjects, std::span<const int> order) {
    GeneGenotypes g{{}, q, subjects, order};
    g.columns.reserve(x.cols());
    for (std::size_t j = 0; j < x.cols(); ++j) g.columns.push_back(x.column(j).data());
    return g;
}

// Only NaN counts as missing here. Example: q = 0.9 gives 2 * 0.1 = 0.2.
double additiveGenotype(double x, double q) { return std::isnan(x) ? 2.0 * (1.0 - q) : x; }

namespace {

// Calls f(i, x) for the coding's subjects i, in order, with their genotype x
// of variant j: a column is read from start to end, and a subject's sums over
// variants still add them in variant order.
template <class F>
void forColumn(const GeneGenotypes& g, int j, F&& f) {
    const double* column = g.columns[static_cast<std::size_t>(j)];
    if (g.order.empty()) {
        for (int i = 0; i < g.subjects; ++i) f(i, column[i]);
    } else {
        // With an order, it must hold at least g.subjects valid row indices into every column.
        for (int i = 0; i < g.subjects; ++i) f(i, column[g.order[static_cast<std::size_t>(i)]]);
    }
}

}  // namespace

void vtColumn(GeneticModel model, const GeneGenotypes& g, const DVector& maf_hat, double threshold,
              std::span<double> S, std::span<int> mac) {
    const DVector& q = g.q;
    // Members are the variant indices in ascending order. Example: threshold 0.01 and maf_hat
    // (0.005, 0.02, 0.01) give {0, 2}.
    std::vector<int> members;
    for (int j = 0; j < g.variants(); ++j)
        if (maf_hat[j] <= threshold) members.push_back(j);

    // This path reads through g.x one subject at a time, while the other models go column by
    // column.
    if (model == GeneticModel::Recessive) {
        // Subject by subject: the imputation stops at the first subject
        // whose count of rare alleles is not whole.
        DVector q_miss = dvector(0, static_cast<std::int64_t>(members.size()) - 1);
        for (int i = 0; i < g.subjects; ++i) {
            int count = 0;
            double observed = 0.0;
            int n_miss = 0;
            for (int j : members) {
                const double x = g.x(i, j);
                // Truncation follows each addition. Example: genotypes 1.6 and 1.6 give int(1.6) =
                // 1, then int(2.6) = 2, not 3.
                if (x >= 1.0) count = static_cast<int>(count + x);
                // NaN fails both comparisons, so a missing genotype enters only through q_miss.
                if (x > 0.5) observed += x;
                if (std::isnan(x)) q_miss[n_miss++] = q[j];
            }
            mac[i] = count;
            S[i] = recessiveScore(observed, n_miss, q_miss);
        }
        return;
    }

    const auto n = static_cast<std::size_t>(g.subjects);
    // The dominant and additive codings add into mac variant by variant, so its first n entries
    // must start at 0.
    std::fill(mac.begin(), mac.begin() + static_cast<std::ptrdiff_t>(n), 0);
    if (model == GeneticModel::Dominant) {
        // A subject's first carried variant ends its product of the
        // missing variants' probabilities of no rare allele.
        std::vector<char> carrier(n, 0);
        // none[i] is the product of q_j^2 over the missing member variants met before subject i's
        // first carried variant. Example: two missing variants with q = 0.9 give 0.6561, so S =
        // 0.3439.
        std::vector<double> none(n, 1.0);
        for (int j : members) {
            const double qq = q[j] * q[j];
            forColumn(g, j, [&](int i, double x) {
                const auto ii = static_cast<std::size_t>(i);
                // mac is updated before the carrier test, so it still counts variants after the
                // first carried one.
                if (x >= 1.0) mac[ii] = static_cast<int>(mac[ii] + x);
                // After the first carried variant, later missing variants no longer multiply none.
                if (carrier[ii]) return;
                if (x > 0.5) carrier[ii] = 1;
                else if (std::isnan(x)) none[ii] *= qq;
            });
        }
        // A subject with no carried and no missing member variant keeps none = 1 and scores 0.
        for (std::size_t i = 0; i < n; ++i) S[i] = carrier[i] ? 1.0 : 1.0 - none[i];
        return;
    }
    // The additive score adds each member variant's filled-in genotype, in variant order.
    std::fill(S.begin(), S.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    for (int j : members) {
        const double qj = q[j];
        forColumn(g, j, [&](int i, double x) {
            const auto ii = static_cast<std::size_t>(i);
            if (x >= 1.0) mac[ii] = static_cast<int>(mac[ii] + x);
            S[ii] += additiveGenotype(x, qj);
        });
    }
}

// A single variant c is read through g.x. mac takes int(x) only when x >= 1 (1.7 gives 1); NaN and
// values below 1 give 0.
void skatColumn(SkatCoding coding, GeneticModel model, const GeneGenotypes& g, int c, std::span<double> S,
                std::span<int> mac) {
    const double qc = g.q[c];
    const bool em_secondary = coding == SkatCoding::SecondaryEM;
    for (int i = 0; i < g.subjects; ++i) {
        const double x = g.x(i, c);
        mac[i] = x >= 1.0 ? static_cast<int>(x) : 0;
        const bool missing = std::isnan(x);
        if (model == GeneticModel::Dominant) {
            // Example: x = 0.8 is a carrier under Primary and SecondaryLS (> 0.5) but not under
            // SecondaryEM (>= 1).
            const bool carrier = em_secondary ? x >= 1.0 : x > 0.5;
            // Example: q = 0.9 gives a missing dominant score of 1 - 0.81 = 0.19.
            S[i] = missing ? 1.0 - qc * qc : (carrier ? 1.0 : 0.0);
        } else if (model == GeneticModel::Recessive) {
            const bool homozygote = em_secondary ? x >= 2.0 : x > 1.5;
            // Example: q = 0.9 gives a missing recessive score of 0.01.
            S[i] = missing ? (1.0 - qc) * (1.0 - qc) : (homozygote ? 1.0 : 0.0);
        } else {
            S[i] = additiveGenotype(x, qc);
        }
    }
}

// Every variant enters S, zero weights included, but only variants with |w| > 1e-10 enter mac.
// Example: weights (0.5, 0) and genotypes (2, 1) give S = 1.0 and mac = 2.
void weightColumn(const GeneGenotypes& g, const DMatrix& wt, int k, std::span<double> S, std::span<int> mac) {
    const auto n = static_cast<std::ptrdiff_t>(g.subjects);
    std::fill(S.begin(), S.begin() + n, 0.0);
    std::fill(mac.begin(), mac.begin() + n, 0);
    for (int j = 0; j < g.variants(); ++j) {
        const double w = wt[k][j], qj = g.q[j];
        const bool counted = std::fabs(w) > 1e-10;
        forColumn(g, j, [&](int i, double x) {
            const auto ii = static_cast<std::size_t>(i);
            S[ii] += additiveGenotype(x, qj) * w;
            if (counted && x >= 1.0) mac[ii] = static_cast<int>(mac[ii] + x);
        });
    }
}

CodedColumns codeVtColumns(GeneticModel model, const GeneGenotypes& g, const DVector& maf_hat,
                           const DVector& thresholds, int nThresholds) {
    // The lambda captures by reference, which holds because codeColumns calls it only before it
    // returns.
    return codeColumns(nThresholds, g.subjects, model == GeneticModel::Recessive,
                       [&](int k, std::span<double> S, std::span<int> mac) {
                           vtColumn(model, g, maf_hat, thresholds[k], S, mac);
                       });
}

CodedColumns codeVariantColumns(SkatCoding coding, GeneticModel model, const GeneGenotypes& g) {
    // One column per variant, so column k is variant k.
    return codeColumns(g.variants(), g.subjects, model == GeneticModel::Recessive,
                       [&](int k, std::span<double> S, std::span<int> mac) { skatColumn(coding, model, g, k, S, mac); });
}

CodedColumns codeWeightColumns(const GeneGenotypes& g, const DMatrix& wt, int nWeights) {
    // Weight columns always use the any-allele carrier rule.
    return codeColumns(nWeights, g.subjects, false,
                       [&](int k, std::span<double> S, std::span<int> mac) { weightColumn(g, wt, k, S, mac); });
}

DVector allVariantCount(const GeneGenotypes& g) {
    // Variant by variant over each column: every subject's sum still adds
    // its variants in order.
    DVector S0 = dvector(0, g.subjects - 1);
    // The sums below accumulate into S0, so it has to start at zero.
    for (int i = 0; i < g.subjects; ++i) S0[i] = 0.0;
    for (int j = 0; j < g.variants(); ++j) {
        const double qj = g.q[j];
        forColumn(g, j, [&](int i, double x) { S0[i] += additiveGenotype(x, qj); });
    }
    return S0;
}

// Reads through g.x, so order applies. NaN > 0 is false, so missing genotypes never count. It
// returns at the first positive genotype.
bool anyMinorAllele(const GeneGenotypes& g) {
    for (int j = 0; j < g.variants(); ++j)
        for (int i = 0; i < g.subjects; ++i)
            if (g.x(i, j) > 0) return true;
    return false;
}
