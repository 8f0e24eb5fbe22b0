// Reader of the phenotype file for sequenced subjects: primary trait,
// secondary traits and covariates, one line per subject after a header.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.seqPheno` and prints "successful";
// then, under case-control sampling, checks that the primary trait is 0 or 1.
// Throws FatalError with the program's message on a bad file.
PhenoSeq readPhenoSeq(const Settings& settings);
