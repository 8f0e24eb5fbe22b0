/*
 * Builds the analysis sample pieces that the runners share: the sample sizes with the y10 and c10
 * vectors, a trait's covariate design led by an intercept, a design widened by one column, a check
 * for an all-zero design column, and an order that puts a secondary trait's observed subjects
 * first. None of these keeps state between calls.
 */
#include "analysis/sample_layout.h"

#include <cmath>

#include "study/settings.h"
#include "study/study.h"

void initSampleLayout(const Settings& settings, const Study& study, int n1, int& n, int& n10,
                      DVector& y10, IVector& c10) {
    const bool nonseq = settings.useNonseq();
    const int n0 = nonseq ? study.nonseq.n0 : 0;
    const int N0 = nonseq ? study.nonseq.N0 : 0;
    // Example: n1 = 100 and 3 distinct non-sequenced values from N0 = 40 subjects give n10 = 103
    // and n = 140; without the non-sequenced data both equal n1.
    n10 = n1 + n0;
    n = n1 + N0;
    y10 = dvector(0, n10 - 1);
    c10 = ivector(0, n10 - 1);
    // Only c10 gets its sequenced entries here; y10[0..n1-1] are left for the caller to fill in
    // its own subject order.
    for (int i = 0; i < n1; ++i) c10[i] = 1;
    for (int t = 0; t < n0; ++t) {
        y10[n1 + t] = study.nonseq.nonseq_prim_unique[t];
        c10[n1 + t] = study.nonseq.c0[t];
    }
}

DMatrix traitDesign(const DMatrix& covariates, int rows, int p, const std::vector<std::vector<char>>& uses, int s) {
    const std::vector<char>& used = uses[static_cast<std::size_t>(s)];
    int columns = 1;
    for (int k = 0; k < p - 1; ++k)
        if (used[static_cast<std::size_t>(k)]) ++columns;
    DMatrix z = dmatrix(0, rows - 1, 0, columns - 1);
    for (int i = 0; i < rows; ++i) z[i][0] = 1.0;
    int column = 1;
    for (int k = 0; k < p - 1; ++k) {
        if (!used[static_cast<std::size_t>(k)]) continue;
        // Covariate column 0 is never read, because selection k maps to column k + 1. With p = 4
        // and uses[s] = {1, 0, 1}, the design holds the intercept, covariate 1 and covariate 3.
        for (int i = 0; i < rows; ++i) z[i][column] = covariates[i][k + 1];
        ++column;
    }
    return z;
}

DMatrix withLastColumn(const DMatrix& design, int rows, const DVector& last) {
    const auto columns = design.cols();
    DMatrix z = dmatrix(0, rows - 1, 0, columns);
    for (int i = 0; i < rows; ++i) {
        for (std::int64_t d = 0; d < columns; ++d) z[i][d] = design[i][d];
        z[i][columns] = last[i];
    }
    return z;
}

bool designHasZeroColumn(const DMatrix& z, int rows) {
    for (std::int64_t d = 0; d < z.cols(); ++d) {
        bool zero = true;
        for (int i = 0; i < rows && zero; ++i) zero = z[i][d] == 0.0;
        if (zero) return true;
    }
    return false;
}

SecondaryOrder secondaryTraitOrder(const Study& study, int trait, const std::vector<int>& subjects) {
    const DMatrix& sec = study.pheno.sec;
    const int count = static_cast<int>(subjects.size());
    SecondaryOrder out;
    out.order.resize(subjects.size());
    for (int a = 0; a < count; ++a)
        if (!std::isnan(sec[subjects[static_cast<std::size_t>(a)]][trait - 1]))
            out.order[static_cast<std::size_t>(out.n2++)] = a;
    int pos = out.n2;
    for (int a = 0; a < count; ++a)
        if (std::isnan(sec[subjects[static_cast<std::size_t>(a)]][trait - 1]))
            out.order[static_cast<std::size_t>(pos++)] = a;
    return out;
}
