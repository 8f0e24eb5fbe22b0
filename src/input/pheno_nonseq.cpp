/*
 * Reads one number per line for the non-sequenced subjects, stopping on a missing or too-large
 * value. It then rounds those numbers together with the sequenced primary trait `pheno.seq_prim`
 * (its first `pheno.n1` entries), so both groups share one precision, and writes the rounded
 * sequenced values back in place. Finally it tabulates the distinct non-sequenced values, with
 * `c0[k]` counting the subjects that hold the k-th distinct value.
 */
#include "input/pheno_nonseq.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/console.h"
#include "input/tab_file.h"
#include "input/text_fields.h"
#include "base/errors.h"
#include "stats/rounding.h"

NonSeq readPhenoNonseq(const Settings& settings, PhenoSeq& pheno) {
    printMessage("\nPHENOTYPE FILE FOR NON-SEQUENCED SUBJECTS..........");
    const std::string& file = settings.nonseqPheno();
    TabFile tab(file, formatText("fail\nError: Cannot open phenotype file for non-sequenced subjects '%s'.\n",
                                 file.c_str()));
    std::vector<double> values;
    // One value per line; further fields (all lines alike) are not used.
    while (tab.next()) {
        const std::string_view f = tab.fields()[0];
        // A missing primary value stops the run; only field 0 is read, so the message always names
        // column 1.
        if (isMissingEntry(f)) throw FatalError(primaryMissingMessage(tab.lineNumber(), 1, file));
        const double y = tab.number(0);
        if (std::fabs(y) > kLargestMagnitude) throw FatalError(tooLargeMessage(tab.lineNumber(), 1, file, f));
        values.push_back(y);
    }
    tab.requireLines();

    NonSeq ns;
    ns.N0 = static_cast<int>(values.size());
    ns.nonseq_prim = dvector(0, ns.N0 - 1);
    for (int i = 0; i < ns.N0; ++i) ns.nonseq_prim[i] = values[i];

    // Sequenced and non-sequenced values are rounded together, with one precision.
    const int n1 = pheno.n1;
    // The sum is taken as long, so `n1 + N0` is not computed in int.
    const long ntotal = static_cast<long>(n1) + ns.N0;
    DVector joined = dvector(0, ntotal - 1);
    for (int i = 0; i < n1; ++i) joined[i] = pheno.seq_prim[i];
    for (int i = 0; i < ns.N0; ++i) joined[n1 + i] = ns.nonseq_prim[i];
    // `joined` keeps sequenced values at 0..n1-1 and non-sequenced ones after them. With n1=3 and
    // N0=2, rounded[3] and rounded[4] go back to nonseq_prim[0] and nonseq_prim[1].
    const RoundedValues rounding = roundToDistinctLimit(settings.roundingLimit(), ntotal, joined);
    const DVector& rounded = rounding.values;
    const long nUnique = rounding.distinct;
    printMessage(formatText("There are %d distinct values for the primary trait after rounding\n",
                            static_cast<int>(nUnique)));
    for (int i = 0; i < n1; ++i) pheno.seq_prim[i] = rounded[i];
    for (int i = 0; i < ns.N0; ++i) ns.nonseq_prim[i] = rounded[n1 + i];

    // `distinct.index[i]` gives the slot of subject i among the distinct values. For rounded
    // values 2, 5, 2 this gives n0=2, with counts 2 and 1 summing to N0=3.
    DistinctValues distinct = distinctValues(ns.N0, ns.nonseq_prim);
    ns.nonseq_prim_unique = std::move(distinct.values);
    ns.n0 = distinct.count;
    const IVector& indexUnique = distinct.index;
    ns.c0 = ivector(0, ns.n0 - 1);
    // The counts are built with `+=` below, so they must start at zero.
    ns.c0.fill(0);
    for (int i = 0; i < ns.N0; ++i) ns.c0[indexUnique[i]] += 1;
    printMessage("successful");
    return ns;
}
