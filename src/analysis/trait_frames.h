// The least-squares frames of a run's traits, and the engine of each
// (stats/least_squares_engine.h): built once from the study, immutable, and
// shared by every worker, the tests and the summary statistics alike.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "stats/least_squares_engine.h"

struct Settings;
struct Study;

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
// traitDesign, analysis/sample_layout.h, value for value).
std::shared_ptr<const LeastSquaresEngines> buildLeastSquaresEngines(const Settings& settings, const Study& study);
