// The summary file's header from the run's layout: one group per trait and
// method the run analyses, with the trait's subjects and, under least
// squares, the coefficients of its null model; the same groups the rows of
// the gene's blocks are named from.
#include "output/summary_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "output/gene_output.h"

namespace {

// Ten subjects, an intercept and two covariates; trait 1 (bmi) takes the
// first covariate and is missing for three subjects, trait 2 (ldl) takes
// both and is missing for one.
Study makeStudy() {
    Study s;
    const int n = 10, p = 3;
    s.pheno.n1 = n;
    s.pheno.p = p;
    s.pheno.traitHeader = {"y1", "bmi", "ldl"};
    s.pheno.sec = dmatrix(0, n - 1, 0, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i) {
        s.pheno.sec[i][0] = i % 4 == 1 ? nan : 1.0 * i;
        s.pheno.sec[i][1] = i == 7 ? nan : 2.0 * i;
    }
    s.cov.uses = {{1, 1}, {1, 0}, {1, 1}};
    s.nonseq.N0 = 25;
    return s;
}

std::string groupLines(const SummaryHeader& header) {
    std::string lines;
    for (const SummaryGroup& g : header.groups)
        lines += g.trait + " " + g.method + " " + std::to_string(g.subjects) + " " +
                 (g.coefficients ? std::to_string(*g.coefficients) : "NA") + "\n";
    return lines;
}

}  // namespace

TEST(SummaryFile, HeaderGroupsAreTheRunLayouts) {
    const Study study = makeStudy();
    struct Case {
        Design design;
        Method method;
        int nsec;
        std::string groups;
        int nonsequenced;
    } cases[] = {
        {Design::TDS, Method::Likelihood, 0, "y1 MLE 10 NA\n", 25},
        {Design::CaseControl, Method::LeastSquares, 0, "y1 LS 10 3\n", 0},
        {Design::TDS, Method::Likelihood, 2, "bmi MLE 7 NA\nldl MLE 9 NA\n", 25},
        {Design::Random, Method::LeastSquares, 2, "bmi LS-M 7 2\nldl LS-M 9 3\n", 0},
        {Design::TDS, Method::LeastSquares, 2, "bmi LS-M 7 2\nbmi LS-C 7 3\nldl LS-M 9 3\nldl LS-C 9 4\n", 0},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.burdenType = TestId::SKAT;
        settings.design = c.design;
        settings.methodOption = c.method;
        settings.N_SEC = c.nsec;
        settings.summaryFile = "s.meta";
        const RunLayout layout = makeRunLayout(settings, study);
        const SummaryHeader header = makeSummaryHeader(layout, settings, study, "Tindleharrow test");
        EXPECT_EQ(groupLines(header), c.groups);
        EXPECT_EQ(header.program, "Tindleharrow test");
        EXPECT_EQ(header.sequenced, 10);
        EXPECT_EQ(header.nonsequenced, c.nonsequenced) << c.groups;
        EXPECT_EQ(header.secvar, c.method == Method::Likelihood && c.nsec > 0 ? "fixed" : "NA") << c.groups;
        ASSERT_EQ(layout.summaryGroups.size(), header.groups.size());
        const std::string text = summaryHeaderText(header);
        for (const SummaryGroup& g : header.groups)
            EXPECT_NE(text.find(g.trait + "\t" + g.method + "\t" + std::to_string(g.subjects)), std::string::npos)
                << text;
    }
}
