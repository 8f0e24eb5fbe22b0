/*
 * Turns the command-line words into Settings, checks how the options combine, and echoes them.
 * loadOptions sets the order: parseOptions walks the words once through ArgWalker, which refuses
 * missing or malformed values and any option name taken as a value. Next come warnings for
 * repeated options, then checkOptions, which fills in derived fields such as N_SEC and the genetic
 * model. Last, echoOptions prints what the user gave and what comes from defaults. Any refusal is
 * thrown as FatalError.
 */
#include "app/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "base/console.h"
#include "input/text_fields.h"
#include "base/errors.h"

namespace {

// Strict base-10 integer: optional sign and digits only, within [lo, hi].
bool parseInteger(const std::string& text, long lo, long hi, long& value) {
    // The digits-only scan rejects text that strtol would partly accept, such as " 7", "12abc",
    // "0x10" or "1e3". A lone sign fails, and so does an empty string; overflow is caught through
    // ERANGE.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

// The options that take no value, and those that ask for information only.
constexpr const char* kFlagOptions[] = {"-dominant", "-recessive", "-log", "-dosage"};
constexpr const char* kInfoOptions[] = {"-help", "--help", "-h", "-version"};

// Recognises any option name, with or without a value. This lets "-ofile -dominant" be refused
// while "-MAC -5" is still read as a negative value, because "-5" is no option name.
bool isOptionName(const std::string& word) {
    if (optionTakesValue(word)) return true;
    for (const char* name : kFlagOptions)
        if (word == name) return true;
    for (const char* name : kInfoOptions)
        if (word == name) return true;
    return false;
}

class ArgWalker {
public:
    explicit ArgWalker(const std::vector<std::string>& args) : args_(args) {}
    bool done() const { return pos_ >= args_.size(); }
    // take does no bounds check, so callers must test done() first, as value() and parseOptions
    // do.
    const std::string& take() { return args_[pos_++]; }
    // The next argument as the option's value; an option name there means the
    // value was left out (`-ofile -dominant`).
    const std::string& value(const std::string& option) {
        if (done()) throw FatalError(formatText("\nError: option '%s' needs a value.\n", option.c_str()));
        if (isOptionName(args_[pos_]))
            throw FatalError(formatText("\nError: option '%s' needs a value, not the option '%s'.\n",
                                        option.c_str(), args_[pos_].c_str()));
        return take();
    }
    // A value outside [lo, hi] gets the same "needs an integer" message as text that is not a
    // number.
    long integer(const std::string& option, long lo, long hi) {
        const std::string& text = value(option);
        long v = 0;
        if (!parseInteger(text, lo, hi, v))
            throw FatalError(formatText("\nError: option '%s' needs an integer, not '%s'.\n", option.c_str(),
                                        text.c_str()));
        return v;
    }
    // A positive integer; values above INT_MAX count as INT_MAX.
    int positive(const std::string& option) {
        const std::string& text = value(option);
        long v = 0;
        if (!parseInteger(text, 1, LONG_MAX, v))
            throw FatalError(formatText("\nError: option '%s' needs a positive integer, not '%s'.\n", option.c_str(),
                                        text.c_str()));
        // Example: "3000000000" becomes INT_MAX where long holds it; where long is 32 bits,
        // parseInteger fails with ERANGE and the option is refused.
        return v > INT_MAX ? INT_MAX : static_cast<int>(v);
    }
    double real(const std::string& option) {
        const std::string& text = value(option);
        double v = 0;
        if (!parseNumber(text, v))
            throw FatalError(formatText("\nError: option '%s' needs a number, not '%s'.\n", option.c_str(),
                                        text.c_str()));
        return v;
    }

private:
    // The walker holds a reference, so it must not outlive the argument vector.
    const std::vector<std::string>& args_;
    std::size_t pos_ = 0;
};

// A count in words, capitalised ("Nine possible parameters"); digits past twelve.
std::string countInWords(std::size_t n) {
    constexpr const char* kWords[] = {"No",    "One",   "Two",   "Three", "Four",   "Five",  "Six",
                                      "Seven", "Eight", "Nine",  "Ten",   "Eleven", "Twelve"};
    return n < std::size(kWords) ? kWords[n] : std::to_string(n);
}

// Every -burden value is listed, in the order of the test registry.
std::string unknownBurdenMessage(const std::string& value) {
    const std::span<const GeneTestEntry> tests = geneTests();
    std::string list;
    for (std::size_t k = 0; k < tests.size(); ++k) {
        // The last name is preceded by ", and ", so three tests read "A, B, and C", and two read
        // "A, and B".
        if (k > 0) list += k + 1 == tests.size() ? ", and " : ", ";
        list += tests[k].option;
    }
    return formatText("fail\nError: Unknown parameters '%s' for -burden option. %s possible parameters are %s.\n",
                      value.c_str(), countInWords(tests.size()).c_str(), list.c_str());
}

// A test's name at the start of a sentence: its -burden value, capitalised
// ("Customized").
std::string sentenceName(const GeneTestEntry& test) {
    std::string name(test.option);
    // Only an ASCII lowercase first letter is raised; other names come back unchanged.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::string burdenEchoLine(const Settings& s) {
    const GeneTestEntry& test = s.test();
    const std::string name = sentenceName(test);
    // Tests that read weight columns report the weight file instead of a genetic model.
    if (test.columns == ColumnKind::WeightColumns)
        return formatText("        -- %s test will be perfomed using weight file '%s'.\n", name.c_str(),
                          s.wfile().c_str());
    if (!test.modelApplies) return formatText("        -- %s test will be perfomed.", name.c_str());
    const char* model = s.model == GeneticModel::Dominant    ? "dominant"
                        : s.model == GeneticModel::Recessive ? "recessive"
                                                             : "additive";
    return formatText("        -- %s test under %s model will be perfomed.", name.c_str(), model);
}

std::string seqPhenoLine(const Settings& s) {
    return formatText("        -- Phenotype file for sequenced subjects read from '%s'.\n", s.seqPheno().c_str());
}
std::string nonseqPhenoLine(const Settings& s) {
    return formatText("        -- Phenotype file for non-sequenced subjects read from '%s'.\n",
                      s.nonseqPheno().c_str());
}
std::string genoLine(const Settings& s) {
    return formatText("        -- Genotype file read from '%s'.\n", s.scoreFile().c_str());
}
std::string mapLine(const Settings& s) {
    return formatText("        -- Mapping file read from '%s'.\n", s.mapFile().c_str());
}
std::string outLine(const Settings& s) {
    return formatText("        -- Results written to '%s'.\n", s.outFile().c_str());
}
std::string logLine(const Settings& s) {
    return formatText("        -- MACs and warning messages written to '%s'\n", s.logFile().c_str());
}
std::string macLine(int mac) { return formatText("        -- MAC lower bound is %d.\n", mac); }

// The names of a comma-separated list; an empty name is refused.
std::vector<std::string> nameList(const std::string& option, const std::string& text) {
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        std::string name = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        if (name.empty())
            throw FatalError(formatText("\nError: option '%s' needs column names separated by commas, not '%s'.\n",
                                        option.c_str(), text.c_str()));
        names.push_back(std::move(name));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return names;
}

// One warning for each option given more than once (the last value counts),
// in the order of their first appearance. `args` has passed parseOptions.
std::vector<std::string> repeatedOptionWarnings(const std::vector<std::string>& args) {
    struct Given {
        std::string option;
        int times = 0;
        std::optional<std::string> value;  // the last one
    };
    std::vector<Given> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        std::optional<std::string> value;
        // The bounds check keeps a final value-taking option from reading past the end.
        if (optionTakesValue(option) && i + 1 < args.size()) value = args[++i];
        auto at = given.begin();
        while (at != given.end() && at->option != option) ++at;
        if (at == given.end()) at = given.insert(given.end(), Given{option, 0, std::nullopt});
        ++at->times;
        at->value = std::move(value);
    }
    std::vector<std::string> warnings;
    for (const Given& g : given) {
        if (g.times < 2) continue;
        if (g.value)
            warnings.push_back(formatText("Warning: option %s is given %d times; the last value, '%s', is used.",
                                          g.option.c_str(), g.times, g.value->c_str()));
        else
            warnings.push_back(formatText("Warning: option %s is given %d times; it counts once.", g.option.c_str(),
                                          g.times));
    }
    return warnings;
}

}  // namespace

