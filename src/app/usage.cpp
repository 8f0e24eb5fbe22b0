/*
 * Composes the help text and spots help or version requests among the arguments. Most of the usage
 * text is fixed. The -burden, -recessive, -ofile and -msglog paragraphs are built from the test
 * registry (geneTests), so the tests they name follow the registry's entries and order. The
 * version and usage texts are built once, in function-local statics on the first call, and
 * returned by reference. Composed descriptions are wrapped by wrapWords with the description
 * column at 23 and lines of at most 79 characters.
 */
#include "app/usage.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "base/text_wrap.h"
#include "study/test_registry.h"

namespace {

// The column the option descriptions start at, and the longest line of a
// description composed here.
constexpr std::size_t kDescriptionColumn = 23;
constexpr std::size_t kLineWidth = 79;

std::string described(const std::string& lead, std::string_view text) {
    // The lead (the option and its argument) and the text both go to wrapWords with the column and
    // width limits above.
    return wrapWords(lead, text, {kDescriptionColumn, kLineWidth});
}

// "A, B or C" (or with another last joining word: "A, B and C")
std::string listed(const std::vector<std::string>& items, std::string_view last = " or ") {
    return joinItems(items, ", ", last);
}

// A test's name in the usage text, with what is said of it.
std::string named(const GeneTestEntry& test) {
    // help is a C string; an empty one adds nothing, so an entry with option T1 and help "x" reads
    // "T1 (x)", and with empty help just "T1".
    std::string text(test.option);
    if (*test.help) text += std::string(" (") + test.help + ")";
    return text;
}

// The -burden paragraph: the tests of the registry, the omnibus tests last,
// then the default.
std::string burdenParagraph() {
    std::vector<std::string> own, omnibus;
    // Tests are split into the test's own and the omnibus group. Each group keeps the registry's
    // order, so the omnibus tests come last whatever their place in the registry.
    for (const GeneTestEntry& test : geneTests()) (test.omnibus ? omnibus : own).push_back(named(test));
    std::string text;
    // The own tests are joined with commas only, no "or". Tests A and B with omnibus C and D read
    // "A, B, or the omnibus tests of SKAT's scores C or D".
    for (const std::string& name : own) text += (text.empty() ? "" : ", ") + name;
    // The omnibus clause is added only when the registry holds an omnibus test.
    if (!omnibus.empty()) text += ", or the omnibus tests of SKAT's scores " + listed(omnibus);
    // The default line is appended as written, not wrapped. Its indent of 23 spaces lines it up
    // with kDescriptionColumn.
    return described("  -burden TYPE", text) +
           "                       [none: every variant of the genotype file is tested\n"
           "                       by itself]\n";
}

// The -burden values of the tests that `chosen` picks, in the registry's order.
template <class Pick>
std::vector<std::string> testsWhere(Pick chosen) {
    // Collects in registry order the option names of the entries for which the predicate returns
    // true. No match gives an empty list.
    std::vector<std::string> names;
    for (const GeneTestEntry& test : geneTests())
        if (chosen(test)) names.emplace_back(test.option);
    return names;
}

std::string recessiveParagraph() {
    // The tests the genetic model does not apply to are named, joined with "and", as always
    // additive.
    const auto additiveOnly = testsWhere([](const GeneTestEntry& test) { return !test.modelApplies; });
    return described("  -recessive", "recessive genetic model [additive]; -dominant wins when both are given; " +
                                         listed(additiveOnly, " and ") + " are always additive");
}

std::string ofileParagraph() {
    // ", " is passed as the last separator too, so the list of multi-score tests uses commas
    // throughout with no "or" or "and".
    const std::string tests =
        joinItems(testsWhere([](const GeneTestEntry& test) { return test.multiScore(); }), ", ", ", ");
    return described("  -ofile FILE",
                     "results file; the detail files of the multi-score tests (" + tests +
                         ") are named FILE followed by the trait name; bgzip-compressed\nwhen FILE ends in .gz "
                         "(the trait name then goes\nbefore the .gz) [output.txt]");
}

std::string msglogParagraph() {
    // The tests with Burden columns are listed first, in registry order. "single-variant" is
    // appended last so it closes the "A, B and single-variant" list.
    std::vector<std::string> logged =
        testsWhere([](const GeneTestEntry& test) { return test.columns == ColumnKind::Burden; });
    logged.emplace_back("single-variant");
    return described("  -msglog FILE", "log of minor-allele counts and warnings of the " + listed(logged, " and ") +
                                           " tests; bgzip-compressed when\nFILE ends in .gz [log.out]");
}

}  // namespace

