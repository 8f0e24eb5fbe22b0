// Coding of a gene's genotypes into the columns of the multi-score tests: one
// column per VT frequency threshold, per variant (SKAT) or per weight vector
// (Tmax), under the genetic model, with the per-subject minor-allele counts
// that the column checks use. A missing genotype (NaN) is filled in from
// q = 1 - the observed minor-allele frequency.
//
// Coding happens before any score is computed, but a score engine meets the
// columns in the order the program has always processed them (after its
// null fit): a coding failure (the recessive imputation's stop) is therefore
// kept as data and raised by the engine at the column where it arose.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/errors.h"
#include "numeric/containers.h"
#include "numeric/matrix.h"
#include "stats/checks.h"
#include "stats/genetic_model.h"

// The genotypes a coding reads, in place: per variant its column of
// genotypes by subject (NaN where missing) and its major-allele frequency q.
// The coding's subject i is entry i of every column, or entry order[i] with
// an order (a secondary trait's subjects in that trait's order). Valid while
// the columns' storage and the order live.
struct GeneGenotypes {
    std::vector<const double*> columns;  // per variant
    const DVector& q;
    int subjects = 0;
    std::span<const int> order = {};

    int variants() const { return static_cast<int>(columns.size()); }
    double x(int i, int j) const {
        const auto row = order.empty() ? static_cast<std::size_t>(i) : static_cast<std::size_t>(order[static_cast<std::size_t>(i)]);
        return columns[static_cast<std::size_t>(j)][row];
    }
};

// The view of the first `subjects` entries (through `order`) of every column of x.
GeneGenotypes genotypesOf(const ColumnMatrix& x, const DVector& q, int subjects, std::span<const int> order = {});

// Expected minor-allele count of a genotype: x itself, or 2 (1 - q) when missing.
double additiveGenotype(double x, double q);

// VT column: the variants with maf_hat[j] <= threshold. Recessive coding goes
// through recessiveScore (stats/recessive.h) when genotypes are missing. mac[i] sums the
// genotypes >= 1 of those variants, truncated to int after each addition.
void vtColumn(GeneticModel model, const GeneGenotypes& g, const DVector& maf_hat, double threshold,
              std::span<double> S, std::span<int> mac);

// Codings of a single-variant (SKAT) column. They differ between the
// frameworks at non-integer genotypes:
//   Primary:     dominant 1 if x > 0.5, recessive 1 if x > 1.5 (both primary frameworks);
//   SecondaryEM: dominant 1 if x >= 1,  recessive 1 if x >= 2;
//   SecondaryLS: as Primary.
// Missing: dominant 1 - q^2, recessive (1 - q)^2, additive 2 (1 - q).
enum class SkatCoding { Primary, SecondaryEM, SecondaryLS };
// Column of variant c; mac[i] = (int) x[i][c] when x[i][c] >= 1, else 0.
void skatColumn(SkatCoding coding, GeneticModel model, const GeneGenotypes& g, int c, std::span<double> S,
                std::span<int> mac);

// Weighted column k of wt (additive, whatever the model): S[i] = sum_j g_ij
// wt[k][j]; mac as for VT over the variants with |wt[k][j]| > 1e-10.
void weightColumn(const GeneGenotypes& g, const DMatrix& wt, int k, std::span<double> S, std::span<int> mac);

// The coding stopped at `column` (the columns before it are coded).
struct ColumnCodingFailure {
    int column = 0;
    NumericalExit exit;
};

// The gene's columns in one block: column k holds the subjects' scores,
// contiguous, and beside it their minor-allele counts as the checks count
// them. The engines read the columns in place.
struct CodedColumns {
    int count = 0;                    // K columns asked for
    int subjects = 0;
    ColumnMatrix scores;              // subjects x K; after a coding failure the later columns are 0
    CountMatrix minorAlleles;         // subjects x K
    // Who counts as a carrier in the checks (at least two minor alleles:
    // recessive VT and SKAT columns).
    CarrierRule carrierRule = CarrierRule::AnyAllele;
    std::optional<ColumnCodingFailure> failure;

    CodedColumns() = default;
    CodedColumns(int count, int subjects);
    std::span<const double> column(int k) const { return scores.column(static_cast<std::size_t>(k)); }
    std::span<const int> alleles(int k) const { return minorAlleles.column(static_cast<std::size_t>(k)); }
};

CodedColumns codeVtColumns(GeneticModel model, const GeneGenotypes& g, const DVector& maf_hat,
                           const DVector& thresholds, int nThresholds);
CodedColumns codeVariantColumns(SkatCoding coding, GeneticModel model, const GeneGenotypes& g);
CodedColumns codeWeightColumns(const GeneGenotypes& g, const DMatrix& wt, int nWeights);

// Additive minor-allele count over all the gene's variants (the genotype
// covariate of the primary fit behind the secondary likelihood scores).
DVector allVariantCount(const GeneGenotypes& g);
// True when some subject has a genotype above 0 at some variant.
bool anyMinorAllele(const GeneGenotypes& g);
