#include "stats/least_squares_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"
#include "stats/checks.h"
#include "support/least_squares_reference.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bit for bit, so that NaN equals NaN and -0 differs from +0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The values of a zero-based vector of the fixtures, as the scan reads them.
template <class Vector>
auto values(const Vector& v) {
    return std::span(v.data(), v.size());
}

ScanScore scanScore(const LeastSquaresScan& scan, const DVector& score, const IVector& mac, const IVector& leftOut) {
    return ScanScore(scan, values(score), values(mac), values(leftOut));
}

// A scan problem held as plain rows over all subjects: the sample's
// subjects (indices into the score vectors), their fixed columns, the
// number of leading covariate columns, and the models.
struct Problem {
    std::vector<int> rows;
    std::vector<std::vector<double>> columns;  // per sample subject
    int covariates = 0;
    struct Model {
        int trait;
        std::vector<int> design;
    };
    std::vector<Model> models;
};

LeastSquaresScan makeScan(const Problem& pr) {
    std::vector<double> flat;
    for (const auto& r : pr.columns) flat.insert(flat.end(), r.begin(), r.end());
    LeastSquaresScan scan(pr.rows, pr.covariates, static_cast<int>(pr.columns[0].size()), flat);
    for (const auto& m : pr.models) scan.addModel(m.trait, m.design);
    return scan;
}

// One score against the straightforward routines on the compacted sample.
// A singular cross-product matrix throws there and is a status in the scan.
struct Reference {
    ScoreChecks checks[2];
    struct Test {
        std::optional<LinearScore> score;
        std::optional<EffectEstimate> effect;
        bool singular = false;
    };
    std::vector<Test> tests;
};

Reference reference(const Problem& pr, const DVector& score, const IVector& mac, const IVector& leftOut) {
    std::vector<int> kept;
    for (std::size_t i = 0; i < pr.rows.size(); ++i)
        if (leftOut[pr.rows[i]] == 0) kept.push_back(static_cast<int>(i));
    const int n = static_cast<int>(kept.size());
    const int p = pr.covariates;
    DVector S = dvector(0, n - 1);
    IVector m = ivector(0, n - 1);
    DMatrix cov = dmatrix(0, n - 1, 0, p - 1);
    for (int a = 0; a < n; ++a) {
        const int i = kept[static_cast<std::size_t>(a)];
        S[a] = score[pr.rows[static_cast<std::size_t>(i)]];
        m[a] = mac[pr.rows[static_cast<std::size_t>(i)]];
        for (int d = 0; d < p; ++d) cov[a][d] = pr.columns[static_cast<std::size_t>(i)][static_cast<std::size_t>(d)];
    }
    Reference out;
    out.checks[0] = checkScore(CarrierRule::AnyAllele, n, p, 3, m, S, cov);
    out.checks[1] = checkScore(CarrierRule::TwoOrMoreAlleles, n, p, 3, m, S, cov);
    for (const auto& model : pr.models) {
        const int D = static_cast<int>(model.design.size());
        DVector y = dvector(0, n - 1);
        DMatrix z = dmatrix(0, n - 1, 0, D - 1);
        for (int a = 0; a < n; ++a) {
            const auto& row = pr.columns[static_cast<std::size_t>(kept[static_cast<std::size_t>(a)])];
            y[a] = row[static_cast<std::size_t>(model.trait)];
            for (int d = 0; d < D; ++d) z[a][d] = row[static_cast<std::size_t>(model.design[static_cast<std::size_t>(d)])];
        }
        Reference::Test t;
        try {
            t.score = linearScoreTest(n, D, y, S, z);
            t.effect = linearEffectEstimate(n, D, y, S, z);
        } catch (const NumericalExit& e) {
            EXPECT_EQ(e.cause(), NumericalExit::Cause::SingularMatrix);
            t.singular = true;
        }
        out.tests.push_back(t);
    }
    return out;
}

void expectSameChecks(const ScoreChecks& fast, const ScoreChecks& ref, const std::string& where) {
    EXPECT_EQ(fast.alleleCount, ref.alleleCount) << where;
    EXPECT_EQ(fast.carriers, ref.carriers) << where;
    EXPECT_EQ(fast.tooFewCarriers, ref.tooFewCarriers) << where;
    EXPECT_EQ(fast.singleValued, ref.singleValued) << where;
    EXPECT_EQ(fast.collinear, ref.collinear) << where;
}

