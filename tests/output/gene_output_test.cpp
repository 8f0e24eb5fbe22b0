// One gene's text from its result and the run's layout. The expected rows
// are copied from the reference runs (tests/fixtures/reference/expected),
// the whole-run tests, and runs of the program before the gene result
// existed on the reference TDS study (-estimates none, SKAT-O, ACAT-O,
// -meta); the few states no run shows (a singular matrix, an EM that did
// not converge, an undefined V) are written out by hand from the file
// formats.
#include "output/gene_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/containers.h"

namespace {

// Each reference run's files sit under kExpected + run + "/": output.txt, its detail files
// output.txt plus trait name, and log.out for single-score tests.
const std::string kExpected = std::string(TINDLE_FIXTURES) + "/reference/expected/";

// A layout by hand: the test, then per trait its index, name and methods.
struct TraitSpec {
    // 0 is the only trait of a run without secondary traits; sec1, sec2 and so on are 1, 2 and so
    // on, as makeRunLayout numbers them below.
    int trait;
    std::string name;
    // Each method makes one group, in this order; LSMarginal then LSConditional gives the trait a
    // marginal group and a conditional group.
    std::vector<TableMethod> methods;
};
// Sets the same fields that RunLayoutOfSettings checks on makeRunLayout, without needing Settings
// or a Study. A log exists only for single-score tests, and a detail file "output.txt" + name
// exists only for multi-score tests, which matches the file names of the reference runs. Groups
// follow trait order, then method order, and a gene's row must list its groups in that order.
RunLayout layoutOf(TestId test, const std::vector<TraitSpec>& traits, bool fullDetailRows = false) {
    RunLayout layout;
    layout.test = &testSpec(test);
    layout.withLog = !layout.test->multiScore();
    layout.fullDetailRows = fullDetailRows;
    for (const TraitSpec& t : traits) {
        TraitLayout trait{t.trait, t.name, {}, layout.test->multiScore() ? "output.txt" + t.name : ""};
        for (TableMethod m : t.methods) trait.groups.push_back({t.trait, m});
        layout.traits.push_back(trait);
    }
    return layout;
}

// Builds a group that ran. U and V give the table statistic U / sqrt(V), p and effect may be
// absent, and carriers is the count the log prints. The least-squares cases leave converged out,
// so they get no EM outcome.
GroupResult tested(double U, double V, std::optional<double> p, std::optional<EffectEstimate> effect,
                   int carriers, std::optional<bool> converged = std::nullopt) {
    GroupResult g;
    g.U = U;
    g.V = V;
    g.pvalue = p;
    g.effect = effect;
    g.carriersLogged = carriers;
    if (converged) g.em = EmOutcome{12, *converged};
    return g;
}

// Builds a group stopped by its checks. Each flag adds one log token, in the order Low_MAC,
// Singular_score, Singular_covariates, and every results field of the group prints NA.
GroupResult checksFailed(bool fewCarriers, bool singleValued, bool collinear, int carriers) {
    GroupResult g;
    g.state = GroupState::ChecksFailed;
    g.checks.tooFewCarriers = fewCarriers;
    g.checks.singleValued = singleValued;
    g.checks.collinear = collinear;
    g.carriersLogged = carriers;
    return g;
}

// Builds a group the computation gave up on. The cause picks the log token, and the console
// warning comes from a matching Notice passed separately, so one notice prints one warning even
// when two groups are in trouble.
GroupResult trouble(GeneTrouble which, int carriers) {
    GroupResult g;
    g.state = GroupState::Trouble;
    g.trouble = which;
    g.carriersLogged = carriers;
    return g;
}

// Wraps the groups in a single row with no key and marks the gene written, so formatGene prints
// its results and log lines; the notices feed the console text.
GeneResult geneOf(const std::string& id, std::vector<GroupResult> groups, std::vector<Notice> notices = {}) {
    GeneResult gene;
    gene.id = id;
    gene.written = true;
    gene.rows.push_back({std::nullopt, std::move(groups)});
    gene.notices = std::move(notices);
    return gene;
}

const EffectEstimate kNoEffect{0, 0};

// std::getline drops a trailing empty field, so "a\tb\t" splits to {"a", "b"}.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) out.push_back(field);
    return out;
}

// strtod turns "NA" into 0, so callers compare the text with "NA" before calling this.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The line of `file` that starts with "ID\t", with its line end.
std::string rowOf(const std::string& file, const std::string& id) {
    // Matching the id followed by a tab keeps GENE1 from matching GENE10's row. The newline is put
    // back because formatGene's results end with one. A missing row fails the test but returns "",
    // so the other runs still report.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(id + "\t", 0) == 0) return line + "\n";
    ADD_FAILURE() << "no row " << id << " in " << file;
    return "";
}

