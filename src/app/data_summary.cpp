/*
 * Prints the summary of the data that was read: the sampling design, counts taken from the study
 * (variants, genes, secondary traits, sequenced and non-sequenced subjects, covariates), and then
 * the phenotype header names by role. Each count line appears only when the setting it depends on
 * is active.
 */
#include "app/data_summary.h"

#include <string>
#include <vector>

#include "base/console.h"

namespace {

// Names joined by ", "; "none" when there is none.
std::string joinedNames(const std::vector<std::string>& names) {
    // Example: {"age", "sex"} gives "age, sex"; a single name is returned as it is.
    if (names.empty()) return "none";
    std::string text = names.front();
    for (std::size_t k = 1; k < names.size(); ++k) text += ", " + names[k];
    return text;
}

}  // namespace

void printDataSummary(const Settings& settings, const Study& study) {
    printMessage("\nDATA SUMMARY:");
    switch (settings.design) {
        case Design::TDS: printMessage("Study Design: Trait-dependent sampling"); break;
        case Design::CaseControl: printMessage("Study Design: Case-control sampling"); break;
        case Design::Random: printMessage("Study Design: Case-only sampling or random sampling"); break;
    }
    printMessage(formatText("#SNP = %d\n", study.geno.N_SNP_ALL));
    if (settings.vcfFile)
        printMessage(formatText("#Variants counted on the other allele = %d\n", study.geno.countedOnOther));
    // The gene count is printed only when burden scores are built.
    if (settings.burden()) printMessage(formatText("#GENE = %d\n", study.map.N_GENE));
    if (settings.N_SEC > 0) printMessage(formatText("#SEC_Traits = %d\n", settings.N_SEC));
    printMessage(formatText("#SEQ_Subjects = %d\n", study.pheno.n1));
    // N0 counts every non-sequenced subject and n0 the distinct ones.
    if (settings.useNonseq()) {
        printMessage(formatText("#NONSEQ_Subjects = %d\n", study.nonseq.N0));
        printMessage(formatText("#NONSEQ_Unique_Subjects=%d\n", study.nonseq.n0));
    }
    // p counts one column more than the covariates reported here.
    printMessage(formatText("#Covariates = %d\n", study.pheno.p - 1));
    // The roles of the phenotype file's columns, by header name.
    const PhenoSeq& ph = study.pheno;
    const std::vector<std::string> none;
    // The first header names the primary trait, and that line is skipped under random sampling.
    if (settings.design != Design::Random)
        printMessage(formatText("        -- Primary trait: %s\n",
                                ph.traitHeader.empty() ? "none" : ph.traitHeader[0].c_str()));
    // The headers after the first name the secondary traits; with fewer than two headers the empty
    // list prints "none".
    const std::vector<std::string> secondary =
        ph.traitHeader.size() > 1 ? std::vector<std::string>(ph.traitHeader.begin() + 1, ph.traitHeader.end()) : none;
    printMessage(formatText("        -- Secondary traits: %s\n", joinedNames(secondary).c_str()));
    printMessage(formatText("        -- Covariates: %s\n", joinedNames(ph.covariateNames).c_str()));
    printMessage("");
}
