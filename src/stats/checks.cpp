// Per-score warning checks and the recessive imputation.
#include "stats/checks.h"

#include "base/errors.h"
#include "numeric/linalg.h"

#include <cmath>
#include <vector>

// Carrier count, allele sum and the three flags of one score. The
// collinearity test uses the determinant of the cross-product matrix of
// (score, covariates), held 1-based for the LU routines.
void checkWarning2(int MODEL, int n, int p, int MAI_LB, const IVector& mac, const DVector& score,
                   const DMatrix& covariates, int& MAC, int& MAI, int& Low_MAI, int& singular_score,
                   int& singular_covariates) {
    Low_MAI = 0;
    singular_score = 0;
    singular_covariates = 0;
    MAC = 0;
    MAI = 0;

    // With no subject the score is trivially single-valued and X'X is zero.
    const double s0 = n > 0 ? score[0] : 0.0;
    bool single_valued = true;
    for (int i = 0; i < n; ++i) {
        if (MODEL == 1 ? mac[i] >= 2 : mac[i] > 0) ++MAI;
        MAC += mac[i];
        if (score[i] != s0) single_valued = false;
    }

    // X = (score, covariates); X'X at [1..p+1][1..p+1].
    const int k = p + 1;
    DMatrix xtx = dmatrix(1, k, 1, k);
    std::vector<double> row(static_cast<std::size_t>(k));
    for (int i = 0; i < n; ++i) {
        row[0] = score[i];
        for (int d = 0; d < p; ++d) row[static_cast<std::size_t>(d) + 1] = covariates[i][d];
        for (int d = 0; d < k; ++d) {
            const double xd = row[static_cast<std::size_t>(d)];
            for (int e = 0; e < k; ++e) xtx[d + 1][e + 1] += xd * row[static_cast<std::size_t>(e)];
        }
    }

    if (MAI < MAI_LB) Low_MAI = 1;
    if (single_valued) singular_score = 1;
    if (std::fabs(Determinant(xtx, k)) < 1e-20) singular_covariates = 1;
}

// P(at least two rare minor alleles) for a subject with `type` rare minor
// alleles observed and n_miss missing rare genotypes, each independently in
// Hardy-Weinberg proportions with minor-allele frequency 1 - q[k]:
// type 1 needs one more allele (1 - P(none)); type 0 needs two
// (1 - P(none) - P(exactly one)).
double getS_REC_impute(double type, int n_miss, const DVector& q) {
    if (type != 0.0 && type != 1.0)
        throw NumericalExit(NumericalExit::Kind::RecessiveType, NumericalExit::Stream::Stdout,
                            "Only type=0 or 1 is acceptable\n", "");

    double P0 = 1.0;
    for (int k = 0; k < n_miss; ++k) P0 *= q[k] * q[k];
    double impute = 1.0 - P0;
    if (type == 1.0) return impute;

    for (int k = 0; k < n_miss; ++k) {
        double exactly_one = 2.0 * (1.0 - q[k]) * q[k];
        for (int l = 0; l < n_miss; ++l)
            if (l != k) exactly_one *= q[l] * q[l];
        impute -= exactly_one;
    }
    return impute;
}