// The multi-score groups of a results row as the row prints them: per group
// the statistic and p-value ("NA": absent), then the extra columns' fields,
// which only a test result's parts can give: rho, then the part p-values in
// the entry's order.
std::vector<GroupResult> multiGroupsOf(const std::string& row, const GeneTestEntry& test) {
    // Drops the newline, then reads fields from 1 in steps of width. For SKAT-O, whose extra
    // columns are Rho, P_Burden and P_SKAT, width is 5, and a row of 6 fields gives one group at
    // fields 1..5. The loop stops at the last complete group.
    const std::vector<std::string> f = splitTabs(row.substr(0, row.size() - 1));
    const std::size_t width = 2 + test.extraColumns.size();
    std::vector<GroupResult> groups;
    for (std::size_t at = 1; at + width <= f.size(); at += width) {
        GeneTestResult r;
        if (f[at] != "NA") r.statistic = number(f[at]);
        if (f[at + 1] != "NA") r.pvalue = number(f[at + 1]);
        for (std::size_t k = 0; k < test.extraColumns.size(); ++k) {
            const std::string& field = f[at + 2 + k];
            // NA stays an absent part; any other text is parsed, so "1.00" gives rho 1.
            const std::optional<double> value = field == "NA" ? std::nullopt : std::optional<double>(number(field));
            switch (test.extraColumns[k]) {
            case ExtraColumn::Rho: r.parts.rho = value; break;
            case ExtraColumn::PBurden: r.parts.pBurden = value; break;
            case ExtraColumn::PSkat: r.parts.pSkat = value; break;
            case ExtraColumn::PAcatv: r.parts.pAcatv = value; break;
            }
        }
        GroupResult g;
        // Only the test result is set here; the caller attaches the score sets read from the
        // detail files.
        g.test = r;
        groups.push_back(g);
    }
    return groups;
}

// One gene's lines of a detail file, and the score sets and column labels
// they print: the lead (VT: threshold, carriers; SKAT: variant, frequency,
// carriers; Tmax: minor alleles), U, the covariance row (lower triangle, or
// whole with `full`), and with `conditional` the conditional U and row.
struct DetailBlock {
    // Every detail line of the gene, newlines included, exactly as formatGene must print it.
    std::string text;
    // One label per line: the threshold frequency for thresholds, the variant id and frequency for
    // variants, and nothing for weight columns.
    std::vector<ColumnLabel> columns;
    std::shared_ptr<ScoreSet> marginal, conditional;
};
// K, the number of the gene's lines, is the number of score columns. lead is the field where the
// covariance row starts, after the ID, the lead fields and U. That makes it 4 for thresholds (ID,
// threshold, carriers, U), 5 for variants (ID, variant, frequency, carriers, U) and 3 for weight
// columns (ID, minor alleles, U).
DetailBlock detailBlock(const std::string& file, const std::string& gene, ColumnKind kind, bool full,
                        bool conditional) {
    std::ifstream in(file);
    std::vector<std::vector<std::string>> lines;
    DetailBlock block;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(gene + "\t", 0) != 0) continue;
        block.text += line + "\n";
        lines.push_back(splitTabs(line));
    }
    const int K = static_cast<int>(lines.size());
    const std::size_t lead = kind == ColumnKind::Thresholds ? 4 : kind == ColumnKind::Variants ? 5 : 3;
    // Both score sets use bounds 0..K-1; both count vectors start at 0, and only the one that
    // matches the kind gets filled.
    auto scoreSet = [K] {
        auto s = std::make_shared<ScoreSet>();
        s->U = dvector(0, K - 1);
        s->V = dmatrix(0, K - 1, 0, K - 1);
        s->carrierCounts.assign(static_cast<std::size_t>(K), 0);
        s->minorAlleleCounts.assign(static_cast<std::size_t>(K), 0);
        return s;
    };
    block.marginal = scoreSet();
    if (conditional) block.conditional = scoreSet();
    for (int i = 0; i < K; ++i) {
        const auto& f = lines[static_cast<std::size_t>(i)];
        const auto ii = static_cast<std::size_t>(i);
        ColumnLabel label;
        if (kind == ColumnKind::Thresholds) label.frequency = number(f[1]);
        if (kind == ColumnKind::Variants) label = {f[1], number(f[2])};
        block.columns.push_back(label);
        // The count is always the field just before U.
        const int count = std::atoi(f[lead - 2].c_str());
        (kind == ColumnKind::WeightColumns ? block.marginal->minorAlleleCounts : block.marginal->carrierCounts)[ii] =
            count;
        block.marginal->U[i] = number(f[lead - 1]);
        for (int j = 0; j < K; ++j) {
            // In a lower triangle, row i holds V[i][0..i] and the value is mirrored into V[j][i].
            // With full, the whole row of K values is read and no mirroring is needed.
            if (!full && j > i) continue;
            block.marginal->V[i][j] = number(f[lead + static_cast<std::size_t>(j)]);
            if (!full) block.marginal->V[j][i] = block.marginal->V[i][j];
        }
        if (!conditional) continue;
        // The conditional U is read at lead + K whether or not rows are full, so the marginal part
        // must span K fields on every line.
        const std::size_t at = lead + static_cast<std::size_t>(K);
        block.conditional->U[i] = number(f[at]);
        // The conditional covariance is always read as a lower triangle and mirrored.
        for (int j = 0; j <= i; ++j) {
            block.conditional->V[i][j] = number(f[at + 1 + static_cast<std::size_t>(j)]);
            block.conditional->V[j][i] = block.conditional->V[i][j];
        }
    }
    return block;
}

}  // namespace

