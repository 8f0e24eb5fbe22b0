// Pieces of the analysis sample layout that every runner fills the same way:
// the non-sequenced part of y10 and c10, and the covariate design of a trait
// (intercept, then the covariates assigned to the trait, in file order).
#pragma once

#include <vector>

#include "numeric/containers.h"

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
