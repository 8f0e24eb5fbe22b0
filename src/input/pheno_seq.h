// Reader of the phenotype file for sequenced subjects: primary trait,
// secondary traits and covariates (and, with -id, subject IDs), one line per
// subject after a header.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.seqPheno()` and prints "successful";
// then, under case-control sampling, checks that the primary trait is 0 or 1.
// Columns take their roles by position (primary trait under TDS and CC,
// N_SEC secondary traits, covariates; the -id column taken out), or by header
// name once -primary, -secondary or -covariates is given: each role then
// holds exactly its named columns in the order named (the primary trait
// without -primary is the first column but the ID column) and other columns
// are not read. Throws FatalError with the program's message on a bad file, an
// unknown or ambiguous name, a column named twice, two subjects with one ID, a
// missing primary trait ("NA...", -999 or empty), or a trait or covariate
// beyond kLargestMagnitude. Under TDS a primary trait of two values is warned
// of.
PhenoSeq readPhenoSeq(const Settings& settings);