// Single-score rows and their log fields: every state of a group, the
// conditional group without a full stop of its own, the console notices.
TEST(GeneOutput, SingleScoreRowsLogFieldsAndNotices) {
    // MLE groups print five fields: U, V, p-value, then the two effect numbers, with NA for each
    // absent one. A group with V = 0 and no p-value prints NA for its first three fields but keeps
    // its effect, and it adds Undefined_V, to the log.
    const RunLayout mle = layoutOf(TestId::T1, {{0, "y1", {TableMethod::MLE}}});
    const RunLayout ls = layoutOf(TestId::T1, {{0, "y1", {TableMethod::LS}}});
    // No burden test and one secondary trait with two groups: the results carry ten fields after
    // the ID. The log keeps one carrier count for the trait and appends the conditional group's
    // token directly after the marginal's, as in "3\t.Undefined_V,".
    const RunLayout lsSec =
        layoutOf(TestId::None, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}}});
    // Two traits of one group each: the log gets a carrier count and a token for each trait, as in
    // "GENE0\t67\t.\t64\t.". A trait that fails its checks prints NA only in its own five fields.
    const RunLayout mleSec2 = layoutOf(TestId::MB, {{1, "sec1", {TableMethod::MLE}}, {2, "sec2", {TableMethod::MLE}}});
    // Printed once per EmNotConverged notice, so two notices print it twice. A group with
    // converged = false logs Non-convergence, before any Undefined_V,.
    const std::string emWarning = "\nEM_quan Warning: EM iteration NOT converge!\n";
    struct Case {
        const char* name;
        RunLayout layout;
        GeneResult gene;
        std::string results, log, console;
    } cases[] = {
        // tds-t1-dom-mle
        {"likelihood, with estimate", mle,
         geneOf("GENE0", {tested(1.927585024E+00, 2.056367213E+01, 6.7078E-01, EffectEstimate{8.6881E-02, 2.0551E-01},
                                 8, true)}),
         "GENE0\t1.927585024E+00\t2.056367213E+01\t6.7078E-01\t8.6881E-02\t2.0551E-01\n", "GENE0\t8\t.\n", ""},
        // -burden T1 -estimates none on the reference TDS study
        {"likelihood, without estimate", mle,
         geneOf("GENE0", {tested(1.927526535E+00, 2.056367066E+01, 6.7079E-01, std::nullopt, 8, true)}),
         "GENE0\t1.927526535E+00\t2.056367066E+01\t6.7079E-01\tNA\tNA\n", "GENE0\t8\t.\n", ""},
        {"likelihood, undefined V", mle,
         geneOf("G1", {tested(0, 0, std::nullopt, EffectEstimate{8.6881E-02, 2.0551E-01}, 3, true)}),
         "G1\tNA\tNA\tNA\t8.6881E-02\t2.0551E-01\n", "G1\t3\tUndefined_V,\n", ""},
        {"likelihood, undefined V without estimate", mle,
         geneOf("G1", {tested(0, 0, std::nullopt, std::nullopt, 3, true)}), "G1\tNA\tNA\tNA\tNA\tNA\n",
         "G1\t3\tUndefined_V,\n", ""},
        {"EM not converged", mle,
         geneOf("G1",
                {tested(1.927585024E+00, 2.056367213E+01, 6.7078E-01, EffectEstimate{8.6881E-02, 2.0551E-01}, 8,
                        false)},
                {Notice{NoticeKind::EmNotConverged}}),
         "G1\t1.927585024E+00\t2.056367213E+01\t6.7078E-01\t8.6881E-02\t2.0551E-01\n", "G1\t8\tNon-convergence,\n",
         emWarning},
        {"EM not converged, undefined V", mle,
         geneOf("G1", {tested(0, 0, std::nullopt, std::nullopt, 8, false)},
                {Notice{NoticeKind::EmNotConverged}, Notice{NoticeKind::EmNotConverged}}),
         "G1\tNA\tNA\tNA\tNA\tNA\n", "G1\t8\tNon-convergence,Undefined_V,\n", emWarning + emWarning},
        // tds-noburden-mle
        {"checks: too few carriers", mle, geneOf("1:1007044", {checksFailed(true, false, false, 1)}),
         "1:1007044\tNA\tNA\tNA\tNA\tNA\n", "1:1007044\t1\tLow_MAC,\n", ""},
        // tds-noburden-ls-sec-rec
        {"checks: every token, conditional width", lsSec,
         geneOf("1:1001579", {checksFailed(true, true, true, 0), checksFailed(true, true, true, 0)}),
         "1:1001579\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n",
         "1:1001579\t0\tLow_MAC,Singular_score,Singular_covariates,\n", ""},
        {"least squares, marginal and conditional", lsSec,
         geneOf("1:1025835",
                {tested(-2.881458690E+00, 2.287278428E+01, 5.4685E-01, EffectEstimate{-1.2598E-01, 2.0883E-01}, 3),
                 tested(-4.189952735E+00, 3.494498440E+01, 4.7846E-01, EffectEstimate{-1.1990E-01, 1.6887E-01},
                        3)}),
         "1:1025835\t-2.881458690E+00\t2.287278428E+01\t5.4685E-01\t-1.2598E-01\t2.0883E-01\t-4.189952735E+00\t"
         "3.494498440E+01\t4.7846E-01\t-1.1990E-01\t1.6887E-01\n",
         "1:1025835\t3\t.\n", ""},
        {"least squares, conditional V undefined", lsSec,
         geneOf("1:1025835",
                {tested(-2.881458690E+00, 2.287278428E+01, 5.4685E-01, EffectEstimate{-1.2598E-01, 2.0883E-01}, 3),
                 tested(0, 0, std::nullopt, EffectEstimate{-1.1990E-01, 1.6887E-01}, 3)}),
         "1:1025835\t-2.881458690E+00\t2.287278428E+01\t5.4685E-01\t-1.2598E-01\t2.0883E-01\tNA\tNA\tNA\t"
         "-1.1990E-01\t1.6887E-01\n",
         "1:1025835\t3\t.Undefined_V,\n", ""},
        // tests/analysis/gene_loop_test.cpp: -burden T1 -recessive -method LS
        {"non-integer genotype", ls,
         geneOf("G1", {trouble(GeneTrouble::NonIntegerGenotype, 0)},
                {Notice{NoticeKind::Trouble, GeneTrouble::NonIntegerGenotype}}),
         "G1\tNA\tNA\tNA\tNA\tNA\n", "G1\t0\tNon-integer_genotype,\n",
         "GENE G1 Warning: the statistics of this gene could not be computed (non-integer genotype under the "
         "recessive model).\n"},
        {"singular matrix", mle,
         geneOf("G1", {trouble(GeneTrouble::SingularMatrix, 5)},
                {Notice{NoticeKind::Trouble, GeneTrouble::SingularMatrix}}),
         "G1\tNA\tNA\tNA\tNA\tNA\n", "G1\t5\tSingular_matrix,\n",
         "GENE G1 Warning: the statistics of this gene could not be computed (singular matrix).\n"},
        // tds-mb-mle-sec
        {"two secondary traits", mleSec2,
         geneOf("GENE0",
                {tested(7.498504669E+01, 5.603387467E+03, 3.1648E-01, EffectEstimate{1.4470E-02, 1.4290E-02}, 67, true),
                 tested(-4.242485837E+01, 5.792476440E+03, 5.7724E-01, EffectEstimate{-7.8908E-03, 1.4045E-02}, 64,
                        true)}),
         "GENE0\t7.498504669E+01\t5.603387467E+03\t3.1648E-01\t1.4470E-02\t1.4290E-02\t-4.242485837E+01\t"
         "5.792476440E+03\t5.7724E-01\t-7.8908E-03\t1.4045E-02\n",
         "GENE0\t67\t.\t64\t.\n", ""},
        {"a secondary trait failing its own checks", mleSec2,
         geneOf("GENE0",
                {checksFailed(true, false, false, 1),
                 tested(-4.242485837E+01, 5.792476440E+03, 5.7724E-01, EffectEstimate{-7.8908E-03, 1.4045E-02}, 64,
                        true)}),
         "GENE0\tNA\tNA\tNA\tNA\tNA\t-4.242485837E+01\t5.792476440E+03\t5.7724E-01\t-7.8908E-03\t1.4045E-02\n",
         "GENE0\t1\tLow_MAC,\t64\t.\n", ""},
    };
    // Single-score tests write no detail lines, whatever state the group is in.
    for (const Case& c : cases) {
        const GeneText text = formatGene(c.layout, c.gene);
        EXPECT_EQ(text.results, c.results) << c.name;
        EXPECT_EQ(text.log, c.log) << c.name;
        EXPECT_EQ(text.console, c.console) << c.name;
        EXPECT_TRUE(text.details.empty()) << c.name;
    }
}

