/*
 * Unit tests of burdenScores and the single-variant helpers on hand-built genes. Gene stores
 * subject rows column by column, as the gene loop holds them, with each variant's frequency and q,
 * and lends burdenScores a BurdenVariants view; input() picks the test and the genetic model. The
 * cases check per-subject scores x and allele counts mac and per-variant weights wt. A missing
 * genotype is imputed from q, e.g. 2 × (1 - 0.996) alleles in the additive T1 case.
 */
#include "analysis/burden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "numeric/matrix.h"

namespace {

// A missing genotype, as the readers give it.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

struct Gene {
    int n1, N_SNP;
    ColumnMatrix snp;  // by column, as the gene loop holds a gene's genotypes
    // Mutable so that the const variants() can refill it. The pointers point into snp, so a
    // BurdenVariants is usable only while its Gene lives.
    mutable std::vector<const double*> columns;
    DVector maf, snp_q, snp_mac, snp_avc;
    BurdenVariants variants() const {
        columns.clear();
        for (int j = 0; j < N_SNP; ++j) columns.push_back(snp.column(static_cast<std::size_t>(j)).data());
        return BurdenVariants{n1, N_SNP, columns, maf, snp_q, snp_mac, snp_avc};
    }
    Gene(std::vector<std::vector<double>> rows, std::vector<double> mafs, std::vector<double> q)
        : n1(static_cast<int>(rows.size())), N_SNP(static_cast<int>(mafs.size())),
          snp(rows.size(), mafs.size()), maf(dvector(0, N_SNP - 1)),
          snp_q(dvector(0, N_SNP - 1)), snp_mac(dvector(0, N_SNP - 1)),
          snp_avc(dvector(0, N_SNP - 1)) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = 0; j < mafs.size(); ++j) snp(i, j) = rows[i][j];
        for (int j = 0; j < N_SNP; ++j) {
            maf[j] = mafs[j];
            snp_q[j] = q[j];
        }
    }
};

// Dominant wins when both flags are set.
BurdenInput input(BurdenType burden, bool dominant = false, bool recessive = false) {
    BurdenInput in;
    in.burdenType = burden;
    in.model = dominant ? GeneticModel::Dominant : (recessive ? GeneticModel::Recessive : GeneticModel::Additive);
    return in;
}

}  // namespace

TEST(Burden, T1AdditiveCountsOnlyRareVariantsAndImputesMissing) {
    Gene g({{1, 2}, {NA, 0}, {0, 0}}, {0.005, 0.02}, {0.996, 0.98});
    DVector x, wt;
    IVector mac;
    ASSERT_TRUE(burdenScores(input(BurdenType::T1), g.variants(),
                             x, mac, wt));
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(mac[0], 1);
    EXPECT_DOUBLE_EQ(x[1], 2 * 0.004);
    EXPECT_EQ(mac[1], 0);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_EQ(wt[0], 1.0);
    EXPECT_EQ(wt[1], 0.0);
}

TEST(Burden, AdditiveGeneWithoutRareVariantIsNotTestedButDominantIs) {
    Gene g({{1, 0}, {0, NA}}, {0.02, 0.03}, {0.98, 0.97});
    DVector x, wt;
    IVector mac;
    // With frequencies 0.02 and 0.03, T1 counts neither variant, so the additive call returns
    // false; the dominant call still returns true, with zero scores.
    EXPECT_FALSE(burdenScores(input(BurdenType::T1), g.variants(),
                              x, mac, wt));
    ASSERT_TRUE(burdenScores(input(BurdenType::T1, true), g.variants(), x, mac, wt));
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
}

TEST(Burden, T5DominantImputesTheChanceOfAnyMinorAllele) {
    Gene g({{NA, NA, 0}, {0, 2, NA}}, {0.01, 0.02, 0.03}, {0.99, 0.98, 0.97});
    DVector x, wt;
    IVector mac;
    ASSERT_TRUE(burdenScores(input(BurdenType::T5, true), g.variants(), x, mac, wt));
    // Subject 0 lacks both rare genotypes, so its score is the chance of any minor allele: 1 -
    // 0.99² × 0.98². Subject 1 carries two alleles, so its missing third variant adds nothing.
    EXPECT_NEAR(x[0], 1 - 0.99 * 0.99 * 0.98 * 0.98, 1e-15);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(mac[1], 2);
}

