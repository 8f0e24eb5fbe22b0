// Carrier, variation and collinearity checks of one score column.
#include "stats/checks.h"

#include <cmath>
#include <vector>

#include "numeric/factorization.h"
#include "numeric/matrix.h"

// The collinearity test uses the determinant of the cross-product matrix of
// (score, covariates), by LU decomposition (zero for a row of zeros).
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

    // X = (score, covariates); X'X.
    const auto k = static_cast<std::size_t>(p + 1);
    Matrix xtx(k, k);
    std::vector<double> row(k);
    for (int i = 0; i < n; ++i) {
        row[0] = score[i];
        for (int d = 0; d < p; ++d) row[static_cast<std::size_t>(d) + 1] = covariates[i][d];
        for (std::size_t d = 0; d < k; ++d) {
            const double xd = row[d];
            for (std::size_t e = 0; e < k; ++e) xtx(d, e) += xd * row[e];
        }
    }

    out.tooFewCarriers = out.carriers < minCarriers;
    out.singleValued = single_valued;
    out.collinear = std::fabs(LuFactorization(std::move(xtx)).determinant()) < 1e-20;
    return out;
}