// Multi-score rows and detail lines, rebuilt from the numbers a reference
// run printed: every lead, the lower triangle and the whole rows, the
// conditional test's second block, and the trait files in layout order.
TEST(GeneOutput, MultiScoreRowsAndDetailLinesOfReferenceRuns) {
    // run names a directory under kExpected; gene is the ID whose row and detail lines are read
    // back.
    struct Case {
        const char* run;
        RunLayout layout;
        const char* gene;
    } cases[] = {
        {"tds-skat-mle", layoutOf(TestId::SKAT, {{0, "y1", {TableMethod::MLE}}}), "GENE0"},
        {"tds-vt-ls", layoutOf(TestId::VT, {{0, "y1", {TableMethod::LS}}}), "GENE0"},
        {"tds-tmax-mle", layoutOf(TestId::Customized, {{0, "y1", {TableMethod::MLE}}}), "GENE0"},
        {"tds-tmax-mle-sec",
         layoutOf(TestId::Customized, {{1, "sec1", {TableMethod::MLE}}, {2, "sec2", {TableMethod::MLE}}}), "GENE10"},
        {"tds-skat-ls-sec",
         layoutOf(TestId::SKAT, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}},
                                 {2, "sec2", {TableMethod::LSMarginal, TableMethod::LSConditional}}}),
         "GENE0"},
        {"random3-skat", layoutOf(TestId::SKAT, {{1, "sec1", {TableMethod::LSMarginal}}}, true), "GENE0"},
        {"random-vt", layoutOf(TestId::VT, {{1, "sec1", {TableMethod::LSMarginal}}}), "GENE10"},
    };
    // Works as a round trip: the reference row and detail lines are parsed into a GeneResult, and
    // formatGene must print them back unchanged. Every parsing rule above therefore mirrors a
    // printing rule of the formatter.
    for (const Case& c : cases) {
        const std::string dir = kExpected + c.run + "/";
        const std::string row = rowOf(dir + "output.txt", c.gene);
        GeneResult gene = geneOf(c.gene, multiGroupsOf(row, *c.layout.test));
        std::vector<std::string> expectedDetails;
        std::size_t group = 0;
        for (const TraitLayout& trait : c.layout.traits) {
            // Two groups mean a marginal and a conditional group, whose detail lines carry a
            // second U and covariance after the first.
            const bool conditional = trait.groups.size() == 2;
            const DetailBlock block = detailBlock(dir + "output.txt" + trait.name, c.gene, c.layout.test->columns,
                                                  c.layout.fullDetailRows, conditional);
            // A gene has one set of column labels, and each trait's block overwrites it, so the
            // last trait's labels are the ones printed.
            gene.columns = block.columns;
            // group walks the flattened groups of row 0 in layout order: each trait's marginal
            // group, then its conditional group when there is one.
            gene.rows[0].groups[group].scores = block.marginal;
            if (conditional) gene.rows[0].groups[group + 1].scores = block.conditional;
            group += trait.groups.size();
            expectedDetails.push_back(block.text);
        }
        // Fails when the reference row held a different number of groups than the layout expects.
        ASSERT_EQ(group, gene.rows[0].groups.size()) << c.run;
        const GeneText text = formatGene(c.layout, gene);
        EXPECT_EQ(text.results, row) << c.run;
        EXPECT_EQ(text.log, "") << c.run;
        // Expects one detail text per trait, paired with its file name, in layout order.
        ASSERT_EQ(text.details.size(), c.layout.traits.size()) << c.run;
        for (std::size_t t = 0; t < c.layout.traits.size(); ++t) {
            EXPECT_EQ(text.details[t].first, "output.txt" + c.layout.traits[t].name) << c.run;
            EXPECT_EQ(text.details[t].second, expectedDetails[t]) << c.run << " trait " << t;
        }
    }
}

