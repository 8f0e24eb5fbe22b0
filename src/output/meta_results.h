// The results file of the meta-analysis (tools/meta), in the program's own
// format: two header lines, then one row per gene with one test group per
// trait and method, each titled "<label>_META", where the label is the
// trait's name (with "_LS-C" for the conditional least-squares scores).
// T1, T5 and MB groups hold U, V, P-value and NA for Beta_est and Beta_se
// (an estimate needs the full fit of the data); the other tests their
// statistic and p-value (and the further columns of SKATO and ACATO).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stats/gene_tests.h"
#include "study/test_registry.h"

// "%s_META"
std::string metaGroupTitle(const std::string& label);
std::string metaResultsHeader(const std::vector<std::string>& labels, TestId type);
// A T1, T5 or MB group: U, V and the p-value, or NA throughout.
std::string metaSingleFields(const std::optional<double>& U, const std::optional<double>& V,
                             const std::optional<double>& pvalue);
// A group of the other tests from its result; absent: NA throughout.
std::string metaMultiFields(const std::optional<GeneTestResult>& result, TestId type);
