// The test registry: its names are the -burden values, each found again by
// its name; its entries agree with their column kinds; the program and
// tools/meta accept the same names where a test has a meta-analysis form.
#include "study/test_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/errors.h"
#include "tools/tool_runner.h"

namespace {

std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const GeneTestEntry& test : geneTests()) names.emplace_back(test.option);
    return names;
}

TEST(TestRegistry, NamesAreTheBurdenValuesInOrderAndRoundTrip) {
    EXPECT_EQ(optionNames(), (std::vector<std::string>{"T1", "T5", "MB", "VT", "SKAT", "customized", "SKATO",
                                                       "ACATV", "ACATO"}));
    for (const GeneTestEntry& test : geneTests()) {
        EXPECT_EQ(findTest(test.option), &test) << test.option;
        EXPECT_EQ(&testSpec(test.id), &test) << test.option;
        EXPECT_EQ(parseOptions({"-burden", test.option}).burdenType, test.id) << test.option;
    }
    // No gene-level test has an entry of its own, but no -burden value.
    EXPECT_EQ(testSpec(TestId::None).id, TestId::None);
    EXPECT_STREQ(testSpec(TestId::None).tableName, "variant");
    for (const char* other : {"", "t1", "SKAT-O", "Tmax", "variant", "none"}) {
        EXPECT_EQ(findTest(other), nullptr) << other;
        EXPECT_THROW(parseOptions({"-burden", other}), FatalError) << other;
    }
}

// What the runners and writers take from an entry holds together: a test of
// a score set exactly for the multi-score kinds, a weight rule for every
// burden, extra columns only beside a statistic and p-value, distinct names.
TEST(TestRegistry, EntriesAgreeWithTheirColumnKinds) {
    std::set<std::string> options, tableNames;
    for (const GeneTestEntry& test : geneTests()) {
        SCOPED_TRACE(test.option);
        EXPECT_NE(test.columns, ColumnKind::SingleVariant);
        EXPECT_EQ(test.test != nullptr, test.multiScore());
        EXPECT_TRUE(test.columns != ColumnKind::Burden || test.weights.has_value());
        EXPECT_TRUE(!test.perVariantScores() || test.weights == WeightRule::Beta);
        EXPECT_TRUE(test.extraColumns.empty() || test.multiScore());
        EXPECT_TRUE(!test.omnibus || test.perVariantScores());
        EXPECT_TRUE(options.insert(test.option).second);
        EXPECT_TRUE(tableNames.insert(test.tableName).second);
        // A meta-analysed test has a form built of its columns, weights and
        // test function; the weight-file test has none.
        EXPECT_EQ(metaForm(test).has_value(), test.meta);
        EXPECT_TRUE(!test.meta || test.columns != ColumnKind::WeightColumns);
    }
}

// The program takes every name; tools/meta those with a meta-analysis form
// and refuses the others as it refuses an unknown name, listing the same
// names in its message and its help.
TEST(TestRegistry, RunAndMetaAcceptTheSameNamesWhereMetaIsSupported) {
    const ScratchDir scratch;
    const std::string metaNames = "T1, T5, MB, VT, SKAT, SKATO, ACATV and ACATO";
    std::vector<std::string> accepted;
    for (const GeneTestEntry& test : geneTests()) {
        SCOPED_TRACE(test.option);
        EXPECT_NO_THROW(parseOptions({"-burden", test.option}));
        // Without summary files the tool stops after the test is known.
        const ToolRun run = run_tool("meta", {"-burden", test.option}, scratch);
        EXPECT_EQ(run.status, 1);
        const bool metaAccepts = run.err.rfind("Error: no summary files given.\n", 0) == 0;
        EXPECT_EQ(metaAccepts, test.meta);
        if (metaAccepts) {
            accepted.emplace_back(test.option);
        } else {
            EXPECT_EQ(run.err, "Error: unknown test '" + std::string(test.option) + "' for -burden; the tests are " +
                                   metaNames + ".\n");
        }
    }
    EXPECT_EQ(accepted, (std::vector<std::string>{"T1", "T5", "MB", "VT", "SKAT", "SKATO", "ACATV", "ACATO"}));
    const ToolRun unknown = run_tool("meta", {"-burden", "SKAT-O"}, scratch);
    EXPECT_EQ(unknown.err, "Error: unknown test 'SKAT-O' for -burden; the tests are " + metaNames + ".\n");

    const ToolRun help = run_tool("meta", {"-h"}, scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\n  -burden TEST   T1, T5, MB, VT, SKAT, SKATO, ACATV or ACATO\n"
                            "  -MAF X         largest pooled minor-allele frequency of a variant used [0.05]\n"
                            "  -MAC N         least pooled carriers of a variant (SKAT, SKATO, ACATV, ACATO),\n"
                            "                 of a burden (T1, T5, MB) and of a VT column; for VT also the\n"),
              std::string::npos)
        << help.out;
}

}  // namespace