// The pair of a test without a statistic, a p-value that cannot be printed,
// the omnibus tests' parts, a gene in trouble, and the notices of the test.
TEST(GeneOutput, MultiScorePairsPartsAndTrouble) {
    // Customized tests print only a statistic and a p-value per group. SKAT-O adds Rho, P_Burden
    // and P_SKAT, and ACAT-O adds P_Burden, P_SKAT and P_ACATV, as the headers below show.
    const RunLayout tmax = layoutOf(TestId::Customized, {{0, "y1", {TableMethod::LS}}});
    const RunLayout skato = layoutOf(TestId::SKATO, {{0, "y1", {TableMethod::MLE}}});
    const RunLayout acato =
        layoutOf(TestId::ACATO, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}}});
    // Builds a group with a test result but no score set, so no detail lines come out.
    auto result = [](std::optional<double> statistic, std::optional<double> p, OmnibusParts parts = {}) {
        GroupResult g;
        g.test = GeneTestResult{};
        g.test->statistic = statistic;
        g.test->pvalue = p;
        g.test->parts = parts;
        return g;
    };
    struct Case {
        const char* name;
        RunLayout layout;
        GeneResult gene;
        std::string results, console;
    } cases[] = {
        // tests/analysis/gene_loop_test.cpp: customized, 20 weight columns
        {"no statistic", tmax, geneOf("G2", {result(std::nullopt, std::nullopt)}), "G2\tNA\tNA\n", ""},
        {"p-value not printable", tmax,
         geneOf("G1", {result(3.5, std::numeric_limits<double>::quiet_NaN())}), "G1\t3.500000000E+00\tNA\n", ""},
        {"p-value of 0", tmax, geneOf("G1", {result(3.5, 0.0)}), "G1\t3.500000000E+00\tNA\n", ""},
        // -burden SKATO on the reference TDS study
        {"SKAT-O parts", skato,
         geneOf("GENE0", {result(5.850423761E-01, 7.8912E-01, {1.00, 5.8504E-01, 7.6841E-01, std::nullopt})}),
         "GENE0\t5.850423761E-01\t7.8912E-01\t1.00\t5.8504E-01\t7.6841E-01\n", ""},
        {"SKAT-O without rho, inaccurate", skato,
         geneOf("G1", {result(2.0, std::nullopt, {std::nullopt, 5.8504E-01, std::nullopt, std::nullopt})},
                {Notice{NoticeKind::NoPositiveEigenvalue}, Notice{NoticeKind::InaccuratePvalue}}),
         "G1\t2.000000000E+00\tNA\tNA\t5.8504E-01\tNA\n",
         "No Eigenvalue is bigger than 0!!GENE G1 Warning: The asymptotic SKAT-O p-value may not be accurate.\n"},
        // -burden ACATO -method LS -nsec 1 on the reference TDS study
        {"ACAT-O parts, marginal and conditional", acato,
         geneOf("GENE0",
                {result(-9.737574519E-01, 7.4577E-01, {std::nullopt, 6.6274E-01, 5.7483E-01, 2.7167E-01}),
                 result(-6.859908614E-01, 6.9139E-01, {std::nullopt, 4.9894E-01, 7.5672E-01, 5.3537E-01})}),
         "GENE0\t-9.737574519E-01\t7.4577E-01\t6.6274E-01\t5.7483E-01\t2.7167E-01\t-6.859908614E-01\t6.9139E-01\t"
         "4.9894E-01\t7.5672E-01\t5.3537E-01\n",
         ""},
        {"ACAT-O in trouble", acato,
         geneOf("G1", {trouble(GeneTrouble::SingularMatrix, 0), trouble(GeneTrouble::SingularMatrix, 0)},
                {Notice{NoticeKind::Trouble, GeneTrouble::SingularMatrix}}),
         "G1\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n",
         "GENE G1 Warning: the statistics of this gene could not be computed (singular matrix).\n"},
    };
    // NaN and 0 p-values print NA while the statistic still prints. Rho prints with two decimals
    // ("1.00") and the other parts in four-digit exponent form. A part with no column, such as
    // pAcatv under SKAT-O, is never printed. The NoPositiveEigenvalue notice ends without a
    // newline, so the next notice follows on the same line.
    for (const Case& c : cases) {
        const GeneText text = formatGene(c.layout, c.gene);
        EXPECT_EQ(text.results, c.results) << c.name;
        EXPECT_EQ(text.console, c.console) << c.name;
        EXPECT_EQ(text.log, "") << c.name;
        ASSERT_EQ(text.details.size(), 1u) << c.name;
        // The single trait still gets its detail entry, but its text is empty.
        EXPECT_EQ(text.details[0].second, "") << c.name;  // no score set: no detail lines
    }
}

