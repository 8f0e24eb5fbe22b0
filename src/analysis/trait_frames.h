// The analysis frames of the traits: the layout of the analysis sample that
// every runner fills the same way (the non-sequenced part of y10 and c10,
// the covariate design of a trait: intercept, then the covariates assigned to
// the trait, in file order; the order of a secondary trait's subjects), and
// the least-squares frames of a run's traits with the engine of each
// (stats/least_squares_engine.h): built once from the study, immutable, and
// shared by every worker, the tests and the summary statistics alike.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "numeric/containers.h"
#include "stats/em_tds.h"
#include "stats/least_squares_engine.h"
#include "stats/secondary_sample.h"

struct Settings;
struct Study;

// n = n1 + N0 and n10 = n1 + n0 when the non-sequenced data are used, else
// both n1. y10 gets n10 entries (the distinct non-sequenced values from n1
// on), c10 n10 entries (1 for the sequenced subjects, then the counts).
void initSampleLayout(const Settings& settings, const Study& study, int n1, int& n, int& n10,
                      DVector& y10, IVector& c10);

// rows x (1 + covariates of trait s): column 0 = 1.0, then covariates[i][k + 1]
// for every k that uses[s][k] selects (CovSelection::uses).
DMatrix traitDesign(const DMatrix& covariates, int rows, int p, const std::vector<std::vector<char>>& uses, int s);

// The same design with one more column holding `last` (the primary trait of
// the conditional least-squares test).
DMatrix withLastColumn(const DMatrix& design, int rows, const DVector& last);

// True when a column of the first `rows` rows of z is all zero: the
// cross-product matrix of such a design has a row of zeros for every gene
// alike, so its failure is not one gene's trouble.
bool designHasZeroColumn(const DMatrix& z, int rows);

// The order of the analysis subjects for secondary trait `trait` (1-based):
// those with the trait observed first, then the others, each group in the
// order of `subjects` (subjects[a] is the study row of analysis subject a).
// order[b] is the analysis subject at position b; the first n2 have the trait.
struct SecondaryOrder {
    std::vector<int> order;
    int n2 = 0;
};
SecondaryOrder secondaryTraitOrder(const Study& study, int trait, const std::vector<int>& subjects);

// The likelihood frames of a run over every sequenced subject: the primary
// trait's sample in file order and, per secondary trait, its subjects'
// order with the primary sample laid out in it and the trait with its
// design over the subjects that have it. Built once and shared by the
// workers, the tests and the summary statistics.
struct LikelihoodFrames {
    TdsSample primary;
    struct Secondary {
        SecondaryOrder order;
        TdsSample primary;  // rows in the trait's order
        DVector y2;         // n2 values
        DMatrix z2;         // n2 x the trait's design

        // The likelihood engine's sample of the trait (a view of this frame).
        SecondaryLikelihoodSample sample(SecondaryVariance variance) const {
            return SecondaryLikelihoodSample{primary, order.n2, y2, z2, variance};
        }
    };
    std::vector<Secondary> secondary;  // [s - 1]: secondary trait s

    const Secondary& trait(int s) const { return secondary[static_cast<std::size_t>(s - 1)]; }
};
std::shared_ptr<const LikelihoodFrames> buildLikelihoodFrames(const Settings& settings, const Study& study);

// The least-squares engines of a run.
struct LeastSquaresEngines {
    // Every subject, covariates only (no model): the checks of a single
    // score before the secondary traits.
    std::optional<LeastSquaresEngine> all;
    // Without secondary traits [0]: the primary trait over every subject
    // (model Primary). Else [s - 1]: secondary trait s over the subjects with
    // it observed, in file order (Marginal, and Conditional unless the design
    // is random).
    std::vector<LeastSquaresEngine> traits;

    // The engine of trait s: 0 the primary trait (a run without secondary
    // traits), s > 0 secondary trait s.
    const LeastSquaresEngine& trait(int s) const { return traits[static_cast<std::size_t>(s > 0 ? s - 1 : 0)]; }
};

// The frames of every trait: the study's covariates, then, unless the first
// covariate is 1.0 for every subject of the frame, an intercept column, then
// the trait and (conditional test) the primary trait. A trait's design is the
// intercept and the covariates assigned to it, in file order (the design of
// traitDesign above, value for value).
std::shared_ptr<const LeastSquaresEngines> buildLeastSquaresEngines(const Settings& settings, const Study& study);
