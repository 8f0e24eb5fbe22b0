// Per-trait covariate selection: every covariate for every trait, or the
// choice of the covariate assignment file (option -cov).
#pragma once

#include "study/settings.h"
#include "study/study.h"

// With -cov: prints the stage heading, reads `settings.whichCov()` (one line per
// trait, one indicator per covariate column; > 0.5 selects) and prints
// "successful". Without: every trait uses all p covariates. Throws FatalError
// with the program's message on a bad file.
CovSelection selectCovariates(const Settings& settings, const PhenoSeq& pheno);