// The table's rows of a gene: the counts of every group, the statistic
// U / sqrt(V) of a single-score test and the printed p-value of a
// multi-score test, NA where a group did not run.
TEST(GeneOutput, TableRows) {
    // T1 with two secondary traits, each with a marginal and a conditional group, gives four table
    // rows, one per group, in that order.
    const RunLayout lsSec =
        layoutOf(TestId::T1, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}},
                              {2, "sec2", {TableMethod::LSMarginal, TableMethod::LSConditional}}});
    // U = 3 and V = 4 give the table statistic 3 / sqrt(4) = 1.5, printed as 1.500000000E+00; the
    // effect prints in four-digit exponent form, so 2.5E-01 becomes 2.5000E-01.
    GroupResult marginal = tested(3.0, 4.0, 1.3361E-01, EffectEstimate{2.5E-01, 1.0E-01}, 6);
    // With V = 0 and no p-value, the statistic and p-value print NA and the effect still prints.
    GroupResult conditional = tested(0, 0, std::nullopt, EffectEstimate{-1.5E-01, 2.0E-01}, 6);
    // A group that failed its checks prints NA for the statistic, p-value and effect but still
    // prints its counts; both of sec2's groups use it.
    GroupResult untested = checksFailed(true, false, false, 1);
    for (GroupResult* g : {&marginal, &conditional}) {
        g->subjects = 150;
        g->minorAlleles = 9;
        g->carriers = 6;
    }
    untested.subjects = 120;
    untested.minorAlleles = 1;
    untested.carriers = 1;
    GeneResult gene = geneOf("GENE7", {marginal, conditional, untested, untested});
    gene.region = GenomicRegion{"chr2", 1000, 2500};
    gene.variantsUsed = 3;
    // The same four NA fields end every row in this test.
    const std::string tail = "\tNA\tNA\tNA\tNA\n";
    // The fields are ID, chromosome, start, end, variants used, minor alleles, subjects, trait,
    // method label, test name, statistic, p-value, the two effect numbers and carriers, then the
    // tail.
    EXPECT_EQ(formatGene(lsSec, gene).table,
              "GENE7\tchr2\t1000\t2500\t3\t9\t150\tsec1\tLS-M\tT1\t1.500000000E+00\t1.3361E-01\t2.5000E-01\t"
              "1.0000E-01\t6" + tail +
              "GENE7\tchr2\t1000\t2500\t3\t9\t150\tsec1\tLS-C\tT1\tNA\tNA\t-1.5000E-01\t2.0000E-01\t6" + tail +
              "GENE7\tchr2\t1000\t2500\t3\t1\t120\tsec2\tLS-M\tT1\tNA\tNA\tNA\tNA\t1" + tail +
              "GENE7\tchr2\t1000\t2500\t3\t1\t120\tsec2\tLS-C\tT1\tNA\tNA\tNA\tNA\t1" + tail);

    // The run's record: rows appended after those already in it, the same
    // table records.
    GeneRows rows;
    // Text already in the record stays in front, because appendGeneRows only appends.
    rows.results = "G0\n";
    rows.log = "G0\n";
    // The caller sets the unit's ID, region and variant count. appendGeneRows fills rows.tests,
    // and tableRows rebuilds the table from both, with the test name passed in.
    rows.unit.id = "GENE7";
    rows.unit.region = gene.region;
    rows.unit.nVariants = 3;
    appendGeneRows(lsSec, gene, rows);
    const GeneText text = formatGene(lsSec, gene);
    EXPECT_EQ(rows.results, "G0\n" + text.results);
    EXPECT_EQ(rows.log, "G0\n" + text.log);
    EXPECT_EQ(tableRows(rows.unit, rows.tests, "T1"), text.table);

    // A multi-score group prints its test statistic and NA for the p-value of 0 and for the
    // effect. With no region set on the gene, it prints NA for chromosome, start and end, and 0
    // variants.
    const RunLayout tmax = layoutOf(TestId::Customized, {{0, "y1", {TableMethod::MLE}}});
    GroupResult multi;
    multi.test = GeneTestResult{};
    multi.test->statistic = 3.5;
    multi.test->pvalue = 0.0;  // not printable: NA in the table as in the results file
    multi.subjects = 150;
    multi.minorAlleles = 78;
    multi.carriers = 40;
    EXPECT_EQ(formatGene(tmax, geneOf("GENE0", {multi})).table,
              "GENE0\tNA\tNA\tNA\t0\t78\t150\ty1\tMLE\tcustomized\t3.500000000E+00\tNA\tNA\tNA\t40" + tail);
}