// Every check and test of `score` through the scan against the reference.
void expectAgreement(LeastSquaresScan& scan, const Problem& pr, const DVector& score, const IVector& mac,
                     const IVector& leftOut, const std::string& where) {
    const Reference ref = reference(pr, score, mac, leftOut);
    ScanScore fast = scanScore(scan, score, mac, leftOut);
    expectSameChecks(fast.checks(CarrierRule::AnyAllele, 3), ref.checks[0], where + " any allele");
    expectSameChecks(fast.checks(CarrierRule::TwoOrMoreAlleles, 3), ref.checks[1], where + " two alleles");
    for (std::size_t k = 0; k < pr.models.size(); ++k) {
        const std::string at = where + " model " + std::to_string(k);
        Reference::Test got;
        const LinearScore score = fast.scoreTest(static_cast<int>(k));
        if (score.status == FactorStatus::Ok) {
            got.score = score;
            const LinearEffect effect = fast.effect(static_cast<int>(k));
            if (effect.status == FactorStatus::Ok)
                got.effect = effect.estimate;
            else
                got.singular = true;
        } else {
            got.singular = true;
        }
        const Reference::Test& want = ref.tests[k];
        ASSERT_EQ(got.singular, want.singular) << at;
        ASSERT_EQ(got.score.has_value(), want.score.has_value()) << at;
        if (got.score) {
            EXPECT_TRUE(sameBits(got.score->U, want.score->U)) << at << " U " << got.score->U << " " << want.score->U;
            EXPECT_TRUE(sameBits(got.score->V, want.score->V)) << at << " V " << got.score->V << " " << want.score->V;
            EXPECT_TRUE(sameBits(got.score->T, want.score->T)) << at << " T";
            EXPECT_TRUE(sameBits(got.score->errorVariance, want.score->errorVariance)) << at << " sigma2";
        }
        ASSERT_EQ(got.effect.has_value(), want.effect.has_value()) << at;
        if (got.effect) {
            EXPECT_TRUE(sameBits(got.effect->estimate, want.effect->estimate))
                << at << " beta " << got.effect->estimate << " " << want.effect->estimate;
            EXPECT_TRUE(sameBits(got.effect->standardError, want.effect->standardError)) << at << " se";
        }
    }
}

// A study of `total` subjects: covariates (intercept, a continuous one, a
// 0/1 one, optionally a copy of the continuous one scaled, which makes the
// design collinear), a trait, a second trait and the first trait again as a
// covariate of a conditional model. `subset` takes every third subject
// out of the sample (the scan's rows are then not the identity).
Problem makeProblem(std::mt19937& rng, int total, bool collinear, bool subset) {
    std::normal_distribution<double> nd;
    std::bernoulli_distribution coin(0.5);
    Problem pr;
    for (int i = 0; i < total; ++i) {
        if (subset && i % 3 == 1) continue;
        pr.rows.push_back(i);
        const double age = 50 + 10 * nd(rng);
        const double sex = coin(rng) ? 1.0 : 0.0;
        std::vector<double> row{1.0, age, sex};
        if (collinear) row.push_back(0.5 * age);
        const double y = 0.3 + 0.02 * age + nd(rng);
        row.push_back(y);
        row.push_back(0.5 * y - sex + nd(rng));
        pr.columns.push_back(row);
    }
    const int p = collinear ? 4 : 3;
    pr.covariates = p;
    std::vector<int> design{0, 1, 2};
    if (collinear) design.push_back(3);
    pr.models.push_back({p, design});           // trait on its covariates
    pr.models.push_back({p + 1, {0, 2}});       // second trait, fewer covariates
    std::vector<int> conditional{0, 1, 2, p};   // second trait given the first
    pr.models.push_back({p + 1, conditional});
    return pr;
}

// Scores of one kind over `total` subjects, with their allele counts and the
// subjects left out (missing).
struct ScoreCase {
    std::string name;
    DVector score;
    IVector mac, leftOut;
};

ScoreCase makeScore(std::mt19937& rng, int total, int kind) {
    std::uniform_real_distribution<double> u;
    ScoreCase c{"", dvector(0, total - 1), ivector(0, total - 1), ivector(0, total - 1)};
    const double missingRate = kind % 2 == 0 ? 0.0 : 0.05;
    for (int i = 0; i < total; ++i) {
        double g = 0;
        switch (kind / 2) {
        case 0: c.name = "rare"; g = u(rng) < 0.03 ? 1 : 0; if (u(rng) < 0.005) g = 2; break;
        case 1: c.name = "common"; g = (u(rng) < 0.4) + (u(rng) < 0.4); break;
        case 2: c.name = "all zero"; g = 0; break;
        case 3: c.name = "all one"; g = 1; break;
        case 4: c.name = "dosage"; g = u(rng) < 0.2 ? 2 * u(rng) : 0; break;
        case 5: c.name = "single carrier"; g = i == total / 2 ? 1 : 0; break;
        case 6: c.name = "negative weights"; g = u(rng) < 0.1 ? -0.75 : (u(rng) < 0.05 ? 1.5 : 0); break;
        }
        const bool missing = u(rng) < missingRate;
        c.leftOut[i] = missing ? 1 : 0;
        c.score[i] = missing ? kNaN : g;
        c.mac[i] = g >= 1 ? static_cast<int>(g) : 0;
    }
    c.name += missingRate > 0 ? " with missing" : "";
    return c;
}

}  // namespace