TEST(Burden, RecessiveNeedsTwoAllelesAndImputesTheRest) {
    const double q = 0.97;
    Gene g({{1, NA}, {0, NA}, {1, 1}, {2, 0}, {1, 0}}, {0.005, 0.008}, {0.99, q});
    DVector x, wt;
    IVector mac;
    ASSERT_TRUE(burdenScores(input(BurdenType::T1, false, true), g.variants(), x, mac, wt));
    // A score needs two minor alleles over the gene. Subject 0 has one and needs one more from its
    // missing variant (1 - q²); subject 1 needs two ((1 - q)²); subject 2 has one at each variant;
    // subject 4 has only one.
    EXPECT_NEAR(x[0], 1 - q * q, 1e-15);
    EXPECT_NEAR(x[1], (1 - q) * (1 - q), 1e-15);
    EXPECT_EQ(x[2], 1.0);
    EXPECT_EQ(x[3], 1.0);
    EXPECT_EQ(x[4], 0.0);
}

TEST(Burden, RecessiveNonIntegerCountIsANumericalExit) {
    Gene g({{0.75, NA}}, {0.005, 0.008}, {0.99, 0.98});
    DVector x, wt;
    IVector mac;
    EXPECT_THROW(burdenScores(input(BurdenType::T1, false, true), g.variants(), x, mac, wt),
                 NumericalExit);
}

TEST(Burden, MadsenBrowningWeights) {
    Gene g({{1, 1}, {NA, 0}}, {0.02, 0.05}, {0.99, 0.95});
    g.snp_mac[0] = 3;
    g.snp_avc[0] = 100;
    DVector x, wt;
    IVector mac;
    BurdenInput in = input(BurdenType::MB);
    in.MAF_UB = 0.05;
    ASSERT_TRUE(burdenScores(in, g.variants(), x,
                             mac, wt));
    EXPECT_DOUBLE_EQ(wt[0], 1 / std::sqrt(0.02 * 0.98));
    EXPECT_EQ(wt[1], 0.0);  // frequency equal to the bound
    // Subject 1's missing first genotype is imputed as 2 × (1 - 0.99) alleles times that variant's
    // weight. Subject 0's mac of 2 also counts the allele of the zero-weight variant.
    EXPECT_DOUBLE_EQ(x[1], wt[0] * 2 * 0.01);
    EXPECT_EQ(mac[0], 2);

    in.frequencies = FrequencySource::Observed;
    ASSERT_TRUE(burdenScores(in, g.variants(), x,
                             mac, wt));
    // Observed frequencies come from the counts, not the mapping: (MAC + 1) / (2 AVC + 2) = 4 /
    // 202 with MAC 3 and AVC 100.
    const double t = 4.0 / 202.0;
    EXPECT_DOUBLE_EQ(wt[0], 1 / std::sqrt(t * (1 - t)));
}

TEST(Burden, SingleVariantAlleleCountAndCarriers) {
    EXPECT_EQ(singleVariantAlleleCount(0), 0);
    // Values below 1, and a missing value, count no alleles.
    EXPECT_EQ(singleVariantAlleleCount(0.9), 0);
    EXPECT_EQ(singleVariantAlleleCount(1), 1);
    EXPECT_EQ(singleVariantAlleleCount(2), 2);
    EXPECT_EQ(singleVariantAlleleCount(NA), 0);
    IVector mac = ivector(0, 3);
    mac[0] = 0, mac[1] = 1, mac[2] = 2, mac[3] = 3;
    // Counts the subjects whose count exceeds the first argument: three above 0, two above 1.
    EXPECT_EQ(carrierCount(0, 4, mac), 3);
    EXPECT_EQ(carrierCount(1, 4, mac), 2);
}
