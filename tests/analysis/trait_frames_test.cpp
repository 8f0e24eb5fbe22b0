#include "analysis/trait_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/trait_frames.h"
#include "study/settings.h"
#include "study/study.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Twelve subjects, an intercept column (or a first covariate that is not
// 1.0 throughout) and two covariates, a primary trait and `secondary`
// secondary traits, trait s missing for every (s + 2)-th subject. Trait s
// takes covariate k when (s + k) is even.
Study makeStudy(int secondary, bool unitFirst) {
    Study s;
    const int n = 12, p = 3;
    s.pheno.n1 = n;
    s.pheno.p = p;
    s.pheno.seq_prim = dvector(0, n - 1);
    s.pheno.covariates = dmatrix(0, n - 1, 0, p - 1);
    s.pheno.sec = dmatrix(0, n - 1, 0, std::max(secondary, 1) - 1);
    for (int i = 0; i < n; ++i) {
        s.pheno.covariates[i][0] = unitFirst || i != 4 ? 1.0 : 2.0;
        s.pheno.covariates[i][1] = 0.5 * i - 2.0;
        s.pheno.covariates[i][2] = (i * 7) % 5;
        s.pheno.seq_prim[i] = std::sin(i + 1.0);
        for (int t = 1; t <= secondary; ++t) s.pheno.sec[i][t - 1] = i % (t + 2) == 1 ? kNaN : std::cos(i * t + 0.5);
    }
    s.cov.uses.assign(static_cast<std::size_t>(secondary + 1), std::vector<char>(p - 1, 0));
    for (int t = 0; t <= secondary; ++t)
        for (int k = 0; k < p - 1; ++k) s.cov.uses[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] = (t + k) % 2 == 0;
    return s;
}

void expectSameMatrix(const DMatrix& got, const DMatrix& want, const std::string& where) {
    ASSERT_EQ(got.rows(), want.rows()) << where;
    ASSERT_EQ(got.cols(), want.cols()) << where;
    for (std::int64_t i = 0; i < want.rows(); ++i)
        for (std::int64_t j = 0; j < want.cols(); ++j) EXPECT_EQ(got[i][j], want[i][j]) << where << " " << i << "," << j;
}

// Each trait's engine covers the subjects with the trait, in file order, and
// its designs are, value for value, those the likelihood path lays out
// (traitDesign, and the primary trait as the last column of the conditional
// design), whatever the first covariate holds.
TEST(TraitFrames, EachTraitsSubjectsAndDesignsAsTheSampleLayoutHasThem) {
    struct Case {
        int secondary;
        Design design;
        bool unitFirst;
    };
    const Case cases[] = {
        {0, Design::Random, true}, {0, Design::CaseControl, false},
        {2, Design::Random, true}, {2, Design::TDS, true}, {2, Design::CaseControl, false},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.secondary) + " secondary, design " +
                                  std::to_string(static_cast<int>(c.design)) + (c.unitFirst ? "" : ", no unit column");
        const Study study = makeStudy(c.secondary, c.unitFirst);
        Settings settings;
        settings.N_SEC = c.secondary;
        settings.design = c.design;
        const auto engines = buildLeastSquaresEngines(settings, study);
        const PhenoSeq& ph = study.pheno;
        if (c.secondary == 0) {
            ASSERT_EQ(engines->traits.size(), 1u) << where;
            EXPECT_FALSE(engines->all.has_value()) << where;
            const LeastSquaresEngine& e = engines->trait(0);
            EXPECT_EQ(e.subjects(), ph.n1) << where;
            expectSameMatrix(e.design(LsModel::Primary), traitDesign(ph.covariates, ph.n1, ph.p, study.cov.uses, 0),
                             where);
            EXPECT_FALSE(e.has(LsModel::Marginal)) << where;
            continue;
        }
        ASSERT_TRUE(engines->all.has_value()) << where;
        EXPECT_EQ(engines->all->subjects(), ph.n1) << where;
        ASSERT_EQ(engines->traits.size(), static_cast<std::size_t>(c.secondary)) << where;
        for (int s = 1; s <= c.secondary; ++s) {
            const LeastSquaresEngine& e = engines->trait(s);
            std::vector<int> observed;
            for (int i = 0; i < ph.n1; ++i)
                if (!std::isnan(ph.sec[i][s - 1])) observed.push_back(i);
            EXPECT_EQ(e.rows(), observed) << where << " trait " << s;
            const int n2 = static_cast<int>(observed.size());
            DMatrix z = dmatrix(0, n2 - 1, 0, ph.p - 1);
            DVector y1 = dvector(0, n2 - 1);
            for (int a = 0; a < n2; ++a) {
                for (int d = 0; d < ph.p; ++d) z[a][d] = ph.covariates[observed[static_cast<std::size_t>(a)]][d];
                y1[a] = ph.seq_prim[observed[static_cast<std::size_t>(a)]];
            }
            const DMatrix z2 = traitDesign(z, n2, ph.p, study.cov.uses, s);
            expectSameMatrix(e.design(LsModel::Marginal), z2, where + " marginal");
            EXPECT_EQ(e.has(LsModel::Conditional), c.design != Design::Random) << where;
            if (e.has(LsModel::Conditional))
                expectSameMatrix(e.design(LsModel::Conditional), withLastColumn(z2, n2, y1), where + " conditional");
        }
    }
}

