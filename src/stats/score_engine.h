// The score engines of the multi-score tests, one per framework:
//
//   likelihood primary        PrimaryLikelihoodEngine::score (stats/primary_likelihood_engine.h)
//   likelihood secondary      SecondaryLikelihoodEngine::score (stats/secondary_likelihood_engine.h)
//   least squares             LeastSquaresEngine::score   (stats/least_squares_engine.h;
//                             the primary trait, a secondary trait marginal with
//                             its covariates, or conditional with the primary
//                             trait added as the last column)
//
// Each takes the gene's coded columns (stats/coded_columns.h) and what it
// reuses across genes (a null model fitted once per analysis sample, or the
// trait sample), and returns a ScoreSet. Every engine first checks each column
// (too few carriers, single-valued, collinear with the covariates) and drops
// the columns that fail or whose variance is not positive: a dropped column
// has U = 0 and a zero row and column of V, and usableColumns counts the
// others. Engines print nothing: warnings and a numerical stop come back in
// the ScoreSet.
#pragma once

#include <vector>

#include "numeric/containers.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/score_set.h"

// A score set of K columns with every entry zero.
ScoreSet emptyScoreSet(int K);

// Checks the first `subjects` subjects of every column against the
// covariates z (subjects x p), fills the carrier and minor-allele counts of
// `out`, and returns which columns pass (1) and which are dropped (0). A
// column whose coding failed raises that failure here, after the checks of
// the columns before it.
std::vector<char> checkColumns(const CodedColumns& columns, int subjects, const DMatrix& z,
                               int minCarriers, ScoreSet& out);

// Zeroes the score and the row and column of V of column k.
void dropColumn(ScoreSet& out, int k);

// Number of columns marked as passing.
int countRetained(const std::vector<char>& retained);
