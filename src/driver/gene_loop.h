// The analysis stage: output file creation and the loop over genes (or over
// variants without a burden), with burden scores and the test runners.
#pragma once

#include "driver/settings.h"
#include "driver/study.h"

// Creates the results file (and the log file or detail files) with headers.
void createOutputFiles(const Settings& settings, const Study& study);
// Analyses every gene of the sorted mapping file, or every variant without a burden.
void runGeneLoop(const Settings& settings, const Study& study);
