// The recessive score of one subject: the probability of carrying at least
// two rare minor alleles, given the alleles observed and the genotypes missing.
#pragma once

#include "numeric/containers.h"

// P(at least two rare minor alleles) given `observed` (0 or 1) rare minor
// alleles observed and nMissing missing genotypes with 1 - frequency
// majorFrequency[0..nMissing-1] (independent, Hardy-Weinberg). Any other
// observed count throws NumericalExit ("Only type=0 or 1 is acceptable",
// kind RecessiveType, standard output).
double probabilityAtLeastTwoRareAlleles(double observed, int nMissing,
                                        const DVector& majorFrequency);

// The recessive score: 1 with at least two rare minor alleles observed, 0
// with fewer and nothing missing, else the probability above.
double recessiveScore(double observed, int nMissing, const DVector& majorFrequency);