// This list is what ArgWalker::value and repeatedOptionWarnings use to tell value options apart,
// so a new option that takes a value must be added both here and to parseOptions.
bool optionTakesValue(const std::string& option) {
    static const char* const kValueOptions[] = {
        "-sampling", "-pfile_seq", "-pfile_nonseq", "-cov",   "-rounding", "-gfile",  "-ofile", "-msglog",
        "-MAC",      "-MAF",       "-method",       "-nsec",  "-mfile",    "-wfile",  "-burden", "-CR",
        "-threads",  "-genes",     "-chunk",        "-primary", "-secondary", "-covariates", "-id", "-vcf",
        "-regions",  "-table",      "-secvar",   "-estimates", "-meta"};
    for (const char* name : kValueOptions)
        if (option == name) return true;
    return false;
}

// Makes one pass in order: a later occurrence of an option overwrites an earlier one, and any
// unknown word throws. Checks across options are left to checkOptions.
Settings parseOptions(const std::vector<std::string>& args) {
    Settings s;
    ArgWalker walk(args);
    while (!walk.done()) {
        const std::string& opt = walk.take();
        if (opt == "-sampling") {
            const std::string& v = walk.value(opt);
            if (v == "TDS") s.design = Design::TDS;
            else if (v == "CC") s.design = Design::CaseControl;
            else if (v == "random") s.design = Design::Random;
            else
                throw FatalError(formatText("fail\nError: Unknown parameters '%s' for -sampling option. Three "
                                            "possible parameters are TDS, CC, and random.\n",
                                            v.c_str()));
        } else if (opt == "-dominant") {
            // Dominant wins when both are given.
            s.model = GeneticModel::Dominant;
        } else if (opt == "-recessive") {
            // recessiveOption keeps the request even when dominant wins, so checkOptions can still
            // warn about it when the model is dropped.
            s.recessiveOption = true;
            if (s.model != GeneticModel::Dominant) s.model = GeneticModel::Recessive;
        } else if (opt == "-pfile_seq") {
            s.seqPhenoOption = walk.value(opt);
        } else if (opt == "-pfile_nonseq") {
            s.nonseqPhenoOption = walk.value(opt);
        } else if (opt == "-cov") {
            s.whichCovOption = walk.value(opt);
        } else if (opt == "-rounding") {
            // The full long range is accepted here so that 0 or a negative value gets the message
            // about positive integers rather than the generic one.
            const long limit = walk.integer(opt, LONG_MIN, LONG_MAX);
            // The number of distinct values the primary trait keeps.
            if (limit < 1)
                throw FatalError(formatText("\nError: option '-rounding' needs a positive integer, not '%ld'.\n",
                                            limit));
            s.roundingOption = limit;
        } else if (opt == "-gfile") {
            s.scoreFileOption = walk.value(opt);
        } else if (opt == "-ofile") {
            s.outFileOption = walk.value(opt);
        } else if (opt == "-msglog") {
            s.logFileOption = walk.value(opt);
        } else if (opt == "-MAC") {
            s.macOption = static_cast<int>(walk.integer(opt, INT_MIN, INT_MAX));
        } else if (opt == "-MAF") {
            s.mafOption = walk.real(opt);
        } else if (opt == "-log") {
            s.logOption = true;
        } else if (opt == "-method") {
            const std::string& v = walk.value(opt);
            if (v == "MLE") s.methodOption = Method::Likelihood;
            else if (v == "LS") s.methodOption = Method::LeastSquares;
            else
                throw FatalError(formatText("fail\nError: Unknown parameters '%s' for -method option. Two "
                                            "possible parameters are MLE and LS.\n",
                                            v.c_str()));
        } else if (opt == "-nsec") {
            s.secondaryCountOption = static_cast<int>(walk.integer(opt, INT_MIN, INT_MAX));
        } else if (opt == "-mfile") {
            s.mapFileOption = walk.value(opt);
        } else if (opt == "-wfile") {
            s.wfileOption = walk.value(opt);
        } else if (opt == "-burden") {
            const std::string& v = walk.value(opt);
            const GeneTestEntry* test = findTest(v);
            if (!test) throw FatalError(unknownBurdenMessage(v));
            s.burdenType = test->id;
        } else if (opt == "-CR") {
            s.callRateOption = walk.real(opt);
        } else if (opt == "-threads") {
            s.threadsOption = walk.positive(opt);
        } else if (opt == "-genes") {
            s.geneListFile = walk.value(opt);
        } else if (opt == "-chunk") {
            const std::string& v = walk.value(opt);
            const std::size_t slash = v.find('/');
            long k = 0, n = 0;
            // Example: "2/5" gives part 2 of 5. "5/2", "0/3", "2/" and "1/2/3" are refused; in the
            // last, the text after the first slash is "2/3", which is not all digits.
            if (slash == std::string::npos || !parseInteger(v.substr(0, slash), 1, INT_MAX, k) ||
                !parseInteger(v.substr(slash + 1), 1, INT_MAX, n) || k > n)
                throw FatalError(formatText("\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '%s'.\n",
                                            v.c_str()));
            s.chunk = ChunkPart{static_cast<int>(k), static_cast<int>(n)};
        } else if (opt == "-primary") {
            s.primaryColumn = walk.value(opt);
        } else if (opt == "-secondary") {
            s.secondaryColumns = nameList(opt, walk.value(opt));
        } else if (opt == "-covariates") {
            s.covariateColumns = nameList(opt, walk.value(opt));
        } else if (opt == "-id") {
            s.idColumn = walk.value(opt);
        } else if (opt == "-vcf") {
            s.vcfFile = walk.value(opt);
        } else if (opt == "-dosage") {
            s.dosage = true;
        } else if (opt == "-regions") {
            s.regionsFile = walk.value(opt);
        } else if (opt == "-table") {
            s.tableFile = walk.value(opt);
        } else if (opt == "-meta") {
            s.summaryFile = walk.value(opt);
        } else if (opt == "-secvar") {
            const std::string& v = walk.value(opt);
            if (v == "fixed") s.secondaryVarianceOption = SecondaryVariance::Fixed;
            else if (v == "refit") s.secondaryVarianceOption = SecondaryVariance::Refit;
            else
                throw FatalError(formatText("fail\nError: Unknown parameters '%s' for -secvar option. Two "
                                            "possible parameters are fixed and refit.\n",
                                            v.c_str()));
        } else if (opt == "-estimates") {
            const std::string& v = walk.value(opt);
            if (v == "all") s.estimatesOption = true;
            else if (v == "none") s.estimatesOption = false;
            else
                throw FatalError(formatText("fail\nError: Unknown parameters '%s' for -estimates option. Two "
                                            "possible parameters are all and none.\n",
                                            v.c_str()));
        } else {
            throw FatalError(formatText("\nError: Unknown command line option '%s'.\n", opt.c_str()));
        }
    }
    return s;
}

