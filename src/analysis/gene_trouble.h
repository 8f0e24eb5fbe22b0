// What the runners do with the warnings and failures of the statistics
// layer: keep the warnings as the gene's notices in the order they arose,
// and decide whether a numerical failure is one gene's trouble (the gene
// gets NA and the run goes on) or ends the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "numeric/containers.h"
#include "output/output_files.h"
#include "study/gene_result.h"
#include "stats/score_set.h"

// Keeps the warnings of `status` as the gene's notices in order, to be
// printed with its rows (output/gene_output.h), and throws its failure (a
// NumericalExit) at the point where it arose among them.
void noteStatus(const StatsStatus& status, std::vector<Notice>& notices);

// Failures reported per gene: GeneTrouble (study/gene_result.h).
std::optional<GeneTrouble> perGeneTrouble(const NumericalExit& e);

// For a failure met while computing a gene's statistics with the null
// design `nullDesign` (its first nullRows rows): rethrows e when the run must
// end (not a per-gene failure, or a singular matrix that every gene would
// meet because a column of the null design is all zero); otherwise returns
// which trouble it was, for the gene's result to note (NoticeKind::Trouble).
GeneTrouble acceptedGeneTrouble(const NumericalExit& e, const DMatrix& nullDesign, int nullRows);
