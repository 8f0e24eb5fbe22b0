#include "input/cov_select.h"

#include "base/console.h"
#include "input/line_reader.h"
#include "input/text_fields.h"
#include "base/errors.h"

CovSelection selectCovariates(const Settings& settings, const PhenoSeq& pheno) {
    const int ntraits = settings.N_SEC + 1;
    const int ncov = pheno.p - 1;
    CovSelection sel;
    sel.pv = ivector(0, ntraits - 1);
    sel.cov_ind = dmatrix(0, ntraits - 1, 0, ncov - 1);
    sel.cov_ind.fill(1.0);
    sel.pv.fill(pheno.p);
    if (!settings.m_cov) return sel;

    printMessage("\nCOVARIATE SELECTION FILE..........");
    const std::string& file = settings.whichCov;
    LineReader reader(file);
    if (!reader.isOpen())
        throw FatalError(formatText("fail\nError: Cannot open covariate assignment file '%s'.\n", file.c_str()));
    std::vector<std::string_view> fields;
    std::string_view line;
    int firstCount = 0;
    while (reader.next(line)) {
        splitTabs(line, fields);
        const int lineNo = reader.lineNumber();
        const int count = static_cast<int>(fields.size());
        if (lineNo == 1) {
            firstCount = count;
            if (count != ncov)
                throw FatalError("fail\nError: number of covariates does not match between phenotype file and "
                                 "covariate assignment file.");
        } else if (count != firstCount) {
            throw FatalError(fieldCountMessage(lineNo, file, count, firstCount));
        }
        // Lines beyond one per trait are not used.
        if (lineNo > ntraits) continue;
        for (int j = 0; j < ncov; ++j) {
            double v = 0.0;
            if (!parseNumber(fields[j], v)) throw FatalError(notANumberMessage(lineNo, j + 1, file, fields[j]));
            sel.cov_ind[lineNo - 1][j] = v;
        }
    }
    if (reader.lineNumber() == 0) throw FatalError(emptyFileMessage(file));
    if (reader.lineNumber() < ntraits)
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
