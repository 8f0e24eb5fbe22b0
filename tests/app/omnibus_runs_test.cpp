// End-to-end runs of SKAT-O, ACAT-V and ACAT-O on the reference studies in
// every design, method and trait kind: each run against a SKAT run of the
// same study (the same detail files, the same SKAT p-values, the parts of
// ACAT-O those of the other runs) and, where the reference has them, against
// the independent values of tests/fixtures/omnibus/expected.tsv.
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_randist.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pvalue/reference_tails.h"
#include "support/omnibus_fixtures.h"
#include "support/temp_files.h"

namespace {

const std::string kFixtures = TINDLE_FIXTURES;

struct Design {
    const char* name;
    const char* study;
    const char* options;
    std::vector<std::string> traits;  // detail file suffixes
    bool conditional;                 // two groups per trait: LS-M, LS-C
    const char* referenceRun;         // rows of expected.tsv (LS-M groups), or none
};

const Design kDesigns[] = {
    {"tds_mle_primary", "tds", "", {"y1"}, false, "tds-skat-mle"},
    {"tds_mle_secondary", "tds", "-nsec 2", {"sec1", "sec2"}, false, nullptr},
    {"tds_ls_primary", "tds", "-method LS", {"y1"}, false, nullptr},
    {"tds_ls_secondary", "tds", "-method LS -nsec 2", {"sec1", "sec2"}, true, "tds-skat-ls-sec"},
    {"cc_secondary", "cc", "-sampling CC -nsec 2", {"sec1", "sec2"}, true, "cc-skat"},
    {"random_secondary", "random3", "-sampling random -nsec 1", {"sec1"}, false, nullptr},
    {"tds_mle_dominant", "tds", "-dominant", {"y1"}, false, nullptr},
};

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) return parts;
        start = pos + 1;
    }
}

