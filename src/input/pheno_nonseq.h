// Reader of the phenotype file for non-sequenced subjects, with the rounding
// of the primary trait of all subjects and the tabulation of the distinct
// non-sequenced values.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.nonseqPheno()` (one number per
// line, no header), rounds the sequenced (`pheno.seq_prim`, in place) and
// non-sequenced values together to at most `settings.roundingLimit()`
// distinct values, tabulates the distinct non-sequenced values and prints
// "successful". Throws FatalError with the program's message on a bad file.
NonSeq readPhenoNonseq(const Settings& settings, PhenoSeq& pheno);
