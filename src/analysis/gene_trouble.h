// What the runners do with the warnings and failures of the statistics
// layer: print the warnings in the order they arose, and decide whether a
// numerical failure is one gene's trouble (the gene gets NA and the run goes
// on) or ends the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "numeric/containers.h"
#include "output/output_files.h"
#include "study/gene_result.h"
#include "stats/score_set.h"

// The console text of StatsWarning::EmNotConverged: kEmNotConvergedWarning
// (output/output_files.h).

// Prints the warnings of `status` on the console in order and throws its
// failure (a NumericalExit) at the point where it arose among them.
void reportStatus(const StatsStatus& status);
// The same with the warnings kept as the gene's notices, to be printed with
// its rows (output/gene_output.h).
void noteStatus(const StatsStatus& status, std::vector<Notice>& notices);

// Failures reported per gene: GeneTrouble (study/gene_result.h).
std::optional<GeneTrouble> perGeneTrouble(const NumericalExit& e);

// For a failure met while computing gene `geneID`'s statistics with the null
// design `nullDesign` (its first nullRows rows): rethrows e when the run must
// end (not a per-gene failure, or a singular matrix that every gene would
// meet because a column of the null design is all zero); otherwise prints
// the per-gene warning and returns which trouble it was.
GeneTrouble acceptGeneTrouble(const NumericalExit& e, const DMatrix& nullDesign, int nullRows,
                              const std::string& geneID);
// The same without the warning: the gene's result notes it (NoticeKind::Trouble).
GeneTrouble acceptedGeneTrouble(const NumericalExit& e, const DMatrix& nullDesign, int nullRows);
