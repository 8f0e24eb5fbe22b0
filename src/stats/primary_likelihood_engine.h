// The likelihood engine of the primary trait under trait-dependent sampling:
// built once per run from the trait's frame (every sequenced subject in file
// order, the non-sequenced values with their counts, the trait's design),
// immutable, and shared by the workers. Its null fits (the EM on the design
// and the nuisance block F22 of the constrained information, which do not
// involve any tested column) are made once per sample, named by the frame
// positions the sample leaves out (SampleKey, stats/shared_fits.h), and shared
// by every gene, the tests and the summary statistics alike.
//
// Three calls read the same null:
//  - `score`: K coded columns at once (the multi-score tests and the summary
//    statistics): each column checked and dropped when it fails or its
//    variance is not positive, U_k the efficient score, V the efficient
//    information F11 - F12 F22^-1 F21 (stats/prim_information.h);
//  - `scoreOne`: one burden or variant score, checked by the runner (the
//    single-score tests): the one-column form of the same statistic, which
//    forms the burden's row of the information in one pass over the
//    subjects with a nonzero score and solves F22 by the support block's
//    Woodbury form and a Schur complement (or F22 inverted whole when that is
//    no dearer); it agrees with `score` to rounding;
//  - `fullFit`: the effect estimate, the EM with the burden in the design.
//
// Nothing here prints or throws: a numerical stop met while building a null
// is kept and every call reports it where a fit made for that gene would
// have met it: a stop of the EM before anything else, a stop of the
// nuisance factorisation after the EM's warning (and, for `score`, only when
// some column survives the checks).
#pragma once

#include <memory>
#include <optional>

#include "base/errors.h"
#include "numeric/containers.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/prim_information.h"
#include "stats/score_set.h"
#include "stats/shared_fits.h"

// Which forms of the nuisance block a run needs: the one-column form
// (single-score tests) and the K-column form (multi-score tests and summary
// statistics). A null builds only those.
struct PrimaryScoreForms {
    bool oneColumn = true;
    bool columns = true;
};

// The null of one sample.
struct PrimaryNull {
    TdsSample sample;                    // the frame's subjects less those left out
    TdsFit fit;                          // the EM on sample.z (when em is set)
    std::optional<EmOutcome> em;         // absent when the EM itself failed
    std::optional<NumericalExit> emFailure;

    // The one-column form of F22 (covariate coefficients, sigma^2, free
    // support probabilities; order n1 + p). structured: J_BB solved by the
    // Woodbury identity (schur.supportBlock), W = J_BB^-1 J_BA (nB x nA,
    // 0-based) and invS = (J_AA - J_AB W)^-1 (1-based, order p + 1);
    // otherwise invF22 = F22^-1 (1-based).
    struct OneColumn {
        bool built = false;
        bool structured = false;
        SupportSchur schur;
        DMatrix W, invS, invF22;
        DVector R1, R2, R3;              // tdsResidualMoments at the fit
        DMatrix phiByQ;                  // phi0[t][i] / q_i (whole form; the solver holds it otherwise)
        DMatrix vz;                      // expected head scores v_j (n10 x (p + 1))
        std::optional<NumericalExit> failure;
    } one;

    // The K-column form.
    std::optional<PrimNullInfo> info;
    std::optional<NumericalExit> infoFailure;
};

class PrimaryLikelihoodEngine {
public:
    // `threads`: the first null fit's E-step is split over that many threads
    // (same numbers); `tolerance`: the EM's convergence rule.
    explicit PrimaryLikelihoodEngine(TdsSample frame, int threads = 1, PrimaryScoreForms forms = {},
                                     double tolerance = 1e-4);

    const TdsSample& frame() const { return frame_; }
    // The sample of `key`: the frame without the subjects it leaves out.
    TdsSample sampleOf(const SampleKey& key) const;
    // The null of `key`, shared (built on first use).
    std::shared_ptr<const PrimaryNull> null(const SampleKey& key) const;

    // Scores of the columns (coded for the key's subjects, in frame order).
    ScoreSet score(const CodedColumns& columns, const SampleKey& key, int minCarriers) const;
    // U, V, T = U / sqrt(V) and the null EM's outcome of one score column g
    // (the key's subjects, frame order); U, V and T are set only when the
    // status is ok.
    ScoreTestResult scoreOne(const DVector& g, const SampleKey& key) const;
    // The fit with g as the first design column (the effect estimate).
    PrimaryFullFit fullFit(const DVector& g, const SampleKey& key) const;

    // The null of a sample built alone, and the two scorings at a given null
    // (what the calls above do with the shared null of their key).
    static PrimaryNull buildNull(TdsSample sample, PrimaryScoreForms forms, double tolerance, int threads);
    static ScoreSet scoreAt(const PrimaryNull& null, const CodedColumns& columns, int minCarriers);
    static ScoreTestResult scoreOneAt(const PrimaryNull& null, const DVector& g);

private:
    TdsSample frame_;
    PrimaryScoreForms forms_;
    double tolerance_;
    mutable SharedFits<PrimaryNull> nulls_;
};
