// Coding of the multi-score columns.
#include "stats/coded_columns.h"

#include "stats/checks.h"
#include "stats/recessive.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {


using CodeOne = std::function<void(int k, std::span<double> S, std::span<int> mac)>;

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

CodedColumns::CodedColumns(int count, int subjects)
    : count(count),
      subjects(subjects),
      scores(static_cast<std::size_t>(subjects > 0 ? subjects : 0), static_cast<std::size_t>(count > 0 ? count : 0)),
      minorAlleles(static_cast<std::size_t>(subjects > 0 ? subjects : 0), static_cast<std::size_t>(count > 0 ? count : 0)) {}

GeneGenotypes genotypesOf(const ColumnMatrix& x, const DVector& q, int subjects, std::span<const int> order) {
    GeneGenotypes g{{}, q, subjects, order};
    g.columns.reserve(x.cols());
    for (std::size_t j = 0; j < x.cols(); ++j) g.columns.push_back(x.column(j).data());
    return g;
}

double additiveGenotype(double x, double q) { return std::isnan(x) ? 2.0 * (1.0 - q) : x; }

void vtColumn(GeneticModel model, const GeneGenotypes& g, const DVector& maf_hat, double threshold,
              std::span<double> S, std::span<int> mac) {
    const DVector& q = g.q;
    std::vector<int> members;
    for (int j = 0; j < g.variants(); ++j)
        if (maf_hat[j] <= threshold) members.push_back(j);

    DVector q_miss = dvector(0, static_cast<std::int64_t>(members.size()) - 1);
    for (int i = 0; i < g.subjects; ++i) {
        int count = 0;
        for (int j : members)
            if (g.x(i, j) >= 1.0) count = static_cast<int>(count + g.x(i, j));
        mac[i] = count;

        if (model == GeneticModel::Dominant) {
            bool carrier = false;
            double none = 1.0;
            for (int j : members) {
                const double x = g.x(i, j);
                if (x > 0.5) {
                    carrier = true;
                    break;
                }
                if (std::isnan(x)) none *= q[j] * q[j];
            }
            S[i] = carrier ? 1.0 : 1.0 - none;
        } else if (model == GeneticModel::Recessive) {
            double observed = 0.0;
            int n_miss = 0;
            for (int j : members) {
                const double x = g.x(i, j);
                if (x > 0.5) observed += x;
                if (std::isnan(x)) q_miss[n_miss++] = q[j];
            }
            S[i] = recessiveScore(observed, n_miss, q_miss);
        } else {
            double sum = 0.0;
            for (int j : members) sum += additiveGenotype(g.x(i, j), q[j]);
            S[i] = sum;
        }
    }
}

void skatColumn(SkatCoding coding, GeneticModel model, const GeneGenotypes& g, int c, std::span<double> S,
                std::span<int> mac) {
    const double qc = g.q[c];
    const bool em_secondary = coding == SkatCoding::SecondaryEM;
    for (int i = 0; i < g.subjects; ++i) {
        const double x = g.x(i, c);
        mac[i] = x >= 1.0 ? static_cast<int>(x) : 0;
        const bool missing = std::isnan(x);
        if (model == GeneticModel::Dominant) {
            const bool carrier = em_secondary ? x >= 1.0 : x > 0.5;
            S[i] = missing ? 1.0 - qc * qc : (carrier ? 1.0 : 0.0);
        } else if (model == GeneticModel::Recessive) {
            const bool homozygote = em_secondary ? x >= 2.0 : x > 1.5;
            S[i] = missing ? (1.0 - qc) * (1.0 - qc) : (homozygote ? 1.0 : 0.0);
        } else {
            S[i] = additiveGenotype(x, qc);
        }
    }
}

void weightColumn(const GeneGenotypes& g, const DMatrix& wt, int k, std::span<double> S, std::span<int> mac) {
    for (int i = 0; i < g.subjects; ++i) {
        int count = 0;
        double sum = 0.0;
        for (int j = 0; j < g.variants(); ++j) {
            const double x = g.x(i, j);
            sum += additiveGenotype(x, g.q[j]) * wt[k][j];
            if (std::fabs(wt[k][j]) > 1e-10 && x >= 1.0) count = static_cast<int>(count + x);
        }
        S[i] = sum;
        mac[i] = count;
    }
}

CodedColumns codeVtColumns(GeneticModel model, const GeneGenotypes& g, const DVector& maf_hat,
                           const DVector& thresholds, int nThresholds) {
    return codeColumns(nThresholds, g.subjects, model == GeneticModel::Recessive,
                       [&](int k, std::span<double> S, std::span<int> mac) {
                           vtColumn(model, g, maf_hat, thresholds[k], S, mac);
                       });
}

CodedColumns codeVariantColumns(SkatCoding coding, GeneticModel model, const GeneGenotypes& g) {
    return codeColumns(g.variants(), g.subjects, model == GeneticModel::Recessive,
                       [&](int k, std::span<double> S, std::span<int> mac) { skatColumn(coding, model, g, k, S, mac); });
}

CodedColumns codeWeightColumns(const GeneGenotypes& g, const DMatrix& wt, int nWeights) {
    return codeColumns(nWeights, g.subjects, false,
                       [&](int k, std::span<double> S, std::span<int> mac) { weightColumn(g, wt, k, S, mac); });
}

DVector allVariantCount(const GeneGenotypes& g) {
    // Variant by variant over each column: every subject's sum still adds
    // its variants in order.
    DVector S0 = dvector(0, g.subjects - 1);
    for (int i = 0; i < g.subjects; ++i) S0[i] = 0.0;
    for (int j = 0; j < g.variants(); ++j)
        for (int i = 0; i < g.subjects; ++i) S0[i] += additiveGenotype(g.x(i, j), g.q[j]);
    return S0;
}

bool anyMinorAllele(const GeneGenotypes& g) {
    for (int j = 0; j < g.variants(); ++j)
        for (int i = 0; i < g.subjects; ++i)
            if (g.x(i, j) > 0) return true;
    return false;
}
