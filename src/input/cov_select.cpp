#include "input/cov_select.h"

#include "base/console.h"
#include "input/tab_file.h"
#include "base/errors.h"

CovSelection selectCovariates(const Settings& settings, const PhenoSeq& pheno) {
    const int ntraits = settings.N_SEC + 1;
    const int ncov = pheno.p - 1;
    CovSelection sel;
    sel.pv = ivector(0, ntraits - 1);
    sel.cov_ind = dmatrix(0, ntraits - 1, 0, ncov - 1);
    sel.cov_ind.fill(1.0);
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
        for (int j = 0; j < ncov; ++j) sel.cov_ind[lineNo - 1][j] = tab.number(j);
    }
    tab.requireLines();
    if (tab.lineNumber() < ntraits)
        throw FatalError(formatText("fail\nError: the covariate assignment file '%s' needs %d lines, one per trait.",
                                    file.c_str(), ntraits));
    printMessage("successful");

    for (int k = 0; k < ntraits; ++k) {
        int used = 1;
        for (int j = 0; j < ncov; ++j)
            if (sel.cov_ind[k][j] > 0.5) ++used;
        sel.pv[k] = used;
    }
    return sel;
}
