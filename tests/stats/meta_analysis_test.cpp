#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "stats/meta_analysis.h"

namespace {

struct VariantSpec {
    std::string id;
    std::optional<std::string> ref, alt;
    std::optional<CountedAllele> counted;
    double f = 0;
    int carriers = 0, called = 0;
    std::optional<int> flag = std::nullopt;
    std::optional<int> otherCarriers = std::nullopt;
    std::optional<std::string> chrom = std::nullopt;
    std::optional<std::int64_t> pos = std::nullopt;
};

// A block of the given variants, scores and (full, symmetric) covariance.
SummaryBlock block(const std::vector<VariantSpec>& specs, const std::vector<double>& U,
                   const std::vector<std::vector<double>>& V) {
    SummaryBlock b;
    b.gene = "G";
    const auto m = static_cast<std::int64_t>(specs.size());
    b.U = dvector(0, m - 1);
    b.V = dmatrix(0, m - 1, 0, m - 1);
    for (std::int64_t j = 0; j < m; ++j) {
        const VariantSpec& s = specs[static_cast<std::size_t>(j)];
        SummaryVariant v;
        v.id = s.id;
        v.ref = s.ref;
        v.alt = s.alt;
        v.counted = s.counted;
        v.frequency = s.f;
        v.carriers = s.carriers;
        v.called = s.called;
        v.vtFlag = s.flag;
        v.otherCarriers = s.otherCarriers;
        v.chrom = s.chrom;
        v.pos = s.pos;
        b.variants.push_back(v);
        b.U[j] = U[static_cast<std::size_t>(j)];
        for (std::int64_t k = 0; k < m; ++k) b.V[j][k] = V[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
    }
    return b;
}

const auto kRef = CountedAllele::Ref;
const auto kAlt = CountedAllele::Alt;

}  // namespace

// The second study counts the other allele of v1 (same names, REF counted):
// its score of v1 and covariance of v1 with v2 change sign, its frequency
// turns; v3 is only in the second study. Sums, pooled frequencies (weighted
// by the subjects with a call) and carriers by hand.
TEST(MetaCombine, OrientsToTheFirstStudyAndSums) {
    const SummaryBlock a = block({{"v1", "A", "G", kAlt, 0.10, 12, 100}, {"v2", "C", "T", kAlt, 0.02, 3, 100}},
                                 {2.0, 1.0}, {{4.0, 0.5}, {0.5, 3.0}});
    const SummaryBlock b = block({{"v1", "A", "G", kRef, 0.85, 7, 50},
                                  {"v2", "C", "T", kAlt, 0.04, 4, 50},
                                  {"v3", "G", "C", kAlt, 0.01, 1, 50}},
                                 {1.5, -0.5, 0.25}, {{2.0, 0.3, 0.1}, {0.3, 1.0, 0.2}, {0.1, 0.2, 0.5}});
    const MetaGene g = combineStudies({{&a, 100, true}, {&b, 50, true}});
    ASSERT_EQ(g.variants.size(), 3u);
    EXPECT_TRUE(g.warnings.empty());
    EXPECT_EQ(g.subjects, 150);
    EXPECT_EQ(g.variants[0].id, "v1");
    EXPECT_EQ(g.variants[2].id, "v3");
    EXPECT_DOUBLE_EQ(g.U[0], 2.0 - 1.5);
    EXPECT_DOUBLE_EQ(g.U[1], 1.0 - 0.5);
    EXPECT_DOUBLE_EQ(g.U[2], 0.25);
    EXPECT_DOUBLE_EQ(g.V[0][0], 6.0);
    EXPECT_DOUBLE_EQ(g.V[0][1], 0.5 - 0.3);
    EXPECT_DOUBLE_EQ(g.V[1][0], 0.5 - 0.3);
    EXPECT_DOUBLE_EQ(g.V[0][2], -0.1);
    EXPECT_DOUBLE_EQ(g.V[1][2], 0.2);
    EXPECT_DOUBLE_EQ(g.V[1][1], 4.0);
    EXPECT_DOUBLE_EQ(g.V[2][2], 0.5);
    EXPECT_NEAR(g.variants[0].frequency, (0.10 * 100 + 0.15 * 50) / 150, 1e-15);
    EXPECT_NEAR(g.variants[1].frequency, (0.02 * 100 + 0.04 * 50) / 150, 1e-15);
    EXPECT_DOUBLE_EQ(g.variants[2].frequency, 0.01);
    EXPECT_EQ(g.variants[0].called, 150);
    EXPECT_EQ(g.variants[1].carriers, 7);
    EXPECT_EQ(g.variants[0].counted, kAlt);
}

// The same allele counted under swapped names, studies without allele
// columns, a variant named with other alleles (left out with a warning),
// and a variant of pooled variance 0 (left out).
TEST(MetaCombine, AlleleNamesMismatchesAndZeroVariance) {
    struct Case {
        const char* label;
        VariantSpec second;
        double expectedU;  // of v1, absent from the result when NaN
        bool warning;
    };
    const std::vector<Case> cases = {
        {"names swapped, same allele counted", {"v1", "G", "A", kRef, 0.2, 5, 10}, 3.0, false},
        {"names swapped, other allele counted", {"v1", "G", "A", kAlt, 0.8, 5, 10}, 1.0, false},
        {"no allele columns", {"v1", std::nullopt, std::nullopt, std::nullopt, 0.2, 5, 10}, 3.0, false},
        {"other ALT allele", {"v1", "A", "T", kAlt, 0.2, 5, 10}, std::nan(""), true},
        {"counted allele unknown", {"v1", "A", "G", std::nullopt, 0.2, 5, 10}, std::nan(""), true},
    };
    const SummaryBlock a = block({{"v1", "A", "G", kAlt, 0.2, 5, 10}, {"v2", "C", "T", kAlt, 0.1, 0, 10}},
                                 {2.0, 0.0}, {{1.0, 0.0}, {0.0, 0.0}});
    for (const Case& c : cases) {
        const SummaryBlock b = block({c.second}, {1.0}, {{1.0}});
        const MetaGene g = combineStudies({{&a, 10, true}, {&b, 10, true}});
        // v2 has variance 0 in every case.
        for (const SummaryVariant& v : g.variants) EXPECT_NE(v.id, "v2") << c.label;
        if (std::isnan(c.expectedU)) {
            EXPECT_TRUE(g.variants.empty()) << c.label;
        } else {
            ASSERT_EQ(g.variants.size(), 1u) << c.label;
            EXPECT_DOUBLE_EQ(g.U[0], c.expectedU) << c.label;
            EXPECT_DOUBLE_EQ(g.variants[0].frequency, 0.2) << c.label;
        }
        EXPECT_EQ(g.warnings.size(), c.warning ? 1u : 0u) << c.label;
        if (c.warning) {
            EXPECT_EQ(g.warnings[0], "v1") << c.label;
        }
    }
}

// A pooled frequency above 0.5 turns the variant to the other allele: its
// score, covariances with the others, frequency and counted allele.
TEST(MetaCombine, TurnsAPooledFrequencyAboveOneHalf) {
    const SummaryBlock a = block({{"v1", "A", "G", kAlt, 0.7, 50, 100}, {"v2", "C", "T", kAlt, 0.1, 15, 100}},
                                 {2.0, 1.0}, {{4.0, 0.5}, {0.5, 3.0}});
    const MetaGene g = combineStudies({{&a, 100, true}});
    ASSERT_EQ(g.variants.size(), 2u);
    EXPECT_DOUBLE_EQ(g.variants[0].frequency, 1.0 - 0.7);
    EXPECT_EQ(g.variants[0].counted, kRef);
    EXPECT_DOUBLE_EQ(g.U[0], -2.0);
    EXPECT_DOUBLE_EQ(g.V[0][0], 4.0);
    EXPECT_DOUBLE_EQ(g.V[0][1], -0.5);
    EXPECT_DOUBLE_EQ(g.U[1], 1.0);
}

// The burden tests on the sums against their direct forms: T1 takes the
// variants below 1 %, T5 below 5 %, U = sum of their scores, V = the sum of
// their covariance block, p = P(|N(0,1)| > U / sqrt(V)); MB weights
// 1 / sqrt(t (1 - t)) with t = (2 N f + 1) / (2 N + 2) for observed
// frequencies. A least-squares study's variance scale enters V.
TEST(MetaTests, BurdenTestsOnTheSums) {
    const SummaryBlock a = block({{"v1", std::nullopt, std::nullopt, std::nullopt, 0.005, 2, 200},
                                  {"v2", std::nullopt, std::nullopt, std::nullopt, 0.03, 11, 200},
                                  {"v3", std::nullopt, std::nullopt, std::nullopt, 0.2, 70, 200}},
                                 {1.2, -0.7, 2.0}, {{2.0, 0.4, 0.1}, {0.4, 5.0, 0.3}, {0.1, 0.3, 9.0}});
    const MetaGene g = combineStudies({{&a, 200, true}});
    const MetaTestOptions options;  // -MAF 0.05
    struct Case {
        MetaTest test;
        std::vector<double> w;
    };
    auto mbWeight = [](double f, double n) {
        const double t = (2 * n * f + 1) / (2 * n + 2);
        return 1 / std::sqrt(t * (1 - t));
    };
    const std::vector<Case> cases = {
        {MetaBurden{WeightRule::T1}, {1, 0, 0}},
        {MetaBurden{WeightRule::T5}, {1, 1, 0}},
        {MetaBurden{WeightRule::MadsenBrowning}, {mbWeight(0.005, 200), mbWeight(0.03, 200), 0}},
    };
    for (const Case& c : cases) {
        double U = 0, V = 0;
        for (int j = 0; j < 3; ++j) {
            U += c.w[static_cast<std::size_t>(j)] * a.U[j];
            for (int k = 0; k < 3; ++k) V += c.w[static_cast<std::size_t>(j)] * c.w[static_cast<std::size_t>(k)] * a.V[j][k];
        }
        const MetaTestResult r = metaGeneTest(c.test, g, options);
        ASSERT_TRUE(r.tested && r.U && r.V);
        EXPECT_NEAR(*r.U, U, 1e-12);
        EXPECT_NEAR(*r.V, V, 1e-12);
        ASSERT_TRUE(r.test.pvalue);
        EXPECT_NEAR(*r.test.pvalue, std::erfc(std::fabs(U) / std::sqrt(2 * V)), 1e-12);
        EXPECT_EQ(r.variantsUsed, std::get<MetaBurden>(c.test).rule == WeightRule::T1 ? 1 : 2);
    }

    const MetaGene scaled = combineStudies({{&a, 200, true, 0.5}});
    const MetaTestResult r = metaGeneTest(MetaBurden{WeightRule::T1}, scaled, options);
    ASSERT_TRUE(r.V);
    EXPECT_NEAR(*r.V, 0.5 * 2.0, 1e-12);
}

// Too few pooled carriers: a per-variant test leaves the variant out, a
// burden without carriers has no p-value; no variant at most -MAF: untested.
TEST(MetaTests, CarrierAndFrequencyBounds) {
    const SummaryBlock a = block({{"v1", std::nullopt, std::nullopt, std::nullopt, 0.004, 0, 100},
                                  {"v2", std::nullopt, std::nullopt, std::nullopt, 0.3, 40, 100}},
                                 {0.5, 1.0}, {{0.2, 0.0}, {0.0, 2.0}});
    const MetaGene g = combineStudies({{&a, 100, true}});
    MetaTestOptions options;
    EXPECT_FALSE(metaGeneTest(MetaVariantTest{skatTest}, g, options).tested);
    const MetaTestResult t1 = metaGeneTest(MetaBurden{WeightRule::T1}, g, options);
    EXPECT_TRUE(t1.tested);
    EXPECT_FALSE(t1.test.pvalue);
    options.mafBound = 0.001;
    EXPECT_FALSE(metaGeneTest(MetaBurden{WeightRule::T5}, g, options).tested);
    options.mafBound = 0.5;
    options.macLowerBound = 0;
    const MetaTestResult skat = metaGeneTest(MetaVariantTest{skatTest}, g, options);
    EXPECT_TRUE(skat.tested);
    EXPECT_EQ(skat.variantsUsed, 2);
}

// VT with flagged thresholds: one column per flagged frequency, each the sum
// of the variants at or below it; with two equal columns the statistic is
// the largest standardised sum.
TEST(MetaTests, VariableThresholdFromFlags) {
    const SummaryBlock a = block({{"v1", std::nullopt, std::nullopt, std::nullopt, 0.001, 1, 100, 1},
                                  {"v2", std::nullopt, std::nullopt, std::nullopt, 0.01, 2, 100, 0},
                                  {"v3", std::nullopt, std::nullopt, std::nullopt, 0.02, 4, 100, 1}},
                                 {1.0, 2.0, -0.5}, {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}});
    const MetaGene g = combineStudies({{&a, 100, true}});
    EXPECT_TRUE(g.flagged);
    const MetaTestResult r = metaGeneTest(MetaThresholds{}, g, MetaTestOptions{});
    ASSERT_TRUE(r.test.statistic);
    // Columns: {v1}: 1 / 1; {v1, v2, v3}: 2.5 / sqrt(3).
    EXPECT_NEAR(*r.test.statistic, 2.5 * 2.5 / 3.0, 1e-12);
    EXPECT_EQ(r.variantsUsed, 3);
}

