/*
 * Builds each trait's covariate choice. By default every trait keeps every covariate. With the
 * assignment option, the file's rows of indicators replace that default, one row per trait, and
 * each trait's pv is then recomputed from its row.
 */
#include "input/cov_select.h"

#include <algorithm>

#include "base/console.h"
#include "input/tab_file.h"
#include "base/errors.h"

CovSelection selectCovariates(const Settings& settings, const PhenoSeq& pheno) {
    const int ntraits = settings.N_SEC + 1;
    const int ncov = pheno.p - 1;
    CovSelection sel;
    sel.pv = ivector(0, ntraits - 1);
    sel.uses.assign(static_cast<std::size_t>(ntraits), std::vector<char>(static_cast<std::size_t>(ncov), 1));
    sel.pv.fill(pheno.p);
    if (!settings.whichCovOption) return sel;

    printMessage("\nCOVARIATE SELECTION FILE..........");
    const std::string& file = settings.whichCov();
    TabFile tab(file, formatText("fail\nError: Cannot open covariate assignment file '%s'.\n", file.c_str()));
    while (tab.next()) {
        const int lineNo = tab.lineNumber();
        if (lineNo == 1 && tab.fieldCount() != ncov)
            throw FatalError("fail\nError: number of covariates does not match between phenotype file and "
                             "covariate assignment file.");
        // Lines beyond one per trait are not used.
        if (lineNo > ntraits) continue;
        // An indicator above 0.5 selects the covariate.
        for (int j = 0; j < ncov; ++j)
            sel.uses[static_cast<std::size_t>(lineNo - 1)][static_cast<std::size_t>(j)] = tab.number(j) > 0.5;
    }
    tab.requireLines();
    // requireLines and this check together refuse a file with fewer rows than traits; extra rows
    // were already skipped in the loop.
    if (tab.lineNumber() < ntraits)
        throw FatalError(formatText("fail\nError: the covariate assignment file '%s' needs %d lines, one per trait.",
                                    file.c_str(), ntraits));
    printMessage("successful");

    for (int k = 0; k < ntraits; ++k) {
        const std::vector<char>& uses = sel.uses[static_cast<std::size_t>(k)];
        // pv is 1 plus the number selected: with p = 4 and indicators 1 0 1, pv is 3, and
        // selecting all gives back p.
        sel.pv[k] = 1 + static_cast<int>(std::count(uses.begin(), uses.end(), 1));
    }
    return sel;
}
