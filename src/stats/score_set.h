// The score set of one gene under one framework (least squares primary,
// marginal or conditional; likelihood primary or secondary): the scores of
// the gene's coded columns (one per burden, VT threshold, weight column or
// variant), their covariance and counts, and what happened while computing
// them. Every gene-level test is a function of a score set.
#pragma once

#include <optional>
#include <vector>

#include "base/errors.h"
#include "numeric/containers.h"

// Something met while computing scores that the runner reports on the
// console, in the order it arose.
enum class StatsWarning {
    EmNotConverged,  // an EM fit reached its iteration limit without converging
};

// Iterations of the EM fit behind a likelihood score.
struct EmOutcome {
    int iterations = 0;
    bool converged = true;
};

// What happened while computing a result besides its numbers: the warnings in
// the order they arose and, when the computation stopped, the numerical
// failure and how many of those warnings arose before it. The runner reports
// them in that order (a warning, then the failure, or the other way round).
struct StatsStatus {
    std::vector<StatsWarning> warnings;
    std::optional<NumericalExit> failure;
    std::size_t warningsBeforeFailure = 0;

    bool ok() const { return !failure; }
    void warn(StatsWarning warning) { warnings.push_back(warning); }
    void fail(const NumericalExit& exit) {
        failure = exit;
        warningsBeforeFailure = warnings.size();
    }
};

// Least squares: the error variance behind V was estimated with n
// (Divisor N) or n - coefficients (NMinusCoefficients) degrees of freedom,
// over n subjects and a null design of `coefficients` columns.
enum class LsVarianceDivisor { N, NMinusCoefficients };
struct LsScale {
    int n = 0;
    int coefficients = 0;
    LsVarianceDivisor divisor = LsVarianceDivisor::NMinusCoefficients;
};

struct ScoreSet {
    DVector U;                           // K scores, 0-based
    DMatrix V;                           // K x K covariance, 0-based
    std::vector<int> carrierCounts;      // per column
    std::vector<int> minorAlleleCounts;  // per column
    int usableColumns = 0;               // columns kept (positive variance, enough carriers)
    std::optional<EmOutcome> em;         // likelihood frameworks only
    // Warnings in the order they arose, and the numerical stop met while
    // scoring (after all of them) if there was one.
    StatsStatus status;
    std::optional<LsScale> ls;           // least-squares frameworks only
};

// Estimate of a coefficient and its standard error.
struct EffectEstimate {
    double estimate = 0;
    double standardError = 0;
};

// Score U of one column, its variance V and the statistic T = U / sqrt(V);
// the EM fit behind it (likelihood tests only) and what happened on the way.
struct ScoreTestResult {
    double U = 0, V = 0, T = 0;
    std::optional<EmOutcome> em;
    StatsStatus status;
};
