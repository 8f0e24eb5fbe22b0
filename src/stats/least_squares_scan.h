// Least-squares checks and score tests of one score column after another over
// the same subjects, covariates and traits: the scan of single variants and
// the T1, T5 and MB burden scores under the least-squares method.
//
// The results are bit for bit those of checkScore, linearScoreTest and
// linearEffectEstimate on the same subjects: every sum is formed from the
// same products in the same subject order, and the same small matrices are
// inverted. The saving comes from three facts:
//  - the sums of products of the fixed columns (covariates, traits) and the
//    null fit of each model do not depend on the score: they are formed once
//    for the sample and kept;
//  - adding a zero product leaves a floating-point sum unchanged when every
//    value is finite, so sums with the score run over the subjects with a
//    non-zero score only (a rare variant's carriers);
//  - a subject left out of one score (a missing genotype) changes that
//    score's sample: its fixed sums and null fits are formed again over the
//    remaining subjects, in one pass and in subject order, which a downdate
//    (subtracting the subject's products) would not reproduce to the bit.
// What stays per score is O(n) (the carrier count and the residual sum of
// squares of the fit with the score) plus O(n m^2) for a score with subjects
// left out (m fixed columns).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "numeric/factorization.h"
#include "numeric/matrix.h"
#include "stats/checks.h"
#include "stats/least_squares.h"
#include "stats/score_set.h"

class LeastSquaresScan {
public:
    // The sample: subject i (0 .. rows.size()-1, in sample order) is entry
    // rows[i] of the score vectors handed to ScanScore. `columns` holds the
    // fixed columns row by row (rows.size() x width); the first `covariates`
    // are the covariates of the collinearity check, intercept first.
    LeastSquaresScan(std::vector<int> rows, int covariates, int width, std::vector<double> columns);

    // A regression of column `trait` on the columns `design` (intercept
    // first, as the null design of linearScoreTest); returns its number.
    // Its null fit over the whole sample is formed here: once every model
    // is added the scan is not changed again, and one scan serves every
    // thread at once.
    int addModel(int trait, std::vector<int> design);

    int subjects() const { return static_cast<int>(rows_.size()); }
    const std::vector<int>& rows() const { return rows_; }

private:
    friend class ScanScore;

    struct Model {
        int trait = 0;
        std::vector<int> design;
        std::vector<double> columns;  // per subject: the design values, then the trait
    };
    // fitLeastSquaresNull of a model over a sample; when z'z is singular
    // status says so and nothing else is set.
    struct NullFit {
        FactorStatus status = FactorStatus::Ok;
        Matrix inverse;                  // (z'z)^-1
        std::vector<double> residuals;   // by sample subject; unset for those left out
        double errorVariance = 0;
        bool finite = true;              // every residual finite
    };

    const double* row(std::size_t i) const { return columns_.data() + i * width_; }
    double product(const std::vector<double>& sums, std::size_t a, std::size_t b) const {
        return sums[a * width_ + b];
    }
    // Sums of products of the fixed columns over the sample without the
    // subjects `leftOut` (ascending sample positions), width x width.
    std::vector<double> productSums(const std::vector<int>& leftOut) const;
    NullFit nullFit(const Model& model, const std::vector<double>& sums, const std::vector<int>& leftOut) const;

    std::vector<int> rows_;
    bool identity_ = true;           // rows_[i] == i throughout
    std::size_t covariates_ = 0;
    std::size_t width_ = 0;
    std::vector<double> columns_;
    bool finite_ = true;             // every fixed value finite
    // Per subject the products of its fixed values, column pairs a <= b in
    // row order, padded with zeros to a multiple of kPairBlock: what the sums
    // of a sample with subjects left out add up. Formed by the first score
    // that leaves subjects out (a run whose scores leave none out, or that
    // uses no scan, never forms it), once for every thread; not formed
    // (pairsPadded_ = 0) beyond kMaxKeptProducts values.
    static constexpr std::size_t kPairBlock = 16;
    static constexpr std::size_t kMaxKeptProducts = std::size_t{1} << 22;
    struct ProductTable {
        std::once_flag formed;
        std::vector<double> values;
    };
    const std::vector<double>& products() const;
    std::unique_ptr<ProductTable> products_ = std::make_unique<ProductTable>();
    std::size_t pairsPadded_ = 0;
    std::vector<double> sums_;       // productSums over the whole sample
    std::vector<Model> models_;
    std::vector<NullFit> fits_;      // per model, over the whole sample
};

// One score column over the sample of a scan. `score`, `mac` and `leftOut`
// are indexed as the scan's rows say; subjects with leftOut != 0 are not in
// this score's sample. The scores and the scan must outlive the object.
class ScanScore {
public:
    ScanScore(const LeastSquaresScan& scan, std::span<const double> score, std::span<const int> mac,
              std::span<const int> leftOut);

    // Subjects in this score's sample.
    int subjects() const { return n_; }
    // The sum of the score over this score's sample (from its non-zero values).
    double scoreSum() const;
    // checkScore over this score's sample.
    ScoreChecks checks(CarrierRule rule, int minCarriers) const;
    // linearScoreTest and linearEffectEstimate of model `model` over this
    // score's sample; a singular cross-product matrix gives the status
    // Singular.
    LinearScore scoreTest(int model);
    LinearEffect effect(int model);

private:
    const LeastSquaresScan::NullFit& fit(int model);
    double scoreAt(int i) const {
        return scan_.identity_ ? score_[i] : score_[scan_.rows_[i]];
    }
    // Calls f(i) for every subject of this score's sample, in order.
    template <class F>
    void forSample(F&& f) const;

    const LeastSquaresScan& scan_;
    std::span<const double> score_;
    std::vector<int> leftOut_;             // ascending sample positions
    std::vector<int> nonZero_;             // sample positions with a non-zero score, ascending
    int n_ = 0;
    int carriers_[2] = {0, 0};             // by CarrierRule: any allele, two or more
    int alleleCount_ = 0;
    bool singleValued_ = true;
    std::vector<double> ownSums_;          // when subjects are left out
    const std::vector<double>* sums_ = nullptr;
    double scoreSquares_ = 0;              // sum of score^2
    std::vector<double> scoreProducts_;    // sum of score * column, per fixed column
    std::vector<std::optional<LeastSquaresScan::NullFit>> ownFits_;  // when subjects are left out
};