// Must run after parseOptions and before echoOptions. It rewrites the model and recessiveOption,
// sets N_SEC and throws on combinations that cannot run.
void checkOptions(Settings& s) {
    // The scores of a test the genetic model does not apply to (MB,
    // customized) are additive: a model option given is dropped with a
    // warning.
    const GeneTestEntry& test = s.test();
    if (!test.modelApplies) {
        const std::string name = sentenceName(test);
        const char* const kDropped =
            "Warning: %s burden score can not be created under %s model. Use additive model for MB test.";
        if (s.model == GeneticModel::Dominant) printMessage(formatText(kDropped, name.c_str(), "dominant"));
        if (s.recessiveOption) printMessage(formatText(kDropped, name.c_str(), "recessive"));
        // Set unconditionally, so a model-free test always runs as additive, whatever the user
        // asked for.
        s.model = GeneticModel::Additive;
        s.recessiveOption = false;
    }
    if (test.columns == ColumnKind::WeightColumns && !s.wfileOption)
        throw FatalError("Error: Cannot find the weight file for the customized test.");

    // Columns by name: the secondary traits are exactly those named (none
    // without -secondary).
    s.N_SEC = s.secondaryCountOption.value_or(0);
    if (s.columnsByName()) {
        const int named = s.secondaryColumns ? static_cast<int>(s.secondaryColumns->size()) : 0;
        if (s.secondaryCountOption && *s.secondaryCountOption != named)
            throw FatalError(formatText("Error: -nsec %d disagrees with the %d secondary trait(s) named with -secondary.",
                                        *s.secondaryCountOption, named));
        s.N_SEC = named;
    }
    if (s.primaryColumn && s.design == Design::Random)
        throw FatalError("Error: -primary is not used under random sampling.");
    if (s.vcfFile && !s.idColumn) throw FatalError("Error: -vcf needs -id to match the VCF samples to the subjects.");
    if (s.regionsFile && !s.vcfFile)
        throw FatalError("Error: -regions needs -vcf: only a VCF or BCF file gives the variants' positions.");
    // The summary statistics are per-variant scores of a gene: they sum over
    // studies only as additive counts of one allele.
    if (s.summaryFile && !s.burden())
        throw FatalError("Error: -meta needs -burden: the summary statistics are written per gene.");
    if (s.summaryFile && s.model != GeneticModel::Additive)
        throw FatalError(formatText("Error: -meta writes summary statistics of the additive model only; "
                                    "leave out %s.", s.model == GeneticModel::Dominant ? "-dominant" : "-recessive"));

    // Designs other than TDS take the least-squares test (Settings::method).
    if (s.design != Design::TDS) {
        if (s.methodOption == Method::Likelihood)
            printMessage("Warning: MLE test can not be conducted for case-control or case-only study. Do LS test instead.");
        if (s.N_SEC == 0)
            throw FatalError("fail\nError: Primary trait can not be analyzed for case-control or case-only study. "
                             "Please specify the number of secondary trait(s).");
    }
}