// Variants are one where both studies give the same site (chromosome
// without "chr", position, the two alleles named either way round), whatever
// their IDs (noted); by ID where a study gives no site. An ID naming another
// site in a later study is another variant (noted).
TEST(MetaCombine, MatchesVariantsBySite) {
    struct Case {
        const char* label;
        VariantSpec second;
        std::size_t variants;  // in the combination
        double U0;             // of the first variant
        int renamed, sharedIds;
    };
    const VariantSpec first{"1:100:A:G", "A", "G", kAlt, 0.1, 10, 100, std::nullopt, 180, "1", 100};
    const std::vector<Case> cases = {
        {"chr1 against 1", {"chr1:100:A:G", "A", "G", kAlt, 0.1, 10, 100, std::nullopt, 180, "chr1", 100}, 1, 3.0, 1, 0},
        {"CHR1, alleles named the other way, other allele counted",
         {"rs1", "G", "A", kAlt, 0.9, 100, 100, std::nullopt, 10, "CHR1", 100}, 1, 1.0, 1, 0},
        {"same ID, no site", {"1:100:A:G", std::nullopt, std::nullopt, std::nullopt, 0.1, 10, 100}, 1, 3.0, 0, 0},
        {"same ID, another position", {"1:100:A:G", "A", "G", kAlt, 0.1, 10, 100, std::nullopt, 180, "1", 101}, 2, 2.0, 0, 1},
        {"same ID, other alleles", {"1:100:A:G", "A", "T", kAlt, 0.1, 10, 100, std::nullopt, 180, "1", 100}, 2, 2.0, 0, 1},
        {"chromosome 11 is not 1", {"11:100:A:G", "A", "G", kAlt, 0.1, 10, 100, std::nullopt, 180, "chr11", 100}, 2, 2.0, 0, 0},
    };
    const SummaryBlock a = block({first}, {2.0}, {{1.0}});
    for (const Case& c : cases) {
        const SummaryBlock b = block({c.second}, {1.0}, {{1.0}});
        const MetaGene g = combineStudies({{&a, 100, true, 1.0, 0}, {&b, 100, true, 1.0, 1}});
        ASSERT_EQ(g.variants.size(), c.variants) << c.label;
        EXPECT_EQ(g.variants[0].id, first.id) << c.label;
        EXPECT_DOUBLE_EQ(g.U[0], c.U0) << c.label;
        EXPECT_TRUE(g.warnings.empty()) << c.label;
        ASSERT_EQ(static_cast<int>(g.renamed.size()), c.renamed) << c.label;
        if (c.renamed) {
            EXPECT_EQ(g.renamed[0].id, c.second.id) << c.label;
            EXPECT_EQ(g.renamed[0].otherId, first.id) << c.label;
            EXPECT_EQ(g.renamed[0].study, 1) << c.label;
        }
        ASSERT_EQ(static_cast<int>(g.sharedIds.size()), c.sharedIds) << c.label;
        if (c.sharedIds) {
            EXPECT_EQ(g.sharedIds[0].id, first.id) << c.label;
            EXPECT_EQ(g.sharedIds[0].study, 1) << c.label;
        }
    }
    // A study without sites matches by ID a variant that a later study
    // matches by site.
    const SummaryBlock text = block({{"1:100:A:G", std::nullopt, std::nullopt, std::nullopt, 0.1, 10, 100}}, {1.0}, {{1.0}});
    const SummaryBlock chr = block({cases[0].second}, {0.5}, {{1.0}});
    const MetaGene g = combineStudies({{&text, 100, true}, {&a, 100, true}, {&chr, 100, true}});
    ASSERT_EQ(g.variants.size(), 1u);
    EXPECT_DOUBLE_EQ(g.U[0], 3.5);
}

