/*
 * Builds per-subject burden scores for a gene. burdenScores first flags the variants that enter
 * the burden under the test's weight rule and sums each subject's alleles on them into mac_all. It
 * then takes one of three paths: a dominant carrier indicator, a recessive score, or a weighted
 * additive sum. burdenVariantCount and carrierCount use the same rules, so callers' counts agree
 * with mac_all.
 */
#include "analysis/burden.h"

#include <cmath>
#include <vector>

#include "stats/genetic_model.h"
#include "stats/recessive.h"
#include "stats/variant_weights.h"
#include "study/test_registry.h"

namespace {

// The weight rule of a burden test (every burden has one).
WeightRule weightRuleOf(TestId type) { return testSpec(type).weights.value_or(WeightRule::MadsenBrowning); }

}  // namespace

// Uses the same inBurden rule as burdenScores, so this count matches the variants whose alleles
// mac_all sums.
int burdenVariantCount(TestId type, int N_SNP, const DVector& maf) {
    const WeightRule rule = weightRuleOf(type);
    int count = 0;
    for (int j = 0; j < N_SNP; ++j)
        if (inBurden(rule, maf[j])) ++count;
    return count;
}

int carrierCount(bool recessive, int n, const IVector& mac) {
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (recessive ? mac[i] >= 2 : mac[i] > 0) ++count;
    return count;
}

bool burdenScores(const BurdenInput& in, const BurdenVariants& variants, DVector& x_all,
                  IVector& mac_all, DVector& wt) {
    const int n1 = variants.n1, N_SNP = variants.N_SNP;
    const std::span<const double* const> snp = variants.snp;
    const DVector& maf = variants.maf;
    const DVector& snp_q = variants.snp_q;
    const DVector& snp_mac = variants.snp_mac;
    const DVector& snp_avc = variants.snp_avc;
    x_all = dvector(0, n1 - 1);
    mac_all = ivector(0, n1 - 1);
    wt = dvector(0, N_SNP - 1);

    const WeightRule rule = weightRuleOf(in.burdenType);
    // The rare flags are computed once here and reused for every subject and every path below.
    std::vector<char> rare(static_cast<std::size_t>(N_SNP));
    for (int j = 0; j < N_SNP; ++j) rare[j] = inBurden(rule, maf[j]);

    for (int i = 0; i < n1; ++i) {
        double sum = 0.0;
        // A NaN fails the > 0.5 test, so missing genotypes add nothing; the int cast truncates,
        // e.g. 1.7 + 0.6 = 2.3 gives 2.
        for (int j = 0; j < N_SNP; ++j)
            if (rare[j] && snp[j][i] > 0.5) sum += snp[j][i];
        mac_all[i] = static_cast<int>(sum);
    }

    const bool mb = rule == WeightRule::MadsenBrowning;
    if (!mb && in.model == GeneticModel::Dominant) {
        for (int i = 0; i < n1; ++i) {
            bool carrier = false;
            double CMC_impute = 1.0;
            // CMC_impute is the product of q² over the missing rare genotypes; two missing with q
            // = 0.9 give 0.6561, so x = 0.3439.
            for (int j = 0; j < N_SNP; ++j) {
                if (!rare[j]) continue;
                if (snp[j][i] > 0.5) carrier = true;
                else if (std::isnan(snp[j][i])) CMC_impute *= snp_q[j] * snp_q[j];
            }
            x_all[i] = carrier ? 1.0 : 1.0 - CMC_impute;
        }
        return true;
    }

    if (!mb && in.model == GeneticModel::Recessive) {
        DVector q_miss = dvector(0, N_SNP - 1);
        for (int i = 0; i < n1; ++i) {
            double s = 0.0;
            int n_miss = 0;
            for (int j = 0; j < N_SNP; ++j) {
                if (!rare[j]) continue;
                if (snp[j][i] > 0.5) s += snp[j][i];
                // Only the q of missing rare variants is packed into q_miss, with n_miss giving
                // how many entries recessiveScore should read.
                if (std::isnan(snp[j][i])) q_miss[n_miss++] = snp_q[j];
            }
            x_all[i] = recessiveScore(s, n_miss, q_miss);
        }
        return true;
    }

    double tmp = 0.0;
    for (int j = 0; j < N_SNP; ++j) {
        if (!mb) {
            wt[j] = rare[j] ? 1.0 : 0.0;
        } else if (maf[j] < in.MAF_UB) {
            const double t = in.frequencies == FrequencySource::Observed ? madsenBrowningFrequency(snp_mac[j], snp_avc[j]) : maf[j];
            wt[j] = madsenBrowningWeight(t);
        } else {
            wt[j] = 0.0;
        }
        tmp += wt[j];
    }
    // Zero total weight means no variant qualifies, so x_all is left unset and the caller skips
    // the gene.
    if (tmp == 0) return false;
    for (int i = 0; i < n1; ++i) {
        double score = 0.0;
        for (int j = 0; j < N_SNP; ++j) {
            // A missing genotype becomes its expected count 2·(1 − q); q = 0.98 gives 0.04.
            double g = std::isnan(snp[j][i]) ? 2 * (1 - snp_q[j]) : snp[j][i];
            score += wt[j] * g;
        }
        x_all[i] = score;
    }
    return true;
}
