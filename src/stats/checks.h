// Carrier, variation and collinearity checks of one score column.
#pragma once

#include <span>

#include "numeric/containers.h"

// Who counts as a carrier: any rare minor allele, or at least two (the
// recessive rule).
enum class CarrierRule { AnyAllele, TwoOrMoreAlleles };

struct ScoreChecks {
    int alleleCount = 0;          // sum of the rare minor alleles carried
    int carriers = 0;             // subjects that count as carriers under the rule
    bool tooFewCarriers = false;  // carriers < the lower bound
    bool singleValued = false;    // the score takes one value only
    bool collinear = false;       // |det(X'X)| < 1e-20 with X = (score, covariates)
    bool passed() const { return !tooFewCarriers && !singleValued && !collinear; }
};

// The checks of `score` over the first n subjects, with mac their rare minor
// allele counts and covariates their design rows (n x p).
ScoreChecks checkScore(CarrierRule rule, int n, int p, int minCarriers, std::span<const int> mac,
                       std::span<const double> score, const DMatrix& covariates);
inline ScoreChecks checkScore(CarrierRule rule, int n, int p, int minCarriers, const IVector& mac,
                              const DVector& score, const DMatrix& covariates) {
    return checkScore(rule, n, p, minCarriers, std::span<const int>(mac.data(), mac.size()),
                      std::span<const double>(score.data(), score.size()), covariates);
}
