/*
 * Prepares covariate columns in place, one column at a time. A column with three or more distinct
 * observed values is centred on its mean and divided by its sample standard deviation, and its
 * missing (NaN) entries become 0, the mean on that scale. A column with fewer distinct values
 * keeps its observed entries, and its missing ones take the more frequent of its values. Values
 * less than 1e-15 apart count as the same value.
 */
#include "stats/covariates.h"

#include <cmath>

namespace {
constexpr double kSame = 1e-15;
}  // namespace

void covariatesProcess(int n, int p, DMatrix& covariates) {
    for (int j = 0; j < p; ++j) {
        double sum = 0.0;
        int N_nomiss = 0;
        double first = 0.0;
        double second = 0.0;
        // Counting stops at 3, because only "three or more" versus "at most two" picks the branch
        // below.
        int distinct = 0;  // 0, 1, 2 or 3 (three or more)
        int N_first = 0;
        int N_second = 0;
        for (int i = 0; i < n; ++i) {
            const double x = covariates[i][j];
            if (std::isnan(x)) continue;
            sum += x;
            ++N_nomiss;
            if (distinct == 0) {
                first = x;
                distinct = 1;
            } else if (distinct == 1 && std::fabs(x - first) > kSame) {
                second = x;
                distinct = 2;
            } else if (distinct == 2 && std::fabs(x - first) > kSame && std::fabs(x - second) > kSame) {
                distinct = 3;
            }
            // The second value is recorded before this test runs, so its first occurrence is
            // counted too.
            if (std::fabs(x - first) < kSame) ++N_first;
            if (distinct >= 2 && std::fabs(x - second) < kSame) ++N_second;
        }
        // A column never observed has neither mean nor mode; it is left as it is.
        if (N_nomiss == 0) continue;
        const double mean = sum / N_nomiss;

        if (distinct == 3) {
            double var = 0.0;
            for (int i = 0; i < n; ++i) {
                const double x = covariates[i][j];
                if (std::isnan(x)) continue;
                var += (x - mean) * (x - mean);
            }
            // Three distinct values need at least three observations, so the divisor N_nomiss - 1
            // is at least 2 and sd is positive. Example: 1, 2, 3 give mean 2, var 2 / 2 = 1, sd 1.
            const double sd = std::sqrt(var / (N_nomiss - 1));
            for (int i = 0; i < n; ++i) {
                double& x = covariates[i][j];
                x = std::isnan(x) ? 0.0 : (x - mean) / sd;
            }
        } else {
            // Binary (or constant): a tie goes to the value seen second.
            const double mode = N_first > N_second ? first : second;
            for (int i = 0; i < n; ++i)
                if (std::isnan(covariates[i][j])) covariates[i][j] = mode;
        }
    }
}
