#include "app/data_summary.h"

#include "base/console.h"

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
    if (settings.burden()) printMessage(formatText("#GENE = %d\n", study.map.N_GENE));
    if (settings.N_SEC > 0) printMessage(formatText("#SEC_Traits = %d\n", settings.N_SEC));
    printMessage(formatText("#SEQ_Subjects = %d\n", study.pheno.n1));
    if (settings.useNonseq()) {
        printMessage(formatText("#NONSEQ_Subjects = %d\n", study.nonseq.N0));
        printMessage(formatText("#NONSEQ_Unique_Subjects=%d\n", study.nonseq.n0));
    }
    printMessage(formatText("#Covariates = %d\n", study.pheno.p - 1));
    printMessage("");
}
