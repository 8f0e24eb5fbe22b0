/*
 * Burden membership by frequency limit, the Madsen-Browning frequency and weight, and the Beta(1,
 * 25) weight from GSL's density.
 */
#include "stats/variant_weights.h"

#include <gsl/gsl_randist.h>

#include <cmath>

bool inBurden(WeightRule rule, double f) {
    switch (rule) {
    case WeightRule::T1: return f < kT1FrequencyLimit;
    case WeightRule::T5: return f < kT5FrequencyLimit;
    case WeightRule::MadsenBrowning:
    case WeightRule::Beta: return true;
    }
    return true;
}

double madsenBrowningFrequency(double minorAlleles, double calledSubjects) {
    // Adding one allele and two calls keeps t inside (0, 1), so the weight stays finite: 0 minor
    // alleles in 10 called gives 1/22.
    return (minorAlleles + 1) / (2 * calledSubjects + 2);
}

double madsenBrowningWeight(double t) { return 1 / std::sqrt(t * (1 - t)); }

double betaWeight(double f) { return gsl_ran_beta_pdf(f, 1.0, 25.0); }
