// The gene-level tests of the program, one entry each: the -burden value that
// chooses it, the columns its gene is coded into, the weight rule of its
// variants, whether the genetic model applies, the columns it adds to the
// results, the names it goes by in the table and on the console, its test of
// a score set, its meta-analysis form and its help text. The options, the
// usage text, the runners, the writers, the results table and tools/meta
// read the tests from here; a test is added by one entry (and its function,
// stats/gene_tests.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/containers.h"
#include "stats/gene_tests.h"
#include "stats/meta_analysis.h"
#include "stats/score_set.h"
#include "stats/variant_weights.h"

// The test of a run, in the order of the -burden values; None: no
// gene-level test, every variant of the genotype file is tested by itself.
enum class TestId { None, T1, T5, MB, VT, SKAT, Customized, SKATO, ACATV, ACATO };

// The columns a gene is coded into for its test.
enum class ColumnKind {
    SingleVariant,  // no gene-level test: each variant is a unit of its own
    Burden,         // one weighted sum of the variants (a single score)
    Thresholds,     // one column per frequency threshold (VT)
    Variants,       // one column per variant, coded as for SKAT
    WeightColumns,  // one column per column of the weight file (-wfile)
};

// A column a test adds to its results group after "Statistic" and "P-value"
// (the parts of an omnibus p-value; output/output_files.h names and formats
// them).
enum class ExtraColumn { Rho, PBurden, PSkat, PAcatv };


struct GeneTestEntry {
    TestId id;
    const char* option;        // the -burden value (and tools/meta's); empty for None
    const char* tableName;     // the test column of the results table
    const char* consoleName;   // in the console warnings ("SKAT-O", "Tmax")
    ColumnKind columns;
    std::optional<WeightRule> weights;  // absent: thresholds, weight file or no gene-level test
    bool modelApplies;                  // false: the score is additive whatever the options say
    std::span<const ExtraColumn> extraColumns;
    GeneTestFunction test;              // the tests of a score set; null for the single scores
    bool meta;                          // meta-analysed by tools/meta (see metaForm)
    bool omnibus;                       // a test of SKAT's per-variant scores beside SKAT itself
    const char* help;                   // said of it in the usage text, after its name; may be empty

    // One score per gene (T1, T5, MB) or per variant (no gene-level test).
    bool singleScore() const { return columns == ColumnKind::SingleVariant || columns == ColumnKind::Burden; }
    // A vector of scores per gene, tested together; detail files per trait.
    bool multiScore() const { return !singleScore(); }
    // One score per variant, selected and coded as for SKAT.
    bool perVariantScores() const { return columns == ColumnKind::Variants; }
};

// How tools/meta forms a test from the pooled scores: absent for a test
// without a meta-analysis form.
std::optional<MetaTest> metaForm(const GeneTestEntry& test);

// The -burden tests (every entry but None), in the order of their values.
std::span<const GeneTestEntry> geneTests();
// The entry of a test; TestId::None has one too (table name "variant").
const GeneTestEntry& testSpec(TestId id);
// The test names of the results table: the tests', then the single
// variants' ("variant").
std::vector<std::string> tableTestNames();
// The -burden test of this value (case-sensitive); null when there is none.
const GeneTestEntry* findTest(std::string_view option);
