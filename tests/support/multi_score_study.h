// A small study for the multi-score runner's and the summary statistics'
// tests: sixteen subjects, one covariate, a primary and two secondary traits,
// a gene of three variants; and the check of a score set against the
// straightforward least-squares score test of each column
// (support/least_squares_reference.h).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "stats/score_set.h"
#include "study/gene_data.h"
#include "study/settings.h"
#include "study/study.h"
#include "support/least_squares_reference.h"

namespace multi_score_study {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSubjects = 16;
constexpr int kVariants = 3;

// Sixteen subjects, an intercept and one covariate, a primary trait and two
// secondary traits; trait 2 is missing for every fourth subject. Every trait
// takes the covariate.
inline Study makeStudy() {
    Study s;
    const int n = kSubjects, p = 2;
    s.pheno.n1 = n;
    s.pheno.p = p;
    s.pheno.traitHeader = {"y1", "bmi", "ldl"};
    s.pheno.seq_prim = dvector(0, n - 1);
    s.pheno.covariates = dmatrix(0, n - 1, 0, p - 1);
    s.pheno.sec = dmatrix(0, n - 1, 0, 1);
    for (int i = 0; i < n; ++i) {
        s.pheno.covariates[i][0] = 1.0;
        s.pheno.covariates[i][1] = 0.3 * i - 2.0 + std::sin(3.0 * i);
        s.pheno.seq_prim[i] = std::sin(i + 1.0) + 0.1 * i;
        s.pheno.sec[i][0] = std::cos(0.7 * i + 0.5) + 0.2 * s.pheno.seq_prim[i];
        s.pheno.sec[i][1] = i % 4 == 2 ? kNaN : std::sin(1.3 * i) - 0.1 * i;
    }
    s.cov.uses.assign(3, std::vector<char>(1, 1));
    return s;
}

// Three variants, the minor allele counted; `genotype(i, j)` gives subject
// i's count at variant j.
template <class Genotype>
GeneData makeGene(Genotype&& genotype) {
    GeneData g;
    g.geneID = "G1";
    g.N_SNP = kVariants;
    g.snpID = {"v1", "v2", "v3"};
    auto lines = std::make_shared<ColumnMatrix>(kSubjects, kVariants);
    g.maf = dvector(0, kVariants - 1);
    g.snp_q = dvector(0, kVariants - 1);
    g.snp_mac = dvector(0, kVariants - 1);
    for (int j = 0; j < kVariants; ++j) {
        double alleles = 0;
        for (int i = 0; i < kSubjects; ++i) {
            const double x = genotype(i, j);
            (*lines)(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) = x;
            alleles += x;
        }
        g.snp.push_back(lines->column(static_cast<std::size_t>(j)).data());
        g.snp_mac[j] = alleles;
        g.maf[j] = alleles / (2.0 * kSubjects);
        g.snp_q[j] = 1.0 - g.maf[j];
    }
    g.lines = std::move(lines);
    return g;
}

inline double carrierGenotype(int i, int j) {
    if (j == 0) return i % 5 == 1 ? 1.0 : 0.0;
    if (j == 1) return i == 3 ? 2.0 : (i % 7 == 4 ? 1.0 : 0.0);
    return i % 3 == 0 ? 1.0 : 0.0;
}

inline Settings leastSquares(TestId test, Design design, int secondary) {
    Settings settings;
    settings.burdenType = test;
    settings.design = design;
    settings.methodOption = Method::LeastSquares;
    settings.N_SEC = secondary;
    return settings;
}

// The subjects (study rows) with trait `trait` (0: every subject).
inline std::vector<int> subjectsOf(const Study& study, int trait) {
    std::vector<int> rows;
    for (int i = 0; i < study.pheno.n1; ++i)
        if (trait == 0 || !std::isnan(study.pheno.sec[i][trait - 1])) rows.push_back(i);
    return rows;
}

// Checks each column's U and variance in `scores` against the straightforward
// score test of trait `trait` (0 primary) on its design (intercept and
// covariate, and the primary trait when `conditional`) over its subjects.
// The engine scales U by 1 / sigma^2 and V by s2 / sigma^4 (sigma^2 = RSS / n,
// s2 = RSS / (n - D)); the reference gives e'S and (S'S - S'z(z'z)^-1 z'S) sigma^2.
inline void expectReferenceScores(const Study& study, const GeneData& gene, int trait, bool conditional,
                                  const DVector& U, const DMatrix& V, const std::string& where) {
    const std::vector<int> rows = subjectsOf(study, trait);
    const int n = static_cast<int>(rows.size());
    const int D = conditional ? 3 : 2;
    DVector y = dvector(0, n - 1);
    DMatrix z = dmatrix(0, n - 1, 0, D - 1);
    for (int a = 0; a < n; ++a) {
        const int i = rows[static_cast<std::size_t>(a)];
        y[a] = trait == 0 ? study.pheno.seq_prim[i] : study.pheno.sec[i][trait - 1];
        z[a][0] = 1.0;
        z[a][1] = study.pheno.covariates[i][1];
        if (conditional) z[a][2] = study.pheno.seq_prim[i];
    }
    for (int j = 0; j < kVariants; ++j) {
        DVector S = dvector(0, n - 1);
        for (int a = 0; a < n; ++a) S[a] = gene.snp[static_cast<std::size_t>(j)][rows[static_cast<std::size_t>(a)]];
        const LinearScore ref = linearScoreTest(n, D, y, S, z);
        const double sigma2 = ref.errorVariance;
        const double u = ref.U / sigma2;
        const double v = ref.V * n / (n - D) / (sigma2 * sigma2);
        EXPECT_NEAR(U[j], u, 1e-9 * (1 + std::fabs(u))) << where << " column " << j;
        EXPECT_NEAR(V[j][j], v, 1e-9 * (1 + v)) << where << " column " << j;
    }
}

}  // namespace multi_score_study