// The likelihood frames hold, per trait, the sample each gene used to lay
// out for itself: the primary trait and design in file order, or in the
// secondary trait's order (its subjects first), with the trait and its
// design over those subjects.
TEST(TraitFrames, LikelihoodFramesAreTheSamplesEachGeneLaidOut) {
    for (int secondary : {0, 2}) {
        const Study study = makeStudy(secondary, true);
        Settings settings;
        settings.N_SEC = secondary;
        const auto frames = buildLikelihoodFrames(settings, study);
        const PhenoSeq& ph = study.pheno;
        const int n1 = ph.n1, p = ph.p;
        if (secondary == 0) {
            const TdsSample& t = frames->primary;
            EXPECT_EQ(t.n1, n1);
            EXPECT_EQ(t.n10, n1);  // no non-sequenced values
            for (int i = 0; i < n1; ++i) {
                EXPECT_EQ(t.y10[i], ph.seq_prim[i]);
                EXPECT_EQ(t.c10[i], 1);
            }
            expectSameMatrix(t.z, traitDesign(ph.covariates, n1, p, study.cov.uses, 0), "primary");
            EXPECT_EQ(t.p, static_cast<int>(t.z.cols()));
            continue;
        }
        ASSERT_EQ(frames->secondary.size(), 2u);
        for (int s = 1; s <= secondary; ++s) {
            const LikelihoodFrames::Secondary& f = frames->trait(s);
            std::vector<int> order;
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; i < n1; ++i)
                    if (std::isnan(ph.sec[i][s - 1]) == (pass == 1)) order.push_back(i);
            EXPECT_EQ(f.order.order, order) << s;
            const int n2 = f.order.n2;
            DMatrix z = dmatrix(0, n1 - 1, 0, p - 1);
            for (int b = 0; b < n1; ++b) {
                const int i = order[static_cast<std::size_t>(b)];
                EXPECT_EQ(f.primary.y10[b], ph.seq_prim[i]) << s << " " << b;
                for (int d = 0; d < p; ++d) z[b][d] = ph.covariates[i][d];
                if (b < n2) EXPECT_EQ(f.y2[b], ph.sec[i][s - 1]) << s << " " << b;
                else EXPECT_TRUE(std::isnan(ph.sec[i][s - 1])) << s << " " << b;
            }
            expectSameMatrix(f.primary.z, traitDesign(z, n1, p, study.cov.uses, 0), "primary in trait order");
            expectSameMatrix(f.z2, traitDesign(z, n2, p, study.cov.uses, s), "secondary design");
        }
    }
}

}  // namespace
