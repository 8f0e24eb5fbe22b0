// Subject scores of the multi-score columns.
#include "stats/column_scores.h"

#include "stats/checks.h"
#include "stats/recessive.h"

#include <cmath>
#include <vector>

namespace {
// Any genotype below -0.1 counts as missing, while values in [-0.1, 0) pass through as they are.
constexpr double kMissing = -0.1;
}

double additiveGenotype(double x, double q) { return x < kMissing ? 2.0 * (1.0 - q) : x; }

// Works subject by subject over rows x[i][j], computing mac first and then the score for the
// model.
void vtColumn(int MODEL, int nsub, int N_SNP, const DMatrix& x, const DVector& maf_hat,
              double threshold, const DVector& q, DVector& S, IVector& mac) {
    std::vector<int> members;
    for (int j = 0; j < N_SNP; ++j)
        if (maf_hat[j] <= threshold) members.push_back(j);

    // One slot per member variant, reused across subjects, since at most that many can be missing.
    DVector q_miss = dvector(0, static_cast<std::int64_t>(members.size()) - 1);
    for (int i = 0; i < nsub; ++i) {
        int count = 0;
        for (int j : members)
            if (x[i][j] >= 1.0) count = static_cast<int>(count + x[i][j]);
        mac[i] = count;

        if (MODEL == 2) {
            bool carrier = false;
            double none = 1.0;
            for (int j : members) {
                if (x[i][j] > 0.5) {
                    carrier = true;
                    // The loop stops at the first carried variant, so missing variants after it do
                    // not lower none.
                    break;
                }
                if (x[i][j] < kMissing) none *= q[j] * q[j];
            }
            S[i] = carrier ? 1.0 : 1.0 - none;
        } else if (MODEL == 3) {
            double observed = 0.0;
            int n_miss = 0;
            for (int j : members) {
                if (x[i][j] > 0.5) observed += x[i][j];
                if (x[i][j] < kMissing) q_miss[n_miss++] = q[j];
            }
            // Two or more observed rare alleles score 1 with no imputation. With none
            // observed-enough and nothing missing the score is 0. Only the remaining cases, such
            // as one allele observed and one variant missing, go to the probability.
            if (observed >= 2.0)
                S[i] = 1.0;
            else if (n_miss == 0)
                S[i] = 0.0;
            else
                S[i] = probabilityAtLeastTwoRareAlleles(observed, n_miss, q_miss);
        } else {
            double sum = 0.0;
            for (int j : members) sum += additiveGenotype(x[i][j], q[j]);
            S[i] = sum;
        }
    }
}

void skatColumn(SkatCoding coding, int MODEL, int nsub, int c, const DMatrix& x, const DVector& q,
                DVector& S, IVector& mac) {
    const double qc = q[c];
    const bool em_secondary = coding == SkatCoding::SecondaryEM;
    for (int i = 0; i < nsub; ++i) {
        const double g = x[i][c];
        mac[i] = g >= 1.0 ? static_cast<int>(g) : 0;
        const bool missing = g < kMissing;
        if (MODEL == 2) {
            const bool carrier = em_secondary ? g >= 1.0 : g > 0.5;
            S[i] = missing ? 1.0 - qc * qc : (carrier ? 1.0 : 0.0);
        } else if (MODEL == 3) {
            const bool homozygote = em_secondary ? g >= 2.0 : g > 1.5;
            S[i] = missing ? (1.0 - qc) * (1.0 - qc) : (homozygote ? 1.0 : 0.0);
        } else {
            S[i] = additiveGenotype(g, qc);
        }
    }
}

// Row by row: each subject's sum and count are taken over all N_SNP variants, in variant order.
void weightColumn(int nsub, int N_SNP, int k, const DMatrix& x, const DMatrix& wt,
                  const DVector& q, DVector& S, IVector& mac) {
    for (int i = 0; i < nsub; ++i) {
        int count = 0;
        double sum = 0.0;
        for (int j = 0; j < N_SNP; ++j) {
            sum += additiveGenotype(x[i][j], q[j]) * wt[k][j];
            if (std::fabs(wt[k][j]) > 1e-10 && x[i][j] >= 1.0) count = static_cast<int>(count + x[i][j]);
        }
        S[i] = sum;
        mac[i] = count;
    }
}

void ensureSize(DVector& v, int size) {
    // Reallocates when the vector is too short or its index range does not start at 0, and old
    // contents are not kept. A request for size 0 never reallocates.
    if (static_cast<int>(v.size()) < size || (size > 0 && v.lo() != 0)) v = dvector(0, size - 1);
}

void ensureSize(IVector& v, int size) {
    if (static_cast<int>(v.size()) < size || (size > 0 && v.lo() != 0)) v = ivector(0, size - 1);
}

void ensureSize(DMatrix& m, int rows, int cols) {
    // The same rule for matrices: both dimensions must be large enough and both index ranges must
    // start at 0.
    if (m.rows() < rows || m.cols() < cols || (rows > 0 && (m.rowLo() != 0 || m.colLo() != 0)))
        m = dmatrix(0, rows - 1, 0, cols - 1);
}