// The pooled carriers are those of the allele counted after orientation
// and the turn to the minor allele: a study counting the other allele gives
// its other_carriers; a turned variant swaps the two. A study of format 1
// (no other_carriers) has its counted allele's carriers stand in where the
// other's are needed, noted.
TEST(MetaCombine, CarriersOfEitherAllele) {
    struct Case {
        const char* label;
        VariantSpec first, second;
        int carriers;
        std::optional<int> otherCarriers;
        int gaps;  // noted, of the second study
    };
    const VariantSpec countsAlt{"v1", "A", "G", kAlt, 0.10, 12, 100, std::nullopt, 95};
    const VariantSpec countsRef{"v1", "A", "G", kRef, 0.95, 9, 100, std::nullopt, 14};
    VariantSpec countsRefFormat1 = countsRef;
    countsRefFormat1.otherCarriers = std::nullopt;
    const VariantSpec common{"v1", "A", "G", kAlt, 0.80, 90, 100, std::nullopt, 30};
    VariantSpec commonFormat1 = common;
    commonFormat1.otherCarriers = std::nullopt;
    const std::vector<Case> cases = {
        {"same allele counted", countsAlt, countsAlt, 24, 190, 0},
        {"second counts the other allele", countsAlt, countsRef, 12 + 14, 95 + 9, 0},
        {"second counts the other allele, format 1", countsAlt, countsRefFormat1, 12 + 9, 95 + 9, 1},
        {"turned to the minor allele", common, common, 60, 180, 0},
        {"turned, second of format 1", common, commonFormat1, 30 + 90, 90 + 90, 1},
        {"format 1, nothing turned", countsAlt, [&] {
             VariantSpec v = countsAlt;
             v.otherCarriers = std::nullopt;
             return v;
         }(), 24, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const SummaryBlock a = block({c.first}, {1.0}, {{1.0}});
        const SummaryBlock b = block({c.second}, {1.0}, {{1.0}});
        const MetaGene g = combineStudies({{&a, 100, true, 1.0, 0}, {&b, 100, true, 1.0, 1}});
        ASSERT_EQ(g.variants.size(), 1u) << c.label;
        EXPECT_EQ(g.variants[0].carriers, c.carriers) << c.label;
        EXPECT_EQ(g.variants[0].otherCarriers, c.otherCarriers) << c.label;
        ASSERT_EQ(static_cast<int>(g.carrierGaps.size()), c.gaps) << c.label;
        if (c.gaps) {
            EXPECT_EQ(g.carrierGaps[0].id, "v1") << c.label;
            EXPECT_EQ(g.carrierGaps[0].study, 1) << c.label;
        }
    }
}

// ACAT-V and -MAC see the pooled minor allele's carriers: a study counting
// the common allele (its carriers nearly every subject) gives the same test
// as one counting the rare allele.
TEST(MetaTests, CarrierRulesAfterOrientation) {
    const SummaryBlock rare = block({{"v1", "A", "G", kAlt, 0.01, 2, 100, std::nullopt, 100},
                                     {"v2", "C", "T", kAlt, 0.02, 4, 100, std::nullopt, 100}},
                                    {1.5, -0.5}, {{2.0, 0.1}, {0.1, 3.0}});
    // v1 counted on its common allele: score, covariance with v2 and frequency turned.
    const SummaryBlock turned = block({{"v1", "A", "G", kRef, 0.99, 100, 100, std::nullopt, 2},
                                       {"v2", "C", "T", kAlt, 0.02, 4, 100, std::nullopt, 100}},
                                      {-1.5, -0.5}, {{2.0, -0.1}, {-0.1, 3.0}});
    const SummaryBlock reference = block({{"v1", "A", "G", kAlt, 0.01, 1, 100, std::nullopt, 100}}, {0.5}, {{1.0}});
    for (const MetaTest test : {MetaVariantTest{acatvTest}, MetaVariantTest{skatTest}}) {
        for (const int mac : {1, 3, 5}) {
            MetaTestOptions options;
            options.macLowerBound = mac;
            const MetaTestResult want =
                metaGeneTest(test, combineStudies({{&reference, 100, true}, {&rare, 100, true}}), options);
            const MetaTestResult got =
                metaGeneTest(test, combineStudies({{&reference, 100, true}, {&turned, 100, true}}), options);
            EXPECT_EQ(got.variantsUsed, want.variantsUsed) << mac;
            ASSERT_EQ(got.test.pvalue.has_value(), want.test.pvalue.has_value()) << mac;
            if (want.test.pvalue) {
                EXPECT_NEAR(*got.test.pvalue, *want.test.pvalue, 1e-12) << mac;
            }
        }
    }
}
