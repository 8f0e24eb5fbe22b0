// The shape of a run's output, fixed before the first gene: the traits it
// analyses, the test groups of each trait's part of a results row (left to
// right), the files each trait writes and the blocks of the summary file.
// Every writer lays out a gene's rows from it (output/gene_output.h); the
// gene's numbers come in a GeneResult (study/gene_result.h).
#pragma once

#include <string>
#include <vector>

#include "study/summary_format.h"
#include "study/test_registry.h"

// The test method of a results group, as the results file's group titles
// name it. Meta and MetaConditional: the meta-analysis of the studies'
// scores (tools/meta), of the conditional least-squares scores for the
// latter.
enum class TableMethod { MLE, LS, LSMarginal, LSConditional, Meta, MetaConditional };

// One test group of a results row.
struct GroupLayout {
    int trait = 0;  // 0 the primary trait, s secondary trait s
    TableMethod method = TableMethod::MLE;
};

// One analysed trait: its part of the results and log rows.
struct TraitLayout {
    int trait = 0;                    // 0 the primary trait, s secondary trait s
    std::string name;                 // its column header in the phenotype file
    std::vector<GroupLayout> groups;  // left to right; LS-C follows LS-M
    std::string detailFile;           // multi-score tests: the trait's detail file; else empty
};

struct RunLayout {
    const GeneTestEntry* test = nullptr;  // the run's test (TestId::None: each variant by itself)
    // The primary trait alone, or the secondary traits 1..N in order.
    std::vector<TraitLayout> traits;
    // The single-score tests write a log file (MAC and warnings per trait).
    bool withLog = false;
    // The detail files print whole covariance rows, not the lower triangle
    // (least squares on secondary traits under random sampling).
    bool fullDetailRows = false;
    // -meta: the summary file's groups (trait, method, subjects, coefficients).
    std::vector<SummaryGroup> summaryGroups;
};
