// End-to-end runs of the program on small study folders: console text and
// exit status.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>

#include "support/timestamps.h"
#include "support/temp_files.h"

namespace {

// A status of -1 stays when the shell did not exit normally. out is the masked standard output,
// err the raw standard error.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `dir` with `args`; time stamps in the output become "TIME".
RunResult runProgram(const ScratchDir& dir, const std::string& args) {
    // Both streams go to files inside the study folder. A later run in the same folder overwrites
    // them, so each RunResult holds only its own run.
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " + args +
                                " > stdout.txt 2> stderr.txt";
    // std::system returns a wait status, so the exit code is taken out with WIFEXITED and
    // WEXITSTATUS.
    int raw = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Only standard output is masked. The exact comparisons against kBanner depend on the start
    // and score-test stamps reading "TIME".
    r.out = maskTimestamps(readWholeFile(dir.file("stdout.txt")), "TIME");
    r.err = readWholeFile(dir.file("stderr.txt"));
    return r;
}

// It ends in a slash, so a study name such as "small" can be appended directly.
const std::string kFixtures = std::string(TINDLE_FIXTURES) + "/app/";

// The fixed start of every normal run, up to the options header. Its "started: TIME" line matches
// only after runProgram has masked the time stamp.
const std::string kBanner =
    "\n"
    "@-----------------------------------------------------------@\n"
    "|     Tindleharrow     |     v3.0    |     20/March/2013    |\n"
    "-------------------------------------------------------------\n"
    "|               For documentation & citation                |\n"
    "|              See README.md for documentation              |\n"
    "@-----------------------------------------------------------@\n"
    "\n"
    "Tindleharrow started: TIME\n"
    "\n"
    "\n*----------------- Loading options...-----------------*\n";

const std::string kStop = "\nTindleharrow was stopped due to error(s) listed above.\n\n";

// The size check comes first because text.size() - tail.size() would wrap around on a short text.
// An empty tail always matches.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Checks the whole console up to the start of the score test and then its closing line. The rows
// printed during the test are not compared.
TEST(Run, CompleteRunPrintsEveryStageAndTheSummary) {
    ScratchDir dir;
    dir.copyFrom(kFixtures + "small");
    // Naming -cov cov.txt is what brings in the "Different covariates" line under FROM USER and
    // the COVARIATE SELECTION FILE stage. Every unnamed file is listed under FROM DEFAULTS.
    RunResult r = runProgram(dir, "-burden T1 -nsec 1 -cov cov.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string head = kBanner +
                             "FROM USER:\n"
                             "        -- Different covariates for primary and secondary trait.\n"
                             "        -- T1 test under additive model will be perfomed.\n"
                             "        -- Conduct test on 1 secondary trait(s).\n"
                             "\n"
                             "FROM DEFAULTS:\n"
                             "        -- Phenotype file for sequenced subjects read from 'pheno_seq.txt'.\n"
                             "        -- Phenotype file for non-sequenced subjects read from 'pheno_nonseq.txt'.\n"
                             "        -- Genotype file read from 'geno.txt'.\n"
                             "        -- Mapping file read from 'mapping.txt'.\n"
                             "        -- Results written to 'output.txt'.\n"
                             "        -- MACs and warning messages written to 'log.out'\n"
                             "        -- MAC lower bound is 1.\n"
                             "        -- No log transformation on the primary trait.\n"
                             "\n"
                             "\n*----------------- Loading data...-----------------*\n"
                             "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\nsuccessful\n"
                             "\nCOVARIATE SELECTION FILE..........\nsuccessful\n"
                             "\nPHENOTYPE FILE FOR NON-SEQUENCED SUBJECTS..........\n"
                             "There are 14 distinct values for the primary trait after rounding\nsuccessful\n"
                             "\nGENOTYPE FILE ..........\nsuccessful\n"
                             "\nMAPPING FILE..........\nsuccessful\n"
                             "\nDATA SUMMARY:\n"
                             "Study Design: Trait-dependent sampling\n"
                             "#SNP = 4\n"
                             "#GENE = 2\n"
                             "#SEC_Traits = 1\n"
                             "#SEQ_Subjects = 6\n"
                             "#NONSEQ_Subjects = 8\n"
                             "#NONSEQ_Unique_Subjects=6\n"
                             "#Covariates = 2\n"
                             "        -- Primary trait: y\n"
                             "        -- Secondary traits: sec1\n"
                             "        -- Covariates: age, sex\n"
                             "\n"
                             "\n*---------------- START SCORE TEST ----------------*\n"
                             "              TIME\n\n";
    // substr on a shorter output returns the whole of it, so an early stop fails the comparison
    // instead of throwing.
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // The end line with its masked stamp must be the last text printed.
    EXPECT_TRUE(endsWith(r.out, "\n*----------------- END SCORE TEST -----------------*\n              TIME\n"))
        << r.out;
}

// Each design prints a different data summary. The same folder is reused, and each run rewrites
// the phenotype file first.
TEST(Run, SummaryDependsOnDesignAndBurden) {
    ScratchDir dir;
    dir.copyFrom(kFixtures + "small");
    // Case-control, no burden: neither the gene count nor the non-sequenced lines.
    dir.write("pheno_seq.txt", "y\tsec1\tage\n1\t0.3\t45\n0\t0.1\t40\n1\t2\t41\n0\t1\t39\n1\t5\t50\n0\t-1\t44\n");
    RunResult cc = runProgram(dir, "-sampling CC -nsec 1");
    EXPECT_EQ(cc.status, 0);
    // The expected block goes straight from #SEQ_Subjects to #Covariates = 1. Under case-control
    // sampling there are no non-sequenced counts, and only "age" is a covariate.
    EXPECT_NE(cc.out.find("\nDATA SUMMARY:\nStudy Design: Case-control sampling\n#SNP = 4\n#SEC_Traits = 1\n"
                          "#SEQ_Subjects = 6\n#Covariates = 1\n        -- Primary trait: y\n"
                          "        -- Secondary traits: sec1\n        -- Covariates: age\n\n\n*---"),
              std::string::npos)
        << cc.out;
    // Case-control skips both the non-sequenced phenotype file and the mapping file, so neither
    // stage header appears.
    EXPECT_EQ(cc.out.find("PHENOTYPE FILE FOR NON-SEQUENCED"), std::string::npos);
    EXPECT_EQ(cc.out.find("MAPPING FILE"), std::string::npos);

    // Random sampling: the phenotype file has no primary column.
    dir.write("pheno_seq.txt", "sec1\tage\n0.3\t45\n0.1\t40\n2\t41\n1\t39\n5\t50\n-1\t44\n");
    // With -burden SKAT the #GENE line comes back, even under random sampling.
    RunResult rnd = runProgram(dir, "-sampling random -nsec 1 -burden SKAT");
    EXPECT_EQ(rnd.status, 0);
    EXPECT_NE(rnd.out.find("\nDATA SUMMARY:\nStudy Design: Case-only sampling or random sampling\n#SNP = 4\n"
                           "#GENE = 2\n#SEC_Traits = 1\n#SEQ_Subjects = 6\n#Covariates = 1\n"
                           "        -- Secondary traits: sec1\n        -- Covariates: age\n\n"),
              std::string::npos)
        << rnd.out;
}

TEST(Run, ReferenceStudyIsReadWhole) {
    ScratchDir dir;
    dir.copyFrom(kFixtures + "tds");
    // A customized burden needs the weight file given with -wfile. With -nsec 2 the second and
    // third columns, sec1 and sec2, are the secondary traits.
    RunResult r = runProgram(dir, "-burden customized -wfile wfile.txt -nsec 2");
    EXPECT_EQ(r.status, 0);
    // The counts come from the tds fixture: 150 sequenced subjects, 1050 non-sequenced lines with
    // 262 distinct subjects, and 290 distinct primary values after rounding.
    EXPECT_NE(r.out.find("There are 290 distinct values for the primary trait after rounding\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nDATA SUMMARY:\nStudy Design: Trait-dependent sampling\n#SNP = 263\n#GENE = 14\n"
                         "#SEC_Traits = 2\n#SEQ_Subjects = 150\n#NONSEQ_Subjects = 1050\n"
                         "#NONSEQ_Unique_Subjects=262\n#Covariates = 2\n        -- Primary trait: y1\n"
                         "        -- Secondary traits: sec1, sec2\n        -- Covariates: age, sex\n\n"),
              std::string::npos)
        << r.out;
}

// Every case copies the small study afresh, optionally overwrites one file, runs, and must end
// with its tail, the stop text and exit status 1.
TEST(Run, FatalErrorsPrintTheirMessageAndStop) {
    struct Case {
        const char* name;
        const char* file;      // file to overwrite in the small study, or ""
        const char* content;
        const char* args;
        // Each tail starts at a marker that pins where the error appears, such as a stage header
        // or the "*" ending the loading header. The negative-log case starts at the last summary
        // line, where sec1 is still a covariate because -nsec is not given.
        std::string tail;      // the end of standard output before the stop text
    } cases[] = {
        {"unknown option", "", "", "-burden T1 -Log", "\nError: Unknown command line option '-Log'.\n"},
        {"missing value", "", "", "-nsec", "\nError: option '-nsec' needs a value.\n"},
        {"no weight file", "", "", "-burden customized",
         "*\nError: Cannot find the weight file for the customized test.\n"},
        {"primary under CC", "", "", "-sampling CC",
         "*\nfail\nError: Primary trait can not be analyzed for case-control or case-only study. Please specify "
         "the number of secondary trait(s).\n"},
        {"missing phenotype file", "", "", "-pfile_seq nothere.txt",
         "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\nfail\nError: Cannot open phenotype file for "
         "sequenced subjects 'nothere.txt'.\n"},
        {"case-control values", "", "", "-sampling CC -nsec 1",
         "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\nsuccessful\nfail\nError: Only allow value 0 or 1 for "
         "the primary trait under case-control sampling.\n"},
        {"short phenotype line", "pheno_seq.txt", "y\tsec1\tage\n1\t2\t3\n1\t2\n", "",
         "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\nfail\nError: line 3 of 'pheno_seq.txt' has 2 fields, "
         "but its first line has 3.\n"},
        {"too many secondary traits", "", "", "-nsec 4",
         "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\nfail\nError: the phenotype file for sequenced "
         "subjects has too few columns for 4 secondary trait(s).\n"},
        {"covariate file width", "cov.txt", "1\t0\t1\n", "-cov cov.txt -nsec 1",
         "\nCOVARIATE SELECTION FILE..........\nfail\nError: number of covariates does not match between phenotype "
         "file and covariate assignment file.\n"},
        {"bad non-sequenced value", "pheno_nonseq.txt", "1\n2,5\n", "",
         "\nPHENOTYPE FILE FOR NON-SEQUENCED SUBJECTS..........\nfail\nError: line 2, column 1 of "
         "'pheno_nonseq.txt': '2,5' is not a number.\n"},
        {"genotype width", "geno.txt", "rs1\t0\t1\t0\t0\t2\n", "",
         "\nGENOTYPE FILE ..........\nfail\nError: subject number not match in genetic variable file and "
         "phenotype file for sequenced subjects.\n"},
        {"empty genotype file", "geno.txt", "", "",
         "\nGENOTYPE FILE ..........\nfail\nError: 'geno.txt' is empty.\n"},
        {"external thresholds without VT", "mapping.txt", "G\trs1\t0.1\t1\n", "-burden SKAT",
         "\nMAPPING FILE..........\nError: the external threshold in the mapping file will not be used since VT "
         "test is not requested.\n"},
        {"mapping width", "mapping.txt", "G\trs1\t0.1\t1\t0\n", "-burden VT",
         "\nMAPPING FILE..........\nfail\nError: the mapping file 'mapping.txt' has 5 columns; it may have 2, 3 "
         "or 4.\n"},
        {"log of a negative value", "", "", "-log",
         "        -- Covariates: sec1, age, sex\n\nError: option -log needs positive primary trait values; 'pheno_seq.txt' has -0.87.\n"},
    };
    // In the empty-genotype case the file is named with empty content, so it is still overwritten,
    // here with nothing.
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.copyFrom(kFixtures + "small");
        // An empty file name means the study is used as copied.
        if (std::string(c.file) != "") dir.write(c.file, c.content);
        RunResult r = runProgram(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(endsWith(r.out, c.tail + kStop)) << c.name << "\n" << r.out;
        // No error case may get as far as the score test.
        EXPECT_EQ(r.out.find("START SCORE TEST"), std::string::npos) << c.name;
    }
}

TEST(Run, LogTransformAcceptsPositiveTraits) {
    ScratchDir dir;
    dir.copyFrom(kFixtures + "small");
    // Every primary value is positive, so the -log check passes on the sequenced file.
    dir.write("pheno_seq.txt", "y\tage\n1.5\t40\n2.5\t41\n0.5\t39\n3\t50\n4\t44\n2\t43\n");
    RunResult ok = runProgram(dir, "-log -method LS");
    EXPECT_EQ(ok.status, 0) << ok.out;
    // The non-sequenced values are checked too when they are used.
    RunResult bad = runProgram(dir, "-log -pfile_nonseq pheno_nonseq.txt");
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(endsWith(bad.out, "Error: option -log needs positive primary trait values; 'pheno_nonseq.txt' has "
                                  "-0.9.\n" + kStop))
        << bad.out;
}

// Help and version print alone: neither the banner nor the start line appears. --help wins even
// after another valid option.
TEST(Run, HelpAndVersionPrintAloneAndSucceed) {
    ScratchDir dir;
    RunResult help = runProgram(dir, "-burden T1 --help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(help.out.rfind("Tindleharrow v3.0: rare-variant association tests", 0), 0u) << help.out;
    EXPECT_EQ(help.out.find("@---"), std::string::npos);
    EXPECT_EQ(help.out.find("started"), std::string::npos);
    RunResult version = runProgram(dir, "-version");
    EXPECT_EQ(version.status, 0);
    // The whole output is exactly one line, and nothing goes to standard error.
    EXPECT_EQ(version.out, "Tindleharrow v3.0\n");
    EXPECT_EQ(version.err, "");
}
