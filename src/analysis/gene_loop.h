// The analysis stage: the loop over genes (or over variants without a
// burden), with burden scores and the test runners.
#pragma once

#include "output/run_files.h"
#include "output/run_report.h"
#include "study/run_layout.h"
#include "study/settings.h"
#include "study/study.h"

// Analyses every gene of the sorted mapping file, or every variant without a
// burden, writing the rows to `files` (their headers written) in gene order;
// the progress on standard error (a line on a terminal, else log lines).
// Returns what
// became of the genes. When `files` writes a summary file (-meta), each
// gene's summary statistics are appended to it in gene order too, also for a
// gene the test skips.
// `layout` is the run's, from which the files' headers were written.
RunCounts runGeneLoop(const Settings& settings, const Study& study, const RunLayout& layout, RunFiles& files);