// A gene with nothing to test writes no row, but its summary blocks and
// notices; a block's rows are those of the summary file.
TEST(GeneOutput, SummaryBlocksAndGenesWithoutRows) {
    RunLayout layout = layoutOf(TestId::VT, {{0, "y1", {TableMethod::LS}}});
    // The summary lines take their trait and method labels, y1 and LS, from this entry.
    layout.summaryGroups = {SummaryGroup{"y1", "LS", 150, 2}};
    // -burden T1 -method LS -meta s.txt on the reference TDS study: GENE1's
    // first two variants.
    SummaryScores scores;
    scores.block.gene = "GENE1";
    SummaryVariant a;
    a.id = "2:1046480";
    a.frequency = 0.23041666999999999;
    a.carriers = 68;
    a.otherCarriers = 141;
    a.called = 149;
    SummaryVariant b = a;
    b.id = "2:1048973";
    b.frequency = 0.12875;
    b.carriers = 39;
    b.otherCarriers = 148;
    scores.block.variants = {a, b};
    // U and V cover the block's two variants, starting at index 0. Each summary line prints the
    // variant's U, then its covariance row up to the diagonal: V[0][0] on the first line, and
    // V[1][0] and V[1][1] on the second.
    scores.block.U = dvector(0, 1);
    scores.block.V = dmatrix(0, 1, 0, 1);
    scores.block.U[0] = -2.6933345009015488;
    scores.block.U[1] = -1.8655922647659831;
    scores.block.V[0][0] = 40.596747256104237;
    scores.block.V[1][0] = scores.block.V[0][1] = 2.892181393962078;
    scores.block.V[1][1] = 23.617342968359551;
    // Built without geneOf, so it has no rows: no results, log or table text and no detail
    // entries, yet its summary blocks and notices are still written.
    GeneResult gene;
    gene.id = "GENE1";
    gene.summary = {scores};
    gene.notices = {Notice{NoticeKind::EmNotConverged}};
    const GeneText text = formatGene(layout, gene);
    // Each line holds gene, trait, method and variant ID, six NA fields, then frequency, carriers,
    // other carriers, called, U and the covariance row.
    EXPECT_EQ(text.summary,
              "GENE1\ty1\tLS\t2:1046480\tNA\tNA\tNA\tNA\tNA\tNA\t0.23041666999999999\t68\t141\t149\t"
              "-2.6933345009015488\t40.596747256104237\n"
              "GENE1\ty1\tLS\t2:1048973\tNA\tNA\tNA\tNA\tNA\tNA\t0.12875\t39\t148\t149\t-1.8655922647659831\t"
              "2.892181393962078\t23.617342968359551\n");
    EXPECT_EQ(text.console, "\nEM_quan Warning: EM iteration NOT converge!\n");
    EXPECT_EQ(text.results + text.log + text.table, "");
    EXPECT_TRUE(text.details.empty());
}

// A row whose groups do not match the layout is a programming error, not text.
TEST(GeneOutput, RowOfAnotherLayoutIsRefused) {
    // The layout expects two groups for sec1, so a row of one group throws std::logic_error rather
    // than printing.
    const RunLayout lsSec =
        layoutOf(TestId::T1, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}}});
    EXPECT_THROW(formatGene(lsSec, geneOf("G1", {checksFailed(true, false, false, 0)})), std::logic_error);
}