// A run's results file as header lines and rows of fields.
struct Results {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

struct ProgramRun {
    int status = -1;
    std::string console;
    Results results;
    std::map<std::string, std::string> details;  // trait -> detail file text
};

ProgramRun runIn(const ScratchDir& dir, const Design& d, const std::string& burden) {
    const std::string out = "out_" + burden + ".txt";
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " +
                                d.options + " -burden " + burden + " -ofile " + out + " > console_" + burden +
                                ".txt 2>&1";
    const int raw = std::system(command.c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.console = readWholeFile(dir.file("console_" + burden + ".txt"));
    std::vector<std::string> lines = split(readWholeFile(dir.file(out)), '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (l < 2) r.results.header.push_back(lines[l]);
        else r.results.rows.push_back(split(lines[l], '\t'));
    }
    for (const std::string& t : d.traits) r.details[t] = readWholeFile(dir.file(out + t));
    return r;
}

// The header of a run whose groups have `extras` further columns, from the
// SKAT run's two-column groups.
std::vector<std::string> widenedHeader(const std::vector<std::string>& skat, const std::vector<std::string>& extras) {
    std::string filler, columns;
    for (const std::string& e : extras) {
        filler += "\t------";
        columns += "\t" + e;
    }
    std::vector<std::string> out(2);
    const std::vector<std::string> titles = split(skat[0], '\t');
    for (std::size_t k = 1; k + 1 < titles.size(); k += 2) out[0] += "\t" + titles[k] + "\t------" + filler;
    out[1] = "ID";
    const std::vector<std::string> names = split(skat[1], '\t');
    for (std::size_t k = 1; k + 1 < names.size(); k += 2) out[1] += "\tStatistic\tP-value" + columns;
    return out;
}

double number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// A p-value printed "%.4E" against a value: within `rel` plus the rounding.
void expectPrinted(const std::string& field, double value, double rel, const std::string& where) {
    ASSERT_NE(field, "NA") << where;
    EXPECT_NEAR(number(field), value, rel * value + 5e-5 * value) << where;
}

class OmnibusRun : public ::testing::TestWithParam<Design> {};

TEST_P(OmnibusRun, AgreesWithSkatAndTheReference) {
    const Design& d = GetParam();
    ScratchDir dir;
    dir.copyFrom(kFixtures + "/reference/studies/" + d.study);
    const ProgramRun skat = runIn(dir, d, "SKAT");
    const ProgramRun skato = runIn(dir, d, "SKATO");
    const ProgramRun acatv = runIn(dir, d, "ACATV");
    const ProgramRun acato = runIn(dir, d, "ACATO");
    for (const ProgramRun* r : {&skat, &skato, &acatv, &acato}) ASSERT_EQ(r->status, 0) << r->console;
    ASSERT_FALSE(skat.results.rows.empty());

    // The same variants and scores: the detail files are the SKAT run's.
    for (const std::string& t : d.traits) {
        EXPECT_FALSE(skat.details.at(t).empty()) << t;
        for (const ProgramRun* r : {&skato, &acatv, &acato}) EXPECT_EQ(r->details.at(t), skat.details.at(t)) << t;
    }
    EXPECT_EQ(skato.results.header, widenedHeader(skat.results.header, {"Rho", "P_Burden", "P_SKAT"}));
    EXPECT_EQ(acatv.results.header, skat.results.header);
    EXPECT_EQ(acato.results.header, widenedHeader(skat.results.header, {"P_Burden", "P_SKAT", "P_ACATV"}));

    const std::size_t groups = d.traits.size() * (d.conditional ? 2 : 1);
    const std::vector<std::string> rhos = {"0.00", "0.01", "0.04", "0.09", "0.16", "0.25", "0.50", "1.00"};
    ASSERT_EQ(skato.results.rows.size(), skat.results.rows.size());
    ASSERT_EQ(acatv.results.rows.size(), skat.results.rows.size());
    ASSERT_EQ(acato.results.rows.size(), skat.results.rows.size());
    int defined = 0;
    for (std::size_t i = 0; i < skat.results.rows.size(); ++i) {
        const auto& s = skat.results.rows[i];
        const auto& o = skato.results.rows[i];
        const auto& v = acatv.results.rows[i];
        const auto& a = acato.results.rows[i];
        ASSERT_EQ(s.size(), 1 + 2 * groups);
        ASSERT_EQ(o.size(), 1 + 5 * groups);
        ASSERT_EQ(v.size(), 1 + 2 * groups);
        ASSERT_EQ(a.size(), 1 + 5 * groups);
        EXPECT_EQ(o[0], s[0]);
        EXPECT_EQ(v[0], s[0]);
        EXPECT_EQ(a[0], s[0]);
        for (std::size_t g = 0; g < groups; ++g) {
            const std::string where = s[0] + " group " + std::to_string(g + 1);
            const std::string skatP = s[2 + 2 * g];
            const std::string T = o[1 + 5 * g], p = o[2 + 5 * g], rho = o[3 + 5 * g], burden = o[4 + 5 * g];
            EXPECT_EQ(o[5 + 5 * g], skatP) << where;
            EXPECT_EQ(a[3 + 5 * g], burden) << where;
            EXPECT_EQ(a[4 + 5 * g], skatP) << where;
            EXPECT_EQ(a[5 + 5 * g], v[2 + 2 * g]) << where;
            if (s[1 + 2 * g] == "NA") {
                // No usable variant: every test has NA throughout.
                for (int k = 1; k <= 5; ++k) EXPECT_EQ(o[static_cast<std::size_t>(k) + 5 * g], "NA") << where;
                EXPECT_EQ(v[1 + 2 * g], "NA") << where;
                continue;
            }
            ASSERT_NE(p, "NA") << where;
            ++defined;
            EXPECT_NE(std::find(rhos.begin(), rhos.end(), rho), rhos.end()) << where << " " << rho;
            // T = min p_rho: no larger than the burden and SKAT p-values (up
            // to the printed digits and SKAT's own accuracy), and the p-value
            // within [T, 8 T].
            EXPECT_LE(number(T), number(burden) * (1 + 5e-5)) << where;
            EXPECT_LE(number(T), number(skatP) * 1.02 + 1e-8) << where;
            EXPECT_GE(number(p), number(T) * (1 - 5e-5)) << where;
            EXPECT_LE(number(p), std::min(1.0, 8 * number(T)) * (1 + 5e-5)) << where;
            for (const std::string& q : {v[2 + 2 * g], a[2 + 5 * g]}) {
                EXPECT_GT(number(q), 0) << where;
                EXPECT_LE(number(q), 1) << where;
            }
        }
    }
    EXPECT_GT(defined, 0);

    if (!d.referenceRun) return;
    int compared = 0;
    for (const omnibus_fixtures::Problem& p :
         omnibus_fixtures::reference_genes(kFixtures + "/omnibus", kFixtures + "/reference/expected")) {
        const std::vector<std::string> key = split(p.label, ' ');  // run trait gene
        if (key[0] != d.referenceRun) continue;
        const std::size_t trait = static_cast<std::size_t>(
            std::find(d.traits.begin(), d.traits.end(), key[1]) - d.traits.begin());
        ASSERT_LT(trait, d.traits.size()) << p.label;
        const std::size_t g = d.conditional ? 2 * trait : trait;  // the marginal group
        std::size_t row = 0;
        while (row < skato.results.rows.size() && skato.results.rows[row][0] != key[2]) ++row;
        ASSERT_LT(row, skato.results.rows.size()) << p.label;
        const auto& o = skato.results.rows[row];
        const auto& v = acatv.results.rows[row];
        const auto& a = acato.results.rows[row];
        const double exact = p.expected.at("p_skato");
        expectPrinted(o[2 + 5 * g], exact, exact >= 1e-8 ? 0.02 : 0.05, p.label + " SKAT-O");
        char rho[16];
        std::snprintf(rho, sizeof rho, "%.2f", p.expected.at("rho_min"));
        EXPECT_EQ(o[3 + 5 * g], rho) << p.label;
        expectPrinted(o[4 + 5 * g], p.expected.at("p_burden"), 1e-6, p.label + " burden");
        expectPrinted(v[2 + 2 * g], p.expected.at("p_acatv"), 1e-6, p.label + " ACAT-V");
        expectPrinted(a[2 + 5 * g], p.expected.at("p_acato"), 0.01, p.label + " ACAT-O");
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// The SKAT p-value of a gene's detail lines (gene, variant, frequency,
// carriers, U, covariance row), by the independent inversion of
// pvalue/reference_tails.h: the mixture of the eigenvalues of W V W, W the
// Beta(1, 25) weights at the frequencies.
double exactSkatPvalue(const std::string& details, const std::string& gene) {
    std::vector<double> U, w;
    std::vector<std::vector<double>> V;
    for (const std::string& line : split(details, '\n')) {
        const std::vector<std::string> f = split(line, '\t');
        if (f[0] != gene) continue;
        w.push_back(gsl_ran_beta_pdf(number(f[2]), 1.0, 25.0));
        U.push_back(number(f[4]));
        V.emplace_back();
        for (std::size_t k = 5; k < f.size(); ++k) V.back().push_back(number(f[k]));
    }
    const std::size_t m = U.size();
    std::vector<double> K(m * m);
    double Q = 0;
    for (std::size_t a = 0; a < m; ++a) {
        Q += w[a] * w[a] * U[a] * U[a];
        for (std::size_t b = 0; b < m; ++b) K[a * m + b] = w[a] * w[b] * V[a].at(b);
    }
    gsl_matrix_view view = gsl_matrix_view_array(K.data(), m, m);
    gsl_vector* values = gsl_vector_alloc(m);
    gsl_eigen_symm_workspace* work = gsl_eigen_symm_alloc(m);
    gsl_eigen_symm(&view.matrix, values, work);
    reference::ChisqMix mix;
    for (std::size_t k = 0; k < m; ++k) mix.lambda.push_back(gsl_vector_get(values, k));
    gsl_eigen_symm_free(work);
    gsl_vector_free(values);
    return reference::chisq_mix_tail_reference(mix, Q);
}

// A random sample of 120 (tests/fixtures/app/strong) with a gene far in the
// tail (GC, SKAT p about 1e-13, where Davies' method reports round-off), one
// gene near 1e-4, genes of one variant (GONE1..10) and of two identical
// variants (GTWIN1..3). Every test of a gene prints one SKAT p-value (SKAT's
// P-value, SKAT-O's and ACAT-O's P_SKAT), GC's is the exact tail, and no
// test warns: the deep tail is computed exactly, and a gene of rank one is a
// single chi-square test (it once drew "The asymptotic SKAT-O p-value may not
// be accurate." from an eigenvalue of rounding noise).
TEST(OmnibusRuns, OneSkatPvaluePerGeneAndNoFalseWarning) {
    const Design d{"strong", "strong", "-sampling random -nsec 1 -MAF 0.1", {"sec1"}, false, nullptr};
    ScratchDir dir;
    dir.copyFrom(kFixtures + "/app/strong");
    const ProgramRun skat = runIn(dir, d, "SKAT");
    const ProgramRun skato = runIn(dir, d, "SKATO");
    const ProgramRun acato = runIn(dir, d, "ACATO");
    for (const ProgramRun* r : {&skat, &skato, &acato}) {
        ASSERT_EQ(r->status, 0) << r->console;
        EXPECT_EQ(r->console.find("may not be accurate"), std::string::npos) << r->console;
    }
    ASSERT_EQ(skat.results.rows.size(), 16u);
    for (std::size_t i = 0; i < skat.results.rows.size(); ++i) {
        const auto& s = skat.results.rows[i];
        const auto& o = skato.results.rows[i];
        const auto& a = acato.results.rows[i];
        ASSERT_EQ(o.size(), 6u);
        ASSERT_EQ(a.size(), 6u);
        EXPECT_EQ(o[5], s[2]) << s[0];
        EXPECT_EQ(a[4], s[2]) << s[0];
        if (s[0].rfind("GONE", 0) == 0 || s[0].rfind("GTWIN", 0) == 0) {
            // One test: SKAT-O is its p-value at rho 0 (every rho ties).
            EXPECT_EQ(o[2], s[2]) << s[0];
            EXPECT_EQ(o[3], "0.00") << s[0];
            EXPECT_EQ(o[4], s[2]) << s[0];
        }
        if (s[0] == "GC") {
            const double exact = exactSkatPvalue(skat.details.at("sec1"), "GC");
            EXPECT_LT(exact, 1e-12);
            expectPrinted(s[2], exact, 1e-6, "GC");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, OmnibusRun, ::testing::ValuesIn(kDesigns),
                         [](const ::testing::TestParamInfo<Design>& info) { return std::string(info.param.name); });

}  // namespace
