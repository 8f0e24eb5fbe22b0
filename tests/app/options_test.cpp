/*
 * Checks the option parser through two entry points: parseOptions, which turns a list of words
 * into Settings and throws FatalError on an unknown option or a malformed value, and loadOptions,
 * reached through load, which also prints the loading heading, warnings and the FROM USER / FROM
 * DEFAULTS echo, and throws on combinations that cannot run. Expected messages and echo lines are
 * compared character for character, so any change of wording, spacing or line order in the
 * parser's output must be made here too. Settings keeps whether each option was given in its own
 * field, while accessors such as outFile() or threads() fall back to defaults; the tests check
 * both layers.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <utility>

#include "base/errors.h"

namespace {

// Splits on any run of whitespace, so an empty line gives no words at all, which is how load("")
// stands for a run without arguments.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Outcome of one loadOptions call; when it throws, settings stays default-constructed and only
// error and out are meaningful.
struct Loaded {
    Settings settings;
    std::string out;
    // Each test compares this with the full expected message, including any leading "fail" or
    // newline.
    std::string error;  // the FatalError text, empty when none
};

// Capture is stopped only after the catch, so whatever loadOptions printed before throwing
// (heading, warnings) is still in out.
Loaded load(const std::string& line) {
    Loaded r;
    testing::internal::CaptureStdout();
    try {
        r.settings = loadOptions(words(line));
    } catch (const FatalError& e) {
        r.error = e.what();
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// The first thing loadOptions prints; the error cases below expect out to be exactly this, meaning
// those errors are raised before any warning or echo.
const char* const kHeading = "\n*----------------- Loading options...-----------------*\n";

}  // namespace

// One line sets every option of the table at once, then the absent case and the value-taking rules
// are checked on the same parser.
TEST(Options, OptionTableSetsEverySetting) {
    Settings s = parseOptions(words(
        "-sampling CC -dominant -recessive -pfile_seq a -pfile_nonseq b -cov c -rounding 100 -gfile d "
        "-ofile e -msglog f -MAC 3 -MAF 0.01 -log -method LS -nsec 2 -mfile g -wfile h -burden SKAT -CR 0.9 "
        "-threads 4 -genes i -chunk 2/5 -secvar refit -estimates none"));
    EXPECT_EQ(s.design, Design::CaseControl);
    // With both model options given, the model is dominant, yet recessiveOption still records that
    // -recessive was present.
    EXPECT_EQ(s.model, GeneticModel::Dominant);  // dominant wins
    EXPECT_TRUE(s.recessiveOption);              // the single-score carrier rule
    EXPECT_EQ(s.seqPheno(), "a");
    EXPECT_EQ(s.nonseqPheno(), "b");
    EXPECT_EQ(s.whichCov(), "c");
    EXPECT_EQ(s.roundingLimit(), 100);
    // -rounding 100 is stored, but under case-control sampling the non-sequenced rounding is still
    // off.
    EXPECT_FALSE(s.useNonseq());  // no rounding under CC
    EXPECT_EQ(s.scoreFile(), "d");
    EXPECT_EQ(s.outFile(), "e");
    EXPECT_EQ(s.logFile(), "f");
    EXPECT_EQ(s.macLowerBound(), 3);
    EXPECT_EQ(s.mafUpperBound(), 0.01);
    EXPECT_TRUE(s.logOption);
    // -log sets logOption, but logPrimary() stays false because the design is case-control.
    EXPECT_FALSE(s.logPrimary());  // not under CC
    EXPECT_EQ(s.method(), Method::LeastSquares);
    // secondaryCountOption is an optional; the comparison is with the contained 2.
    EXPECT_EQ(s.secondaryCountOption, 2);
    EXPECT_EQ(s.mapFile(), "g");
    EXPECT_EQ(s.wfile(), "h");
    EXPECT_EQ(s.burdenType, BurdenType::SKAT);
    EXPECT_EQ(s.callRateLowerBound(), 0.9);
    EXPECT_EQ(s.threads(), 4);
    EXPECT_EQ(s.geneListFile, "i");
    ASSERT_TRUE(s.chunk);
    EXPECT_EQ(s.chunk->k, 2);
    EXPECT_EQ(s.chunk->n, 5);
    EXPECT_EQ(s.secondaryVariance(), SecondaryVariance::Refit);
    // "-estimates none" switches estimates() off; without the option it is on.
    EXPECT_FALSE(s.estimates());

    // Each option is given or absent; an absent one takes its default. The
    // echo and the run's input files depend on which.
    const Settings none = parseOptions({});
    using Given = bool (*)(const Settings&);
    // Each entry pairs an option with a test of the field that records it was given; -log is a
    // plain bool, the rest are optionals. The loop below requires every one set in s and none in
    // the empty parse.
    const std::pair<const char*, Given> options[] = {
        {"-pfile_seq", [](const Settings& x) { return x.seqPhenoOption.has_value(); }},
        {"-pfile_nonseq", [](const Settings& x) { return x.nonseqPhenoOption.has_value(); }},
        {"-cov", [](const Settings& x) { return x.whichCovOption.has_value(); }},
        {"-rounding", [](const Settings& x) { return x.roundingOption.has_value(); }},
        {"-gfile", [](const Settings& x) { return x.scoreFileOption.has_value(); }},
        {"-ofile", [](const Settings& x) { return x.outFileOption.has_value(); }},
        {"-msglog", [](const Settings& x) { return x.logFileOption.has_value(); }},
        {"-MAC", [](const Settings& x) { return x.macOption.has_value(); }},
        {"-MAF", [](const Settings& x) { return x.mafOption.has_value(); }},
        {"-log", [](const Settings& x) { return x.logOption; }},
        {"-method", [](const Settings& x) { return x.methodOption.has_value(); }},
        {"-nsec", [](const Settings& x) { return x.secondaryCountOption.has_value(); }},
        {"-mfile", [](const Settings& x) { return x.mapFileOption.has_value(); }},
        {"-wfile", [](const Settings& x) { return x.wfileOption.has_value(); }},
        {"-CR", [](const Settings& x) { return x.callRateOption.has_value(); }},
        {"-threads", [](const Settings& x) { return x.threadsOption.has_value(); }},
        {"-genes", [](const Settings& x) { return x.geneListFile.has_value(); }},
        {"-chunk", [](const Settings& x) { return x.chunk.has_value(); }},
        {"-secvar", [](const Settings& x) { return x.secondaryVarianceOption.has_value(); }},
        {"-estimates", [](const Settings& x) { return x.estimatesOption.has_value(); }},
    };
    for (const auto& [option, isGiven] : options) {
        EXPECT_TRUE(isGiven(s)) << option;
        EXPECT_FALSE(isGiven(none)) << option;
    }
    // Defaults for an empty argument list: the file names, 500 distinct values for rounding, MAC
    // at least 1, MAF at most 0.05, no call-rate bound, one thread and the likelihood method.
    EXPECT_EQ(none.seqPheno(), "pheno_seq.txt");
    EXPECT_EQ(none.nonseqPheno(), "pheno_nonseq.txt");
    EXPECT_EQ(none.whichCov(), "cov.txt");
    EXPECT_EQ(none.scoreFile(), "geno.txt");
    EXPECT_EQ(none.mapFile(), "mapping.txt");
    EXPECT_EQ(none.wfile(), "wfile.txt");
    EXPECT_EQ(none.outFile(), "output.txt");
    EXPECT_EQ(none.logFile(), "log.out");
    EXPECT_EQ(none.roundingLimit(), 500);
    EXPECT_EQ(none.macLowerBound(), 1);
    EXPECT_EQ(none.mafUpperBound(), 0.05);
    EXPECT_EQ(none.callRateLowerBound(), 0.0);
    EXPECT_EQ(none.threads(), 1);
    EXPECT_EQ(none.method(), Method::Likelihood);
    EXPECT_EQ(none.secondaryVariance(), SecondaryVariance::Fixed);
    EXPECT_TRUE(none.estimates());
    EXPECT_EQ(none.model, GeneticModel::Additive);
    // With no options at all, rounding uses the non-sequenced values, unlike the case-control
    // parse above.
    EXPECT_TRUE(none.useNonseq());  // rounded with the non-sequenced values
    EXPECT_FALSE(none.logPrimary());

    // The last of a repeated option wins; a value is taken whatever it looks
    // like, unless it is an option's name.
    Settings t = parseOptions(words("-burden T1 -burden MB -ofile -out.txt -MAC -1 -threads 99999999999"));
    // Of the two -burden values the later, MB, is kept.
    EXPECT_EQ(t.burdenType, BurdenType::MB);
    // "-out.txt" starts with a dash but is no option name, so it is taken as the file name.
    EXPECT_EQ(t.outFile(), "-out.txt");
    // parseOptions takes -1 for -MAC without a range check.
    EXPECT_EQ(t.macLowerBound(), -1);
    // 99999999999 does not fit an int: for -threads it is clamped to INT_MAX, whereas the same
    // text for -MAC is rejected in the next test.
    EXPECT_EQ(t.threads(), INT_MAX);  // more than the machine's bound either way
    // The omnibus tests are multi-score tests of SKAT's per-variant scores.
    const std::pair<const char*, BurdenType> omnibus[] = {
        {"SKATO", BurdenType::SKATO}, {"ACATV", BurdenType::ACATV}, {"ACATO", BurdenType::ACATO}};
    // SKATO, ACATV and ACATO each count as multi-score, omnibus and per-variant; -dominant is kept
    // for them, unlike for MB.
    for (const auto& [name, type] : omnibus) {
        const Settings o = parseOptions(words(std::string("-burden ") + name + " -dominant"));
        EXPECT_EQ(o.burdenType, type) << name;
        EXPECT_TRUE(o.multiScore() && o.omnibus() && o.perVariantScores()) << name;
        EXPECT_EQ(o.model, GeneticModel::Dominant) << name;
    }
    // Plain SKAT is not omnibus, and VT does not use per-variant scores.
    EXPECT_FALSE(parseOptions(words("-burden SKAT")).omnibus());
    EXPECT_FALSE(parseOptions(words("-burden VT")).perVariantScores());
}

// Errors from malformed input: unknown values of an enumerated option carry a "fail" prefix, all
// others start with a newline. Integer options reject decimals, exponents and values beyond int;
// -chunk needs exactly K/N with 1 <= K <= N.
TEST(Options, BadOptionsAndValuesStopWithTheirMessage) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"-sampling tds", "fail\nError: Unknown parameters 'tds' for -sampling option. Three possible parameters are TDS, CC, and random.\n"},
        {"-method mle", "fail\nError: Unknown parameters 'mle' for -method option. Two possible parameters are MLE and LS.\n"},
        {"-burden t1", "fail\nError: Unknown parameters 't1' for -burden option. Nine possible parameters are T1, T5, "
                       "MB, VT, SKAT, customized, SKATO, ACATV, and ACATO.\n"},
        {"-Burden T1", "\nError: Unknown command line option '-Burden'.\n"},
        {"-maf 0.01", "\nError: Unknown command line option '-maf'.\n"},
        {"-nsec 1 extra", "\nError: Unknown command line option 'extra'.\n"},
        {"-burden T1 -gfile", "\nError: option '-gfile' needs a value.\n"},
        {"-sampling", "\nError: option '-sampling' needs a value.\n"},
        {"-MAF 1,5", "\nError: option '-MAF' needs a number, not '1,5'.\n"},
        {"-CR abc", "\nError: option '-CR' needs a number, not 'abc'.\n"},
        {"-MAC 2.5", "\nError: option '-MAC' needs an integer, not '2.5'.\n"},
        {"-nsec 1e3", "\nError: option '-nsec' needs an integer, not '1e3'.\n"},
        {"-rounding x", "\nError: option '-rounding' needs an integer, not 'x'.\n"},
        {"-rounding 0", "\nError: option '-rounding' needs a positive integer, not '0'.\n"},
        {"-rounding -5", "\nError: option '-rounding' needs a positive integer, not '-5'.\n"},
        {"-MAC 99999999999", "\nError: option '-MAC' needs an integer, not '99999999999'.\n"},
        {"-threads 0", "\nError: option '-threads' needs a positive integer, not '0'.\n"},
        {"-threads -2", "\nError: option '-threads' needs a positive integer, not '-2'.\n"},
        {"-threads 2.5", "\nError: option '-threads' needs a positive integer, not '2.5'.\n"},
        // An option's name in a value's place: the value was left out.
        {"-ofile -dominant", "\nError: option '-ofile' needs a value, not the option '-dominant'.\n"},
        {"-burden T1 -gfile -mfile m.txt", "\nError: option '-gfile' needs a value, not the option '-mfile'.\n"},
        {"-secondary -nsec 2", "\nError: option '-secondary' needs a value, not the option '-nsec'.\n"},
        {"-MAC -log", "\nError: option '-MAC' needs a value, not the option '-log'.\n"},
        {"-msglog -h", "\nError: option '-msglog' needs a value, not the option '-h'.\n"},
        {"-table -version", "\nError: option '-table' needs a value, not the option '-version'.\n"},
        {"-genes", "\nError: option '-genes' needs a value.\n"},
        {"-chunk", "\nError: option '-chunk' needs a value.\n"},
        {"-chunk 3", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '3'.\n"},
        {"-chunk 0/4", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '0/4'.\n"},
        {"-chunk 5/4", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '5/4'.\n"},
        {"-chunk 1/0", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '1/0'.\n"},
        {"-chunk -1/4", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '-1/4'.\n"},
        {"-chunk 1.5/4", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '1.5/4'.\n"},
        {"-chunk 1/4/2", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '1/4/2'.\n"},
        {"-chunk /4", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '/4'.\n"},
        {"-chunk 1/99999999999", "\nError: option '-chunk' needs a part K/N with 1 <= K <= N, not '1/99999999999'.\n"},
        // The first bad argument stops the walk.
        {"-foo -sampling bad", "\nError: Unknown command line option '-foo'.\n"},
    };
    // Besides the exact message, nothing but the heading may have been printed before the throw.
    for (const Case& c : cases) {
        Loaded r = load(c.line);
        EXPECT_EQ(r.error, c.message) << c.line;
        EXPECT_EQ(r.out, kHeading) << c.line;
    }
}

// Without arguments, FROM USER is empty and every default with an echo line is listed in a fixed
// order under FROM DEFAULTS.
TEST(Options, NoArgumentsEchoesEveryDefault) {
    Loaded r = load("");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, std::string(kHeading) +
                         "FROM USER:\n"
                         "\n"
                         "FROM DEFAULTS:\n"
                         "        -- Phenotype file for sequenced subjects read from 'pheno_seq.txt'.\n"
                         "        -- Same covariates for primary and secondary trait.\n"
                         "        -- Phenotype file for non-sequenced subjects read from 'pheno_nonseq.txt'.\n"
                         "        -- Genotype file read from 'geno.txt'.\n"
                         "        -- No burden score is created. Directly use the genotype file for the analysis.\n"
                         "        -- Results written to 'output.txt'.\n"
                         "        -- MACs and warning messages written to 'log.out'\n"
                         "        -- MAC lower bound is 1.\n"
                         "        -- No log transformation on the primary trait.\n"
                         "        -- Conduct MLE test on the primary trait.\n"
                         "\n");
    // Rounding is not echoed among the defaults, but it is still active with its limit of 500.
    EXPECT_TRUE(r.settings.useNonseq());  // rounded with the non-sequenced values
    EXPECT_EQ(r.settings.roundingLimit(), 500);
    EXPECT_EQ(r.settings.model, GeneticModel::Additive);
}

// The echo follows an order fixed by the parser, not the command line: -chunk is given before
// -genes and -MAC but printed after them. Since every echoed option is given, FROM DEFAULTS is
// empty.
TEST(Options, EveryUserLineInItsOrder) {
    Loaded r = load("-pfile_seq ps -cov cv -pfile_nonseq pn -rounding 100 -gfile g -CR 0.9 -MAF 0.01 -burden T1 "
                    "-dominant -recessive -mfile m -ofile o -msglog l -chunk 03/07 -genes gl -MAC 2 -threads 2 -log -nsec 2");
    // "03/07" is accepted with its leading zeros and read as part 3 of 7; -CR and -MAF are printed
    // with six decimals.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, std::string(kHeading) +
                         "FROM USER:\n"
                         "        -- Phenotype file for sequenced subjects read from 'ps'.\n"
                         "        -- Different covariates for primary and secondary trait.\n"
                         "        -- Phenotype file for non-sequenced subjects read from 'pn'.\n"
                         "        -- Round the primary trait to yield with at most 100 distinct values.\n"
                         "        -- Genotype file read from 'g'.\n"
                         "        -- Call rate lower bound is 0.900000.\n"
                         "        -- MAF upper bound is 0.010000.\n"
                         "        -- T1 test under dominant model will be perfomed.\n"
                         "        -- Mapping file read from 'm'.\n"
                         "        -- Results written to 'o'.\n"
                         "        -- MACs and warning messages written to 'l'\n"
                         "        -- MAC lower bound is 2.\n"
                         "        -- Use 2 threads.\n"
                         "        -- Analyse only the genes listed in 'gl'.\n"
                         "        -- Analyse part 3 of 7 of the genes.\n"
                         "        -- Do log transformation on the primary trait.\n"
                         "        -- Conduct test on 2 secondary trait(s).\n"
                         "\n"
                         "FROM DEFAULTS:\n"
                         "\n");
    EXPECT_EQ(r.settings.model, GeneticModel::Dominant);
    EXPECT_EQ(r.settings.geneListFile, "gl");
    ASSERT_TRUE(r.settings.chunk);
    EXPECT_EQ(r.settings.chunk->k, 3);
    EXPECT_EQ(r.settings.chunk->n, 7);
}

TEST(Options, ModelAndDesignChecks) {
    {
        // MB cannot use the dominant model: a warning comes before the echo and the model falls
        // back to additive.
        Loaded r = load("-burden MB -dominant");
        EXPECT_NE(r.out.find("Warning: MB burden score can not be created under dominant model. Use additive model "
                             "for MB test.\nFROM USER:\n        -- MB test will be perfomed.\n"),
                  std::string::npos);
        EXPECT_EQ(r.settings.model, GeneticModel::Additive);
    }
    {
        // -recessive is given first, but the dominant warning is printed first, and the model ends
        // up additive.
        Loaded r = load("-burden customized -recessive -dominant -wfile w.txt");
        EXPECT_NE(r.out.find("Warning: Customized burden score can not be created under dominant model. Use additive "
                             "model for MB test.\nWarning: Customized burden score can not be created under "
                             "recessive model. Use additive model for MB test.\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("        -- Customized test will be perfomed using weight file 'w.txt'.\n"),
                  std::string::npos);
        EXPECT_EQ(r.settings.model, GeneticModel::Additive);
    }
    {
        // Customized without -wfile fails after the recessive warning has been printed but before
        // any echo.
        Loaded r = load("-burden customized -recessive");
        EXPECT_EQ(r.error, "Error: Cannot find the weight file for the customized test.");
        EXPECT_NE(r.out.find("Warning: Customized burden score can not be created under recessive model."),
                  std::string::npos);
        EXPECT_EQ(r.out.find("FROM USER:"), std::string::npos);
    }
    {
        // Case-control forces LS instead of MLE, with a warning and its own echo line; the
        // non-sequenced phenotype file is not mentioned at all.
        Loaded r = load("-sampling CC -method MLE -nsec 2");
        EXPECT_NE(r.out.find("Warning: MLE test can not be conducted for case-control or case-only study. Do LS test "
                             "instead.\nFROM USER:\n        -- Conduct LS test instead of MLE test.\n"),
                  std::string::npos);
        EXPECT_EQ(r.settings.method(), Method::LeastSquares);
        EXPECT_EQ(r.out.find("non-sequenced"), std::string::npos);
    }
    {
        // Under case-control the primary trait alone cannot be tested, so a run without -nsec is
        // rejected.
        Loaded r = load("-sampling CC");
        EXPECT_EQ(r.error, "fail\nError: Primary trait can not be analyzed for case-control or case-only study. "
                           "Please specify the number of secondary trait(s).");
    }
    {
        // Under random sampling, warnings about options that do nothing come after the user lines
        // and before FROM DEFAULTS; -rounding and -log are dropped from the echo, and the log line
        // reappears among the defaults as no transformation.
        Loaded r = load("-sampling random -log -rounding 100 -nsec 1 -pfile_nonseq x -mfile m");
        EXPECT_NE(r.out.find("        -- Conduct test on 1 secondary trait(s).\n\n"
                             "Warning: Phenotype file for non-sequenced subjects is not used for the LS test.\n"
                             "Warning: Mapping file is not used when no burden score is requested.\n"
                             "Warning: option -rounding is invalid when the sampling design is not TDS.\n"
                             "Warning: option -log is invalid when the sampling design is not TDS.\n"
                             "FROM DEFAULTS:\n"),
                  std::string::npos);
        EXPECT_EQ(r.out.find("Round the primary"), std::string::npos);
        EXPECT_EQ(r.out.find("Do log transformation"), std::string::npos);
        EXPECT_NE(r.out.find("        -- No log transformation on the primary trait.\n"), std::string::npos);
        EXPECT_FALSE(r.settings.useNonseq());
        EXPECT_FALSE(r.settings.logPrimary());
    }
    {
        // The multi-score tests write no log file: its line moves to the defaults.
        Loaded r = load("-burden VT -msglog my.log");
        // The -msglog line must come after the FROM DEFAULTS heading, though the setting itself
        // still holds "my.log".
        std::size_t defaults = r.out.find("FROM DEFAULTS:");
        std::size_t line = r.out.find("        -- MACs and warning messages written to 'my.log'\n");
        ASSERT_NE(line, std::string::npos);
        EXPECT_GT(line, defaults);
        EXPECT_EQ(r.settings.logFile(), "my.log");
    }
    {
        // Without a burden the gene list has nothing to choose from.
        Loaded r = load("-genes list.txt -chunk 1/1");
        EXPECT_NE(r.out.find("Warning: Gene list file is not used when no burden score is requested.\n"
                             "FROM DEFAULTS:\n"),
                  std::string::npos);
        ASSERT_TRUE(r.settings.chunk);
        EXPECT_EQ(r.settings.chunk->k, 1);
        EXPECT_EQ(r.settings.chunk->n, 1);
    }
}

// -dominant wins over -recessive in either order, while -recessive still
// sets the single-score carrier rule; MB and customized drop each model
// option given with its own warning; -meta names the option that stands in
// its way.
TEST(Options, GeneticModelFromItsOptions) {
    // Warnings shared by several cases below; each ends in a newline so two can be concatenated.
    const char* kMbDominant =
        "Warning: MB burden score can not be created under dominant model. Use additive model for MB test.\n";
    const char* kMbRecessive =
        "Warning: MB burden score can not be created under recessive model. Use additive model for MB test.\n";
    // line is parsed, model and recessiveCarriers are the expected settings, text is searched for
    // in the output or compared whole with the error.
    struct Case {
        const char* line;
        GeneticModel model;
        bool recessiveCarriers;
        std::string text;  // in the output, or the error when `error`
        bool error = false;
    } cases[] = {
        {"-burden T1 -recessive -dominant", GeneticModel::Dominant, true,
         "-- T1 test under dominant model will be perfomed."},
        {"-burden T1 -dominant -recessive", GeneticModel::Dominant, true,
         "-- T1 test under dominant model will be perfomed."},
        {"-burden T1 -dominant", GeneticModel::Dominant, false, "-- T1 test under dominant model will be perfomed."},
        {"-burden T5 -recessive -recessive", GeneticModel::Recessive, true,
         "-- T5 test under recessive model will be perfomed."},
        {"-burden MB -recessive -dominant", GeneticModel::Additive, false, std::string(kMbDominant) + kMbRecessive},
        {"-burden MB -dominant -dominant", GeneticModel::Additive, false, std::string(kMbDominant) + "FROM USER:"},
        {"-burden MB -recessive", GeneticModel::Additive, false, std::string(kMbRecessive) + "FROM USER:"},
        {"-burden MB -dominant -meta s.txt", GeneticModel::Additive, false, "-- MB test will be perfomed."},
        {"-burden T1 -meta s.txt -recessive -dominant", GeneticModel::Dominant, true,
         "Error: -meta writes summary statistics of the additive model only; leave out -dominant.", true},
        {"-burden T1 -meta s.txt -recessive", GeneticModel::Recessive, true,
         "Error: -meta writes summary statistics of the additive model only; leave out -recessive.", true},
    };
    // For error cases the message comes from loadOptions, while the model is checked on
    // parseOptions, which settles the model without raising the -meta error.
    for (const Case& c : cases) {
        const Loaded r = load(c.line);
        if (c.error) {
            EXPECT_EQ(r.error, c.text) << c.line;
            const Settings parsed = parseOptions(words(c.line));
            EXPECT_EQ(parsed.model, c.model) << c.line;
            EXPECT_EQ(parsed.recessiveOption, c.recessiveCarriers) << c.line;
            continue;
        }
        // Cases like MB with -dominant twice expect one warning followed by FROM USER, so a
        // repeated model option warns once.
        EXPECT_EQ(r.error, "") << c.line;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.line;
        EXPECT_EQ(r.settings.model, c.model) << c.line;
        EXPECT_EQ(r.settings.recessiveOption, c.recessiveCarriers) << c.line;
    }
}

// Every option is parsed alone; it takes a value exactly when that parse fails with the plain
// "needs a value" message. optionTakesValue must give the same answer, and flag options such as
// -dominant, -log or -dosage must parse alone without that error.
TEST(Options, ValueOptionsAreExactlyThoseThatConsumeAValue) {
    const char* options[] = {"-sampling", "-dominant", "-recessive", "-pfile_seq", "-pfile_nonseq", "-cov",
                             "-rounding", "-gfile",    "-ofile",     "-msglog",    "-MAC",          "-MAF",
                             "-log",      "-method",   "-nsec",      "-mfile",     "-wfile",        "-burden",
                             "-CR",       "-threads",  "-genes",     "-chunk",     "-primary",      "-secondary",
                             "-covariates", "-id",    "-vcf",       "-dosage",    "-regions",      "-table",
                             "-secvar",   "-meta"};
    for (const char* option : options) {
        bool needsValue = false;
        try {
            parseOptions({option});
        } catch (const FatalError& e) {
            needsValue = std::string(e.what()) == "\nError: option '" + std::string(option) + "' needs a value.\n";
        }
        EXPECT_EQ(optionTakesValue(option), needsValue) << option;
    }
    // An unknown name is not a value option, so it never counts as a missing value.
    EXPECT_FALSE(optionTakesValue("-unknown"));
}

// Options naming columns and genotype sources: comma lists are split into separate names, and
// -dosage is a flag.
TEST(Options, ColumnNamesAndGenotypeSourceOptions) {
    Settings s = parseOptions(words("-primary bmi -secondary ldl,hdl -covariates age,sex,pc1 -id iid -vcf g.bcf "
                                    "-dosage -regions r.txt -table t.tsv.gz"));
    EXPECT_EQ(s.primaryColumn, "bmi");
    EXPECT_EQ(s.secondaryColumns, (std::vector<std::string>{"ldl", "hdl"}));
    EXPECT_EQ(s.covariateColumns, (std::vector<std::string>{"age", "sex", "pc1"}));
    EXPECT_EQ(s.idColumn, "iid");
    EXPECT_EQ(s.vcfFile, "g.bcf");
    EXPECT_TRUE(s.dosage);
    EXPECT_EQ(s.regionsFile, "r.txt");
    EXPECT_EQ(s.tableFile, "t.tsv.gz");
    EXPECT_TRUE(s.columnsByName());
    // -id alone does not make the columns named.
    EXPECT_FALSE(parseOptions(words("-id iid")).columnsByName());

    // -secondary sets the number of secondary traits; -nsec must agree with it.
    EXPECT_EQ(load("-secondary a,b").settings.N_SEC, 2);
    EXPECT_EQ(load("-secondary a,b -nsec 2").settings.N_SEC, 2);
    // With -covariates given and no -secondary, the secondary list is empty, so -nsec 0 agrees.
    EXPECT_EQ(load("-covariates age -nsec 0").settings.N_SEC, 0);
    EXPECT_NE(load("-vcf g.vcf -id iid").out.find("        -- Genotypes read from VCF/BCF file 'g.vcf'.\n"),
              std::string::npos);

    struct Case {
        const char* line;
        const char* error;
    };
    // Cross-option checks that loadOptions raises after parsing; the comma-list errors come from
    // the parser itself and so keep the newline framing.
    const Case cases[] = {
        {"-secondary a,b -nsec 3", "Error: -nsec 3 disagrees with the 2 secondary trait(s) named with -secondary."},
        // Once columns are named, a role not named is empty.
        {"-covariates age -nsec 1", "Error: -nsec 1 disagrees with the 0 secondary trait(s) named with -secondary."},
        {"-sampling random -primary y -secondary a", "Error: -primary is not used under random sampling."},
        {"-vcf g.vcf", "Error: -vcf needs -id to match the VCF samples to the subjects."},
        {"-regions r.txt -id iid -burden SKAT",
         "Error: -regions needs -vcf: only a VCF or BCF file gives the variants' positions."},
        {"-secondary a,,b", "\nError: option '-secondary' needs column names separated by commas, not 'a,,b'.\n"},
        {"-covariates ,", "\nError: option '-covariates' needs column names separated by commas, not ','.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(load(c.line).error, c.error) << c.line;
}

// -secvar chooses fixed or refitted variance for the secondary-trait likelihood scores; the
// default is fixed.
TEST(Options, SecondaryVarianceTerm) {
    EXPECT_EQ(parseOptions({}).secondaryVariance(), SecondaryVariance::Fixed);
    // With defaults otherwise and one secondary trait, refit is applied, echoed, and draws no
    // warning.
    const Loaded refit = load("-secvar refit -nsec 1");
    EXPECT_EQ(refit.settings.secondaryVariance(), SecondaryVariance::Refit);
    EXPECT_NE(refit.out.find("        -- Variance of the secondary-trait likelihood scores: refit.\n"), std::string::npos);
    const char* kUnused = "Warning: option -secvar changes nothing here: it applies to the likelihood tests of "
                          "secondary traits under TDS only.";
    EXPECT_EQ(refit.out.find(kUnused), std::string::npos);
    // No secondary likelihood test: the option is accepted and said to do nothing.
    for (const char* line : {"-secvar refit", "-secvar refit -nsec 1 -method LS", "-secvar fixed -sampling CC -nsec 1"})
        EXPECT_NE(load(line).out.find(kUnused), std::string::npos) << line;
    // Only fixed and refit are accepted values.
    EXPECT_EQ(load("-secvar exact").error,
              "fail\nError: Unknown parameters 'exact' for -secvar option. Two possible parameters are fixed and refit.\n");
}

// An option given more than once: the last value counts, and a warning
// before the echo names it.
TEST(Options, RepeatedOptionsWarnWithTheValueUsed) {
    // warnings is the whole text expected between the heading and FROM USER.
    struct Case {
        const char* line;
        const char* warnings;
    } cases[] = {
        {"-burden T1 -burden MB", "Warning: option -burden is given 2 times; the last value, 'MB', is used.\n"},
        {"-ofile a.txt -MAC 2 -ofile b.txt -ofile c.txt -MAC 3",
         "Warning: option -ofile is given 3 times; the last value, 'c.txt', is used.\n"
         "Warning: option -MAC is given 2 times; the last value, '3', is used.\n"},
        {"-log -log", "Warning: option -log is given 2 times; it counts once.\n"},
        {"-secondary a,b -secondary c", "Warning: option -secondary is given 2 times; the last value, 'c', is used.\n"},
    };
    for (const Case& c : cases) {
        const Loaded r = load(c.line);
        EXPECT_EQ(r.error, "") << c.line;
        // The warnings must come directly after the heading and before the echo; two repeated
        // options give one line each.
        EXPECT_EQ(r.out.substr(0, r.out.find("FROM USER:")), std::string(kHeading) + c.warnings) << c.line;
    }
    // The last -secondary list wins, so only one secondary trait remains.
    EXPECT_EQ(load("-secondary a,b -secondary c").settings.N_SEC, 1);
    EXPECT_EQ(load("-burden T1 -burden MB").settings.burdenType, BurdenType::MB);
    // Options are counted, not words: one value for two options is no repeat.
    EXPECT_EQ(load("-ofile x -msglog x -MAC 2 -nsec 2").out.find("Warning"), std::string::npos);
}
