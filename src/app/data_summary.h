// The data summary printed after the input files are read.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// Prints "\nDATA SUMMARY:", the design, the variant (and gene) counts, the
// secondary traits, the subjects and the covariates, the header names of the
// primary trait (not under random sampling), secondary traits and covariates,
// then an empty line.
void printDataSummary(const Settings& settings, const Study& study);
