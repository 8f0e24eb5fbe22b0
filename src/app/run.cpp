/*
 * Drives one analysis from the command line to the closing report. runTindleharrow gathers the
 * arguments after the program name and answers a help or version request without running anything.
 * Otherwise it calls runStages inside handlers that turn FatalError, NumericalExit and a failed
 * allocation into a message and an exit. runStages keeps a fixed order: options, output path
 * checks, the readers that fill one Study, the data summary, covariate and primary-trait
 * preprocessing, then the output headers, the gene loop and the end report. Several readers take
 * the Study parts already read, so the reads cannot be reordered freely.
 */
#include "app/run.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "input/cov_select.h"
#include "app/data_summary.h"
#include "app/run_paths.h"
#include "analysis/gene_loop.h"
#include "input/gene_selection.h"
#include "input/genotype_source.h"
#include "input/log_transform.h"
#include "input/mapping.h"
#include "app/options.h"
#include "input/pheno_nonseq.h"
#include "input/pheno_seq.h"
#include "output/gene_output.h"
#include "input/regions.h"
#include "app/usage.h"
#include "output/output_files.h"
#include "output/run_files.h"
#include "output/run_report.h"
#include "output/summary_file.h"
#include "base/errors.h"
#include "stats/covariates.h"

namespace {

void printBanner() {
    printMessage("");
    printMessage("@-----------------------------------------------------------@");
    printMessage("|     Tindleharrow     |     v3.0    |     20/March/2013    |");
    printMessage("-------------------------------------------------------------");
    printMessage("|               For documentation & citation                |");
    printMessage("|              See README.md for documentation              |");
    printMessage("@-----------------------------------------------------------@\n");
}

void runStages(const std::vector<std::string>& args) {
    // Taken before the banner and option parsing, so the elapsed time passed to runEndText covers
    // loading and preprocessing as well as the gene loop.
    const double started = steadySeconds();
    printBanner();
    printMessage("\nTindleharrow started: " + asctimeNow() + "\n");

    Settings settings = loadOptions(args);
    // The outputs are checked and claimed before any input is read.
    checkRunPaths(settings);
    RunFiles files(settings);

    printMessage("\n*----------------- Loading data...-----------------*");
    Study study;
    study.pheno = readPhenoSeq(settings);
    // Detail file names come from the trait names in the phenotype header, so they can only be
    // checked and claimed once readPhenoSeq has run, and before the other inputs are read.
    checkDetailPaths(settings, study.pheno.traitHeader);
    files.claimDetails(study.pheno.traitHeader);
    study.cov = selectCovariates(settings, study.pheno);
    // The non-sequenced phenotypes are read only when the settings use them; otherwise
    // study.nonseq is left as default-constructed.
    if (settings.useNonseq()) study.nonseq = readPhenoNonseq(settings, study.pheno);
    study.geno = readGenotypes(settings, study.pheno);
    // Gene mapping is read only for -burden runs. A -regions file replaces the mapping file.
    // Without it, shared IDs are expanded against the genotypes before the mapped variants are
    // checked. Those checks name the -vcf file when one is given, else the -gfile file.
    if (settings.burden()) {
        if (settings.regionsFile) {
            study.map = readRegions(settings, study.geno);
        } else {
            study.map = readMapping(settings);
            expandSharedIDs(study.map, study.geno);
            checkMappedVariants(study.map, study.geno, settings.mapFile(),
                                settings.vcfFile ? *settings.vcfFile : settings.scoreFile());
        }
    }
    // Comes after the mapping is read, since selectUnits takes the whole Study.
    study.analyse = selectUnits(settings, study);
    printDataSummary(settings, study);

    // Covariates are processed and the primary trait log-transformed only after the data summary
    // has been printed.
    covariatesProcess(study.pheno.n1, study.pheno.p, study.pheno.covariates);
    logTransformPrimary(settings, study);

    printMessage("\n*---------------- START SCORE TEST ----------------*");
    printMessage("              " + asctimeNow() + "\n");

    const RunLayout layout = makeRunLayout(settings, study);
    std::optional<SummaryHeader> summaryHeader;
    // The summary header exists only with -meta; otherwise the optional stays empty when handed to
    // writeHeaders.
    if (settings.summaryFile) summaryHeader = makeSummaryHeader(layout, settings, study, versionText());
    files.writeHeaders(layout, summaryHeader);
    const RunCounts counts = runGeneLoop(settings, study, layout, files);
    files.finish();

    // The second argument is true exactly when no -burden test runs, so each variant is its own
    // unit.
    printMessage(runEndText(counts, !settings.burden(), steadySeconds() - started,
                            outputFileNames(layout, settings)));
    printMessage("\n*----------------- END SCORE TEST -----------------*");
    printMessage("              " + asctimeNow());
}

}  // namespace

// argv[0] is skipped, so args holds only user options. A help or version request is answered
// before any option is parsed or checked.
int runTindleharrow(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    switch (findInfoRequest(args)) {
        case InfoRequest::Help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case InfoRequest::Version:
            printMessage(versionText());
            return 0;
        case InfoRequest::None:
            break;
    }
    try {
        runStages(args);
    } catch (const FatalError& error) {
        printMessage(error.what());
        kill_Tindleharrow();
    } catch (const NumericalExit& exit) {
        std::fflush(stdout);
        std::FILE* stream = exit.stream() == NumericalExit::Stream::Stderr ? stderr : stdout;
        std::fputs(exit.what(), stream);
        std::fflush(stream);
        return 1;
    } catch (const std::bad_alloc&) {
        // A study too large for the memory of the machine.
        printMessage("\nError: not enough memory for this study.");
        kill_Tindleharrow();
    }
    // Reached only when every stage finished; stdout is flushed before the success status 0.
    std::fflush(stdout);
    return 0;
}
