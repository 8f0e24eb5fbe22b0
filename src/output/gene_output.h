// One gene's text from its result and the run's layout: the console
// notices, the results and log rows, the detail lines of each trait, the
// table rows and the summary rows. Every rule of a row's shape lives here,
// derived from the layout: the width of a trait's NA fields, the log tokens
// of each group, the detail lines' leads and covariance rows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "output/output_files.h"
#include "output/results_table.h"
#include "study/gene_result.h"
#include "study/run_layout.h"
#include "study/settings.h"
#include "study/study.h"

struct GeneText {
    std::string console;  // the notices, in the order the computation met them
    std::string results;  // the results row(s), each ending in "\n"; empty when not written
    std::string log;      // the log row (single-score tests), ending in "\n"
    // Multi-score tests: one entry per trait, its detail file and lines.
    std::vector<std::pair<std::string, std::string>> details;
    std::string table;    // the table rows, each ending in "\n"
    std::string summary;  // the summary-file rows (-meta)
};

GeneText formatGene(const RunLayout& layout, const GeneResult& gene);

// The rows of formatGene appended to the record the run's files append
// (output/run_files.h), the table's view of them as records; the record's
// unit (the table's gene) is left as it is.
void appendGeneRows(const RunLayout& layout, const GeneResult& gene, GeneRows& rows);

// The console text of the gene's notices (GeneText::console).
std::string noticesText(const RunLayout& layout, const GeneResult& gene);

// The layout of a run with these settings.
RunLayout makeRunLayout(const Settings& settings, const Study& study);

// The log tokens of the checks a score failed ("Low_MAC," "Singular_score,"
// "Singular_covariates," in this order).
std::string warningTokens(const ScoreChecks& checks);
// Fields of one trait's part of a results row: 5 per single-score group,
// "Statistic", "P-value" and the test's extra columns per multi-score group.
int traitFieldCount(const RunLayout& layout, const TraitLayout& trait);
