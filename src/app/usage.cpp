#include "app/usage.h"

#include "app/options.h"

InfoRequest findInfoRequest(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-help" || arg == "--help" || arg == "-h") return InfoRequest::Help;
        if (arg == "-version") return InfoRequest::Version;
        if (optionTakesValue(arg)) ++i;
    }
    return InfoRequest::None;
}

const std::string& versionText() {
    static const std::string text = "Tindleharrow v3.0";
    return text;
}

const std::string& usageText() {
    static const std::string text =
        "Tindleharrow v3.0: rare-variant association tests for sequencing studies under\n"
        "trait-dependent sampling (TDS), case-control (CC) or random sampling.\n"
        "\n"
        "Usage: tindleharrow [options]\n"
        "Without options every default applies and the default files are read from the\n"
        "working directory. Option names and values are case-sensitive.\n"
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
        "Design and method:\n"
        "  -sampling TYPE       TDS, CC or random [TDS]\n"
        "  -method M            MLE or LS; MLE only under TDS [MLE]\n"
        "  -nsec N              number of secondary traits in the phenotype file;\n"
        "                       required under CC and random sampling [0]\n"
        "  -rounding N          round the primary trait to at most N distinct values\n"
        "                       (always done under TDS) [500]\n"
        "  -log                 natural logarithm of the primary trait (TDS only) [off]\n"
        "\n"
        "Tests:\n"
        "  -burden TYPE         T1, T5, MB, VT, SKAT or customized [none: every variant\n"
        "                       of the genotype file is tested by itself]\n"
        "  -dominant            dominant genetic model [additive]\n"
        "  -recessive           recessive genetic model [additive]; -dominant wins when\n"
        "                       both are given; MB and customized are always additive\n"
        "\n"
        "Filters:\n"
        "  -MAF X               minor-allele frequency upper bound for burden scores [0.05]\n"
        "  -MAC N               minor-allele count lower bound [1]\n"
        "  -CR X                call-rate lower bound for variants [0]\n"
        "\n"
        "Output:\n"
        "  -ofile FILE          results file; the detail files of VT, SKAT and the\n"
        "                       customized test are named FILE followed by the trait\n"
        "                       name [output.txt]\n"
        "  -msglog FILE         log of minor-allele counts and warnings of the T1, T5,\n"
        "                       MB and single-variant tests [log.out]\n"
        "\n"
        "Performance:\n"
        "  -threads N           genes analysed in parallel; output identical to one\n"
        "                       thread [1]\n"
        "\n"
        "Splitting a run:\n"
        "  -genes FILE          analyse only the genes listed in FILE (first word of\n"
        "                       each line), in the usual sorted order; with -burden\n"
        "                       only [all genes]\n"
        "  -chunk K/N           analyse only part K of N consecutive parts of the\n"
        "                       sorted genes (the listed ones with -genes; the variant\n"
        "                       lines without -burden); join the parts' files with\n"
        "                       tools/merge [1/1]\n"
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
        "  tindleharrow -sampling CC -nsec 1 -burden VT -mfile genes.txt\n"
        "      VT test of one secondary trait in a case-control study.\n"
        "  tindleharrow -burden customized -wfile weights.txt -threads 2\n"
        "      customized (Tmax) test on two threads.\n"
        "  tindleharrow -burden T1 -chunk 3/10 -ofile part03.txt -msglog part03.log\n"
        "      third of ten parts of a T1 run; merge the parts' files afterwards.\n";
    return text;
}