// Prints the options the user gave, then warnings about options that have no effect, then the
// values taken from defaults. It reads N_SEC and the model that checkOptions sets, and derived
// values such as threads() and mafUpperBound(), so it must run after the checks.
void echoOptions(const Settings& s) {
    const bool tds = s.design == Design::TDS;
    // The multi-score tests write no log file; its echo line then stands
    // under the defaults.
    const bool logFileAsGiven = s.logFileOption && !s.multiScore();
    printMessage("FROM USER:");
    if (s.seqPhenoOption) printMessage(seqPhenoLine(s));
    if (s.whichCovOption) printMessage("        -- Different covariates for primary and secondary trait.");
    if (s.useNonseq() && s.nonseqPhenoOption) printMessage(nonseqPhenoLine(s));
    if (tds && s.roundingOption)
        printMessage(formatText("        -- Round the primary trait to yield with at most %ld distinct values.\n",
                                s.roundingLimit()));
    if (s.idColumn) printMessage(formatText("        -- Subjects identified by column '%s'.\n", s.idColumn->c_str()));
    if (s.vcfFile) {
        printMessage(formatText("        -- Genotypes read from VCF/BCF file '%s'.\n", s.vcfFile->c_str()));
        if (s.dosage) printMessage("        -- Genotypes taken from the dosage (DS) field.");
    } else if (s.scoreFileOption) {
        printMessage(genoLine(s));
    }
    if (s.callRateOption)
        printMessage(formatText("        -- Call rate lower bound is %f.\n", s.callRateLowerBound()));
    if (s.burden()) {
        if (s.mafOption) printMessage(formatText("        -- MAF upper bound is %f.\n", s.mafUpperBound()));
        printMessage(burdenEchoLine(s));
    }
    if (s.regionsFile) printMessage(formatText("        -- Genes read as regions from '%s'.\n", s.regionsFile->c_str()));
    else if (s.mapFileOption) printMessage(mapLine(s));
    if (s.outFileOption) printMessage(outLine(s));
    if (s.tableFile) printMessage(formatText("        -- Results table written to '%s'.\n", s.tableFile->c_str()));
    if (s.summaryFile)
        printMessage(formatText("        -- Summary statistics for meta-analysis written to '%s'.\n", s.summaryFile->c_str()));
    if (logFileAsGiven) printMessage(logLine(s));
    if (s.macOption) printMessage(macLine(s.macLowerBound()));
    if (s.threadsOption) printMessage(formatText("        -- Use %d threads.\n", s.threads()));
    if (s.geneListFile)
        printMessage(formatText("        -- Analyse only the genes listed in '%s'.\n", s.geneListFile->c_str()));
    if (s.chunk) printMessage(formatText("        -- Analyse part %d of %d of the genes.\n", s.chunk->k, s.chunk->n));
    if (s.logPrimary()) printMessage("        -- Do log transformation on the primary trait.");
    if (s.method() == Method::LeastSquares) printMessage("        -- Conduct LS test instead of MLE test.");
    if (s.N_SEC > 0) printMessage(formatText("        -- Conduct test on %d secondary trait(s).\n", s.N_SEC));
    // estimatesOption is an optional bool: the line appears only when "none" was given.
    if (s.estimatesOption && !*s.estimatesOption)
        printMessage("        -- No effect estimates: the likelihood tests write NA for Beta_est and Beta_se.");
    if (s.secondaryVarianceOption)
        printMessage(formatText("        -- Variance of the secondary-trait likelihood scores: %s.\n",
                                s.secondaryVariance() == SecondaryVariance::Refit ? "refit" : "fixed"));
    printMessage("");

    if (s.method() == Method::LeastSquares && s.nonseqPhenoOption)
        printMessage("Warning: Phenotype file for non-sequenced subjects is not used for the LS test.");
    if (s.mapFileOption && !s.burden())
        printMessage("Warning: Mapping file is not used when no burden score is requested.");
    if (s.mapFileOption && s.burden() && s.regionsFile)
        printMessage("Warning: Mapping file is not used with -regions.");
    if (s.regionsFile && !s.burden())
        printMessage("Warning: Regions file is not used when no burden score is requested.");
    if (s.scoreFileOption && s.vcfFile) printMessage("Warning: Genotype file is not used with -vcf.");
    if (s.dosage && !s.vcfFile) printMessage("Warning: option -dosage is used with -vcf only.");
    // -estimates matters only when non-sequenced data are used and a single score is tested;
    // otherwise the option is flagged as doing nothing.
    if (s.estimatesOption && !(s.useNonseq() && !s.multiScore()))
        printMessage("Warning: option -estimates changes nothing here: it applies to the likelihood tests of "
                     "single scores (no burden, T1, T5, MB) under TDS only.");
    if (s.secondaryVarianceOption && !(s.useNonseq() && s.N_SEC > 0))
        printMessage("Warning: option -secvar changes nothing here: it applies to the likelihood tests of "
                     "secondary traits under TDS only.");
    if (s.geneListFile && !s.burden())
        printMessage("Warning: Gene list file is not used when no burden score is requested.");
    if (!tds && s.roundingOption) printMessage("Warning: option -rounding is invalid when the sampling design is not TDS.");
    if (!tds && s.logOption) printMessage("Warning: option -log is invalid when the sampling design is not TDS.");

    printMessage("FROM DEFAULTS:");
    if (!s.seqPhenoOption) printMessage(seqPhenoLine(s));
    if (!s.whichCovOption) printMessage("        -- Same covariates for primary and secondary trait.");
    if (s.useNonseq() && !s.nonseqPhenoOption) printMessage(nonseqPhenoLine(s));
    if (!s.scoreFileOption && !s.vcfFile) printMessage(genoLine(s));
    if (!s.burden())
        printMessage("        -- No burden score is created. Directly use the genotype file for the analysis.");
    if (!s.mapFileOption && s.burden() && !s.regionsFile) printMessage(mapLine(s));
    if (!s.outFileOption) printMessage(outLine(s));
    // The log-file line is printed exactly once, either in the user block or here.
    if (!logFileAsGiven) printMessage(logLine(s));
    if (!s.macOption) printMessage(macLine(1));
    if (!s.logPrimary()) printMessage("        -- No log transformation on the primary trait.");
    if (s.N_SEC == 0 && s.useNonseq()) printMessage("        -- Conduct MLE test on the primary trait.");
    printMessage("");
}

// The order matters: repeatedOptionWarnings relies on the arguments having parsed, and echoOptions
// relies on the fields that checkOptions derives.
Settings loadOptions(const std::vector<std::string>& args) {
    printMessage("\n*----------------- Loading options...-----------------*");
    Settings s = parseOptions(args);
    for (const std::string& warning : repeatedOptionWarnings(args)) printMessage(warning);
    checkOptions(s);
    echoOptions(s);
    return s;
}