TEST(LeastSquaresScan, AgreesBitForBitWithTheStraightforwardRoutines) {
    std::mt19937 rng(20261216);
    for (const bool collinear : {false, true}) {
        for (const bool subset : {false, true}) {
            for (const int total : {40, 257}) {
                const Problem pr = makeProblem(rng, total, collinear, subset);
                LeastSquaresScan scan = makeScan(pr);
                // Several scores of each kind through one scan, so that the
                // kept fits serve later scores.
                for (int round = 0; round < 3; ++round) {
                    for (int kind = 0; kind < 14; ++kind) {
                        const ScoreCase c = makeScore(rng, total, kind);
                        expectAgreement(scan, pr, c.score, c.mac, c.leftOut,
                                        c.name + (collinear ? ", collinear" : "") + (subset ? ", subset" : "") +
                                            ", n " + std::to_string(total));
                    }
                }
            }
        }
    }
}

TEST(LeastSquaresScan, AScoreCollinearWithTheCovariatesOrNoSubjectLeft) {
    std::mt19937 rng(7);
    const int total = 30;
    const Problem pr = makeProblem(rng, total, false, false);
    LeastSquaresScan scan = makeScan(pr);
    IVector none = ivector(0, total - 1);
    IVector mac = ivector(0, total - 1);
    // The score equals the 0/1 covariate: collinear with the design.
    DVector sex = dvector(0, total - 1);
    for (int i = 0; i < total; ++i) {
        sex[i] = pr.columns[static_cast<std::size_t>(i)][2];
        mac[i] = static_cast<int>(sex[i]);
    }
    expectAgreement(scan, pr, sex, mac, none, "score = covariate");
    ScanScore s = scanScore(scan, sex, mac, none);
    EXPECT_TRUE(s.checks(CarrierRule::AnyAllele, 1).collinear);
    // Every subject left out.
    IVector all = ivector(0, total - 1);
    all.fill(1);
    expectAgreement(scan, pr, sex, mac, all, "nobody left");
    EXPECT_EQ(scanScore(scan, sex, mac, all).subjects(), 0);
}

TEST(LeastSquaresScan, ASubsampleWithAZeroDesignColumnIsSingularWhereTheReferenceThrows) {
    // The 0/1 covariate is 1 only for subjects 0 and 1: leaving them out
    // makes its column all zero, and z'z singular with a row of zeros.
    const int total = 20;
    Problem pr;
    pr.covariates = 3;
    std::mt19937 rng(3);
    std::normal_distribution<double> nd;
    for (int i = 0; i < total; ++i) {
        pr.rows.push_back(i);
        pr.columns.push_back({1.0, nd(rng), i < 2 ? 1.0 : 0.0, nd(rng)});
    }
    pr.models.push_back({3, {0, 1, 2}});
    LeastSquaresScan scan = makeScan(pr);
    DVector score = dvector(0, total - 1);
    IVector mac = ivector(0, total - 1);
    for (int i = 5; i < total; i += 4) {
        score[i] = 1;
        mac[i] = 1;
    }
    IVector leftOut = ivector(0, total - 1);
    expectAgreement(scan, pr, score, mac, leftOut, "everyone");
    leftOut[0] = 1;
    leftOut[1] = 1;
    expectAgreement(scan, pr, score, mac, leftOut, "zero column");
    ScanScore s = scanScore(scan, score, mac, leftOut);
    EXPECT_EQ(s.scoreTest(0).status, FactorStatus::Singular);
}

TEST(LeastSquaresScan, AnInfiniteFixedValueMakesEverySubjectCount) {
    // inf * 0 is NaN, so the sums cannot pass over zero scores: the scan
    // must still agree with the reference (NaN and all).
    std::mt19937 rng(11);
    Problem pr = makeProblem(rng, 25, false, false);
    pr.columns[4][1] = std::numeric_limits<double>::infinity();
    LeastSquaresScan scan = makeScan(pr);
    for (int kind : {0, 1, 3}) {
        const ScoreCase c = makeScore(rng, 25, kind);
        expectAgreement(scan, pr, c.score, c.mac, c.leftOut, c.name + ", infinite covariate");
    }
}

TEST(LeastSquaresScan, ManyCovariatesWithoutKeptProducts) {
    // 38 covariates and 2 traits over 5,200 subjects: more products than the
    // scan keeps, so that their sums are formed from the rows again.
    std::mt19937 rng(29);
    std::normal_distribution<double> nd;
    const int total = 5200, p = 38;
    Problem pr;
    pr.covariates = p;
    for (int i = 0; i < total; ++i) {
        pr.rows.push_back(i);
        std::vector<double> row{1.0};
        for (int d = 1; d < p; ++d) row.push_back(nd(rng));
        row.push_back(row[1] + nd(rng));
        row.push_back(nd(rng));
        pr.columns.push_back(row);
    }
    std::vector<int> all(static_cast<std::size_t>(p));
    for (int d = 0; d < p; ++d) all[static_cast<std::size_t>(d)] = d;
    pr.models.push_back({p, all});
    pr.models.push_back({p + 1, {0, 1, 2, p}});
    LeastSquaresScan scan = makeScan(pr);
    for (int kind : {0, 1, 3}) {
        const ScoreCase c = makeScore(rng, total, kind);
        expectAgreement(scan, pr, c.score, c.mac, c.leftOut, c.name + ", 38 covariates");
    }
}
