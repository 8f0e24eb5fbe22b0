// Carrier, variation and collinearity checks of one score column.
#include "stats/checks.h"

#include "numeric/linalg.h"

#include <cmath>
#include <vector>

// The collinearity test uses the determinant of the cross-product matrix of
// (score, covariates), held 1-based for the LU routines.
ScoreChecks checkScore(CarrierRule rule, int n, int p, int minCarriers, std::span<const int> mac,
                       std::span<const double> score, const DMatrix& covariates) {
    ScoreChecks out;

    // With no subject the score is trivially single-valued and X'X is zero.
    const double s0 = n > 0 ? score[0] : 0.0;
    bool single_valued = true;
    for (int i = 0; i < n; ++i) {
        if (rule == CarrierRule::TwoOrMoreAlleles ? mac[i] >= 2 : mac[i] > 0) ++out.carriers;
        out.alleleCount += mac[i];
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

    out.tooFewCarriers = out.carriers < minCarriers;
    out.singleValued = single_valued;
    out.collinear = std::fabs(Determinant(xtx, k)) < 1e-20;
    return out;
}
