// The least-squares engine of one trait: its subjects, fixed columns
// (covariates, intercept, traits) and null fits, formed once per run and
// shared by every worker, and the scores of columns added to the trait's
// regression on its design.
//
// Two paths read the same frame and fits:
//  - `score`: K coded columns at once (the multi-score tests and the summary
//    statistics), U = e'S / sigma^2 and V with the error variance estimated
//    with n - coefficients degrees of freedom (ScoreSet::ls says so);
//  - the scan (`scan`, `scoreOne`, `effect`): one score column after another,
//    with subjects left out where the score is missing (the single-score
//    tests: the scan of single variants and the T1, T5 and MB burdens),
//    bit for bit linearScoreTest's numbers on the subjects kept, on the
//    scale of `score` but with the divisor n.
// The engine is immutable once built: every whole-sample fit is formed by
// the constructor. A fit or estimate whose cross-product matrix is singular
// is a status inside the engine; it leaves the engine as the program's
// report of a singular matrix (NumericalExit::singularMatrix), in the score
// set's status or thrown, where a score needs that fit.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "numeric/containers.h"
#include "stats/coded_columns.h"
#include "stats/least_squares.h"
#include "stats/least_squares_scan.h"
#include "stats/score_set.h"

// The models of a trait: the primary trait on its design, a secondary trait
// on its design (marginal), and the same with the primary trait added as the
// last column of the design (conditional).
enum class LsModel { Primary, Marginal, Conditional };

// The fixed columns of a trait's subjects.
struct LsFrame {
    std::vector<int> rows;            // per subject its index in the score vectors of the scan
    int covariates = 0;               // the first columns: the covariates of the scan's collinearity check
    int width = 0;                    // fixed columns per subject
    std::vector<double> columns;      // rows.size() x width, subject by subject
    std::optional<int> trait;         // the trait's column; absent: a frame for the checks only
    std::vector<int> design;          // the trait's design columns, intercept first
    std::optional<int> conditioning;  // the primary trait's column (the conditional model)
};

// The frame of a trait y on the design z (n x D, intercept in column 0),
// with an optional conditioning column: columns z, then y, then it; every
// column of z is a covariate and part of the design; rows 0 .. n-1.
LsFrame lsFrameOf(int n, const DVector& y, const DMatrix& z, const DVector* conditioning = nullptr);

class LeastSquaresEngine {
public:
    // `models` must name models the frame can form (Conditional needs the
    // conditioning column; none without a trait).
    LeastSquaresEngine(LsFrame frame, std::span<const LsModel> models);

    int subjects() const { return scan_.subjects(); }
    const std::vector<int>& rows() const { return scan_.rows(); }
    bool has(LsModel model) const { return fitOf(model) != nullptr; }
    // The null design of the model over every subject (n x D, 0-based).
    const DMatrix& design(LsModel model) const;

    // Scores of the columns (coded for the frame's subjects, in its order):
    // each column is checked against the model's design and dropped when it
    // fails, U_k = e'S_k / sigma^2 and V_kl = s2 (S_k'S_l - S_k'z (z'z)^-1 z'S_l)
    // / sigma^4 with sigma^2 = RSS / n and s2 = RSS / (n - D). A numerical
    // stop comes back in the status: a singular null fit for the primary
    // model before the checks, for a secondary trait's after them and only
    // when some column passes (where the fit used to be made); a coding
    // failure of the columns in place of the checks (the carrier counts
    // then left at 0).
    ScoreSet score(const CodedColumns& columns, LsModel model, int minCarriers) const;

    // One score column over the frame's subjects; entry rows()[i] of the
    // vectors belongs to subject i, and subjects with leftOut != 0 are not in
    // its sample. The vectors and the engine must outlive the object.
    ScanScore scan(const DVector& score, const IVector& mac, const IVector& leftOut) const {
        return ScanScore(scan_, {score.data(), score.size()}, {mac.data(), mac.size()},
                         {leftOut.data(), leftOut.size()});
    }
    // The score test of the scan's column in `model`: U = e'S / sigma^2 and
    // V = (S'S - S'z (z'z)^-1 z'S) / sigma^2 (the error variance with divisor
    // n), and T = U / sqrt(V) as formed on the trait's scale. A singular
    // system throws NumericalExit::singularMatrix().
    ScoreTestResult scoreOne(ScanScore& column, LsModel model) const;
    // The coefficient of the scan's column in the model and its standard
    // error; a singular system throws as scoreOne does.
    EffectEstimate effect(ScanScore& column, LsModel model) const;

private:
    struct ModelFit {
        LsModel model;
        int scanModel = 0;         // its number in scan_
        DMatrix z;                 // n x D, as the checks and the runners read it
        LeastSquaresNullFit fit;   // fitLeastSquaresNull over every subject
    };
    const ModelFit* fitOf(LsModel model) const;
    const ModelFit& at(LsModel model) const;

    LeastSquaresScan scan_;
    std::vector<ModelFit> fits_;
};