// The headers of the reference runs from their layouts.
TEST(GeneOutput, HeadersOfReferenceRuns) {
    struct Case {
        const char* run;
        RunLayout layout;
        bool log;
    } cases[] = {
        {"tds-t1-dom-mle", layoutOf(TestId::T1, {{0, "y1", {TableMethod::MLE}}}), true},
        {"tds-t1-ls",
         layoutOf(TestId::T1, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}},
                               {2, "sec2", {TableMethod::LSMarginal, TableMethod::LSConditional}}}),
         true},
        {"tds-noburden-ls-sec-rec",
         layoutOf(TestId::None, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}}}), true},
        {"tds-mb-mle-sec", layoutOf(TestId::MB, {{1, "sec1", {TableMethod::MLE}}, {2, "sec2", {TableMethod::MLE}}}),
         true},
        {"random3-t1-rec", layoutOf(TestId::T1, {{1, "sec1", {TableMethod::LSMarginal}}}), true},
        {"tds-skat-mle", layoutOf(TestId::SKAT, {{0, "y1", {TableMethod::MLE}}}), false},
        {"tds-vt-ls", layoutOf(TestId::VT, {{0, "y1", {TableMethod::LS}}}), false},
        {"tds-skat-ls-sec",
         layoutOf(TestId::SKAT, {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}},
                                 {2, "sec2", {TableMethod::LSMarginal, TableMethod::LSConditional}}}),
         false},
        {"tds-vt-mle-sec", layoutOf(TestId::VT, {{1, "sec1", {TableMethod::MLE}}, {2, "sec2", {TableMethod::MLE}}}),
         false},
        {"random3-skat", layoutOf(TestId::SKAT, {{1, "sec1", {TableMethod::LSMarginal}}}, true), false},
    };
    // The expected header is the first two lines of a reference file.
    auto header = [](const std::string& file) {
        std::ifstream in(file);
        std::string a, b;
        std::getline(in, a);
        std::getline(in, b);
        return a + "\n" + b + "\n";
    };
    // The omnibus tests' further columns (-burden SKATO, and -burden ACATO
    // -method LS -nsec 1, on the reference TDS study).
    EXPECT_EQ(resultsHeader(layoutOf(TestId::SKATO, {{0, "y1", {TableMethod::MLE}}})),
              "\ty1_MLE\t------\t------\t------\t------\nID\tStatistic\tP-value\tRho\tP_Burden\tP_SKAT\n");
    // A results header has two lines. The first names each group as trait_method, followed by one
    // "------" for each further column of the group; the second names the columns.
    EXPECT_EQ(resultsHeader(layoutOf(TestId::ACATO,
                                     {{1, "sec1", {TableMethod::LSMarginal, TableMethod::LSConditional}}})),
              "\tsec1_LS-M\t------\t------\t------\t------\tsec1_LS-C\t------\t------\t------\t------\n"
              "ID\tStatistic\tP-value\tP_Burden\tP_SKAT\tP_ACATV\tStatistic\tP-value\tP_Burden\tP_SKAT\tP_ACATV\n");
    // Single-score runs also have log.out, whose header logHeader must reproduce; each case's log
    // flag matches layout.withLog.
    for (const Case& c : cases) {
        const std::string dir = kExpected + c.run + "/";
        EXPECT_EQ(resultsHeader(c.layout), header(dir + "output.txt")) << c.run;
        if (c.log) {
            EXPECT_EQ(logHeader(c.layout), header(dir + "log.out")) << c.run;
        }
    }
}

// The layout of a run's settings: its traits and groups, the detail files
// and whole covariance rows exactly where the run writes them.
TEST(GeneOutput, RunLayoutOfSettings) {
    // makeRunLayout takes trait names from traitHeader: a run without secondary traits gets the
    // single trait 0 (y1), and N_SEC = k gets traits 1..k.
    Study study;
    study.pheno.traitHeader = {"y1", "bmi", "ldl"};
    struct Case {
        TestId test;
        Design design;
        Method method;
        int nsec;
        std::vector<TableMethod> methods;  // of each trait
        // Whether detail files hold whole covariance rows; among these cases, only SKAT on the
        // random design does.
        bool fullRows;
    } cases[] = {
        {TestId::T1, Design::TDS, Method::Likelihood, 0, {TableMethod::MLE}, false},
        {TestId::None, Design::TDS, Method::LeastSquares, 0, {TableMethod::LS}, false},
        {TestId::MB, Design::TDS, Method::LeastSquares, 2, {TableMethod::LSMarginal, TableMethod::LSConditional},
         false},
        {TestId::SKAT, Design::Random, Method::LeastSquares, 2, {TableMethod::LSMarginal}, true},
        {TestId::VT, Design::Random, Method::LeastSquares, 1, {TableMethod::LSMarginal}, false},
        {TestId::ACATO, Design::CaseControl, Method::LeastSquares, 1,
         {TableMethod::LSMarginal, TableMethod::LSConditional}, false},
        {TestId::SKATO, Design::TDS, Method::Likelihood, 2, {TableMethod::MLE}, false},
    };
    // The method picks the groups. Likelihood gives MLE, and least squares without secondary
    // traits gives LS. Least squares with secondary traits gives a marginal and a conditional
    // group on the TDS and case-control designs, but only a marginal group on the random design.
    for (const Case& c : cases) {
        Settings settings;
        settings.burdenType = c.test;
        settings.design = c.design;
        settings.methodOption = c.method;
        settings.N_SEC = c.nsec;
        // Detail files are named outFileOption plus the trait name.
        settings.outFileOption = "out.txt";
        const RunLayout layout = makeRunLayout(settings, study);
        const std::string label = std::string(testSpec(c.test).tableName) + " nsec " + std::to_string(c.nsec);
        EXPECT_EQ(layout.test, &testSpec(c.test)) << label;
        EXPECT_EQ(layout.withLog, !testSpec(c.test).multiScore()) << label;
        EXPECT_EQ(layout.fullDetailRows, c.fullRows) << label;
        // max(nsec, 1) traits, because a run without secondary traits still has one trait.
        ASSERT_EQ(layout.traits.size(), static_cast<std::size_t>(std::max(c.nsec, 1))) << label;
        for (std::size_t t = 0; t < layout.traits.size(); ++t) {
            const TraitLayout& trait = layout.traits[t];
            const int index = c.nsec == 0 ? 0 : static_cast<int>(t) + 1;
            EXPECT_EQ(trait.trait, index) << label;
            EXPECT_EQ(trait.name, study.pheno.traitHeader[static_cast<std::size_t>(index)]) << label;
            EXPECT_EQ(trait.detailFile, testSpec(c.test).multiScore() ? "out.txt" + trait.name : "") << label;
            ASSERT_EQ(trait.groups.size(), c.methods.size()) << label;
            for (std::size_t k = 0; k < c.methods.size(); ++k) EXPECT_EQ(trait.groups[k].method, c.methods[k]) << label;
        }
    }
}
