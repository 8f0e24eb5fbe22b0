// The checks of the files a run writes against the files it reads, made
// before any input is read (base/output_paths.h): the results file, the log
// file of the single-score tests, -table and -meta, each against every input
// the run reads or the user named and against one another. The detail files,
// named by the traits, are checked as soon as the phenotype file's header
// gives the trait names: every trait needs a name of its own.
#pragma once

#include <string>
#include <vector>

#include "base/output_paths.h"
#include "study/settings.h"

// The input files the run reads, and those named on the command line.
std::vector<InputName> runInputs(const Settings& settings);
// The files the run writes but its detail files.
std::vector<OutputName> runOutputs(const Settings& settings);
// Throws FatalError with the first fault (see checkOutputPaths).
void checkRunPaths(const Settings& settings);
// The detail files of the multi-score tests, named from `traitHeader` ([0]
// primary, [1..N_SEC] secondary), checked with the other outputs; nothing for
// the other tests. An empty trait name stops with "Error: secondary trait 2
// of 'pheno_seq.txt' has no name; its detail file would be the results file
// 'output.txt' itself.", two traits of one detail file with "Error:
// secondary traits 1 and 2 of 'pheno_seq.txt' would share the detail file
// 'output.txtBMI'; give them names of their own.".
void checkDetailPaths(const Settings& settings, const std::vector<std::string>& traitHeader);