// The first help or version flag found wins. "-version -h" is a version request; "-h -version" is
// a help request.
InfoRequest findInfoRequest(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-help" || arg == "--help" || arg == "-h") return InfoRequest::Help;
        if (arg == "-version") return InfoRequest::Version;
        // The value of an option that takes one is skipped, so "-ofile -h" names an output file
        // rather than asking for help. Unknown arguments are passed over here and left to option
        // parsing.
        if (optionTakesValue(arg)) ++i;
    }
    return InfoRequest::None;
}

const std::string& versionText() {
    // Built on the first call and kept; the returned reference stays valid for the rest of the
    // run.
    static const std::string text = "Tindleharrow v3.0";
    return text;
}

const std::string& usageText() {
    // Literals and generated paragraphs are joined once, on the first call. The registry is
    // therefore read at that moment, and later calls return the same text. The std::string
    // wrappers make each + start from a string, since two literals cannot be added.
    static const std::string text =
        std::string("Tindleharrow v3.0: rare-variant association tests for sequencing studies under\n"
        "trait-dependent sampling (TDS), case-control (CC) or random sampling.\n"
        "\n"
        "Usage: tindleharrow [options]\n"
        "Without options every default applies and the default files are read from the\n"
        "working directory. Option names and values are case-sensitive. A value may not\n"
        "be an option's name; an option given twice keeps its last value (with a\n"
        "warning).\n"
        "\n"
        "Input files (tab-separated text, plain or compressed: gzip or bgzip, the\n"
        "genotype file bgzip only):\n"
        "  -pfile_seq FILE      phenotypes and covariates of the sequenced subjects,\n"
        "                       one header line [pheno_seq.txt]\n"
        "  -pfile_nonseq FILE   primary trait of the non-sequenced subjects, one value\n"
        "                       per line; used by the MLE test under TDS [pheno_nonseq.txt]\n"
        "  -cov FILE            covariate assignment: one line per trait, one 0/1 per\n"
        "                       covariate [not used; every trait uses every covariate]\n"
        "  -gfile FILE          genotypes: variant ID, then one genotype per sequenced\n"
        "                       subject [geno.txt]\n"
        "  -mfile FILE          mapping of genes to variants: gene ID, variant ID,\n"
        "                       optional frequency, optional VT threshold flag; read\n"
        "                       only with -burden [mapping.txt]\n"
        "  -wfile FILE          weights of the customized test; required with\n"
        "                       -burden customized [wfile.txt]\n"
        "  -vcf FILE            genotypes from a VCF (plain or bgzip) or BCF file instead\n"
        "                       of -gfile, samples matched to the subjects by -id;\n"
        "                       each ALT allele a variant, minor side counted [not used]\n"
        "  -dosage              with -vcf: genotypes from DS instead of GT [off]\n"
        "  -regions FILE        with -vcf: genes as regions instead of -mfile; one line\n"
        "                       per region: gene, chromosome, start, end [not used]\n"
        "\n"
        "Columns of the -pfile_seq file, by header name (once any of -primary,\n"
        "-secondary, -covariates is given, each role takes exactly the columns named\n"
        "for it, in that order, and the columns not named are not used):\n"
        "  -primary NAME        primary trait, TDS and CC only [the first column]\n"
        "  -secondary A,B,...   secondary traits; sets -nsec [by position; none once\n"
        "                       columns are named]\n"
        "  -covariates A,B,...  covariates, in the order of the -cov file's columns\n"
        "                       [by position; none once columns are named]\n"
        "  -id NAME             subject ID column: never a trait or covariate, each ID\n"
        "                       on one line only; -vcf samples are matched by it, the\n"
        "                       columns of -gfile (no IDs) by position [no ID column]\n"
        "\n"
        "Design and method:\n"
        "  -sampling TYPE       TDS, CC or random [TDS]\n"
        "  -method M            MLE or LS; MLE only under TDS [MLE]\n"
        "  -nsec N              number of secondary traits in the phenotype file;\n"
        "                       required under CC and random sampling [0]\n"
        "  -rounding N          round the primary trait to at most N distinct values\n"
        "                       (always done under TDS) [500]\n"
        "  -log                 natural logarithm of the primary trait (TDS only) [off]\n"
        "  -estimates E         all: the MLE tests also fit the full model of each gene\n"
        "                       for Beta_est and Beta_se; none: NA there, a much faster\n"
        "                       scan with the same statistics and p-values [all]\n"
        "  -secvar V            variance of the secondary-trait MLE tests: fixed (the\n"
        "                       secondary null fit held fixed) or refit (refitted as the\n"
        "                       primary estimates move). They differ only where the\n"
        "                       gene's score captures a strong primary-trait effect: in\n"
        "                       make validate, with rare variants that all raise the\n"
        "                       primary trait by 1.5 per allele, fixed overstates the\n"
        "                       score's variance and is conservative (lambda 0.73, 3.7 %\n"
        "                       of p below 0.05, var(U)/V 0.77) and refit keeps it\n"
        "                       (lambda 0.87, 6.2 %, 0.97); at 0.5 per allele, under the\n"
        "                       null and where the score misses much of the effect they\n"
        "                       agree (README, Validation) [fixed]\n"
        "\n"
        "Tests:\n") +
        burdenParagraph() +
        "  -dominant            dominant genetic model [additive]\n" +
        recessiveParagraph() +
        std::string(
        "\n"
        "Filters:\n"
        "  -MAF X               minor-allele frequency upper bound for burden scores [0.05]\n"
        "  -MAC N               lower bound of carriers (subjects with a minor allele) [1]\n"
        "  -CR X                call-rate lower bound for variants [0]\n"
        "\n"
        "Output:\n") +
        ofileParagraph() + msglogParagraph() +
        std::string(
        "  -table FILE          the results also as a table for machines: one row per\n"
        "                       gene, trait, method and test (gene, chrom, start, end,\n"
        "                       n_variants, mac, n, trait, method, test, statistic, p,\n"
        "                       beta, se); bgzip-compressed when FILE ends in .gz [none]\n"
        "  -meta FILE           with -burden: also each gene's summary statistics for\n"
        "                       tools/meta (per-variant scores and their covariance,\n"
        "                       every frequency, additive model); bgzip-compressed\n"
        "                       when FILE ends in .gz [none]\n"
        "\n"
        "Performance:\n"
        "  -threads N           genes analysed in parallel; output identical to one\n"
        "                       thread; at most one thread per gene (variant without\n"
        "                       -burden) and four per thread of the machine [1]\n"
        "\n"
        "Splitting a run:\n"
        "  -genes FILE          analyse only the genes listed in FILE (first word of\n"
        "                       each line), in the usual sorted order; with -burden\n"
        "                       only [all genes]\n"
        "  -chunk K/N           analyse only part K of N consecutive parts of the\n"
        "                       sorted genes (the listed ones with -genes; the variant\n"
        "                       lines without -burden); each file of the part gets\n"
        "                       its completion record FILE.done; join the parts'\n"
        "                       files with tools/merge [1/1]\n"
        "\n"
        "Information:\n"
        "  -help, --help, -h    this text\n"
        "  -version             the program's version\n"
        "\n"
        "Examples:\n"
        "  tindleharrow -burden T1\n"
        "      T1 burden test of the primary trait under TDS with the MLE test.\n"
        "  tindleharrow -burden SKAT -method LS -nsec 2 -ofile skat.txt\n"
        "      SKAT test of the two secondary traits with the LS test.\n"
        "  tindleharrow -burden SKATO -nsec 2\n"
        "      SKAT-O test of the two secondary traits under TDS with the MLE test.\n"
        "  tindleharrow -sampling CC -nsec 1 -burden VT -mfile genes.txt\n"
        "      VT test of one secondary trait in a case-control study.\n"
        "  tindleharrow -burden customized -wfile weights.txt -threads 2\n"
        "      customized (Tmax) test on two threads.\n"
        "  tindleharrow -burden T1 -chunk 3/10 -ofile part03.txt -msglog part03.log\n"
        "      third of ten parts of a T1 run; merge the parts' files afterwards.\n");
    // A reference to the static text, valid after the call for as long as the program runs.
    return text;
}
