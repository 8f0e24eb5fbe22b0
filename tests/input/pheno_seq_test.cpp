/*
 * Checks readPhenoSeq, which reads the tab-separated phenotype file of sequenced subjects into a
 * PhenoSeq: the primary trait (absent under random sampling), N_SEC secondary traits and the
 * covariates, whose matrix begins with an intercept column of ones. Columns are taken by position,
 * or by the names in idColumn, primaryColumn, secondaryColumns and covariateColumns. Each test
 * writes the file into a ScratchDir, runs the reader through captureReader, and compares the error
 * text, the printed output and the record. Failures are table-driven, with %F standing for the
 * file's path, and dump compares named and positional readings cell by cell.
 */
#include "input/pheno_seq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

// Printed before anything else; on a failure it is the whole output.
const char* const kHeading = "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\n";

// Positional reading with no column named: the first column is the primary trait (except under
// random sampling), the next nsec columns are secondary traits, and the rest are covariates; cr is
// the call-rate option.
ReaderRun<PhenoSeq> readWith(const ScratchDir& dir, const std::string& content, Design type, int nsec,
                             double cr = 0.0) {
    Settings s;
    s.seqPhenoOption = dir.write("pheno_seq.txt", content);
    s.design = type;
    s.N_SEC = nsec;
    s.callRateOption = cr;
    return captureReader<PhenoSeq>([&] { return readPhenoSeq(s); });
}

}  // namespace

TEST(PhenoSeq, ReadsTraitsCovariatesAndMissingCodes) {
    ScratchDir dir;
    // Header y, s1, age, sex: one secondary trait leaves two covariates, so p = 3 once the
    // intercept is counted.
    auto r = readWith(dir, "y\ts1\tage\tsex\n1.5\tNA\t40\t1\n2.5\t0.3\t-999\tNA\n-1\t-2\t50\t0", Design::TDS, 1, 0.9);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out, std::string(kHeading) + "successful\n");
    const PhenoSeq& ph = r.result;
    EXPECT_EQ(ph.n1, 3);
    EXPECT_EQ(ph.p, 3);
    EXPECT_EQ(ph.traitHeader, (std::vector<std::string>{"y", "s1"}));
    EXPECT_EQ(ph.seq_prim[0], 1.5);
    EXPECT_EQ(ph.seq_prim[2], -1.0);
    EXPECT_TRUE(std::isnan(ph.sec[0][0])) << "NA is missing";
    EXPECT_EQ(ph.sec[1][0], 0.3);
    // -999 and NA alike are missing (NaN).
    const double NA = std::numeric_limits<double>::quiet_NaN();
    // Column 0 is the intercept, 1 in each row, and age and sex follow; -999 and NA both read as
    // NaN.
    double cov[3][3] = {{1, 40, 1}, {1, NA, NA}, {1, 50, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (std::isnan(cov[i][j]))
                EXPECT_TRUE(std::isnan(ph.covariates[i][j])) << i << "," << j;
            else
                EXPECT_EQ(ph.covariates[i][j], cov[i][j]) << i << "," << j;
        }
    // 2.7 is the call rate 0.9 times the 3 subjects.
    EXPECT_DOUBLE_EQ(ph.CRC_LB, 2.7);
}

TEST(PhenoSeq, RandomSamplingHasNoPrimaryColumn) {
    ScratchDir dir;
    // Under random sampling the first column is already a secondary trait; CRLF endings and a
    // final newline are accepted.
    auto r = readWith(dir, "s1\tage\tsex\r\n0.5\t40\t1\r\n0.7\t41\t0\r\n", Design::Random, 1);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.result.n1, 2);
    EXPECT_EQ(r.result.p, 3);
    // The primary slot of traitHeader is kept, holding an empty name.
    EXPECT_EQ(r.result.traitHeader, (std::vector<std::string>{"", "s1"}));
    EXPECT_EQ(r.result.sec[1][0], 0.7);
    EXPECT_EQ(r.result.covariates[1][1], 41.0);
    EXPECT_EQ(r.result.covariates[1][2], 0.0);
}

TEST(PhenoSeq, CaseControlPrimaryMustBeZeroOrOne) {
    ScratchDir dir;
    // 1.00000000001 passes as 1, so the 0/1 check allows a small tolerance.
    auto ok = readWith(dir, "y\ts1\n1.00000000001\t1\n0\t2\n", Design::CaseControl, 1);
    EXPECT_EQ(ok.error, "");
    auto bad = readWith(dir, "y\ts1\n1\t1\n0.5\t2\n", Design::CaseControl, 1);
    // This check runs after the file is read, so "successful" is printed before the error.
    EXPECT_EQ(bad.out, std::string(kHeading) + "successful\n");
    EXPECT_EQ(bad.error, "fail\nError: Only allow value 0 or 1 for the primary trait under case-control sampling.");
}

TEST(PhenoSeq, BadFilesStopWithTheirMessage) {
    ScratchDir dir;
    struct Case {
        const char* content;
        Design type;
        int nsec;
        std::string message;
    } cases[] = {
        {"", Design::TDS, 0, "fail\nError: '%F' is empty."},
        {"y\ta\tb\n1\t2\t3\n1\t2\n", Design::TDS, 0, "fail\nError: line 3 of '%F' has 2 fields, but its first line has 3."},
        {"y\ta\n1\t2\n\n", Design::TDS, 0, "fail\nError: line 3 of '%F' has 1 fields, but its first line has 2."},
        {"y\ta\n1\t2\t\n", Design::TDS, 0, "fail\nError: line 2 of '%F' has 3 fields, but its first line has 2."},
        {"y\ta\n1\t1,5\n", Design::TDS, 0, "fail\nError: line 2, column 2 of '%F': '1,5' is not a number."},
        {"y\ta\nNA\t1\n", Design::TDS, 0, "fail\nError: line 2, column 1 of '%F': the primary trait is missing; every subject needs one."},
        {"y\ta\n1\tnan\n", Design::TDS, 0, "fail\nError: line 2, column 2 of '%F': 'nan' is not a number."},
        {"y\ta\n1\t\n", Design::TDS, 0, "fail\nError: line 2, column 2 of '%F': '' is not a number.\nThe field is empty; write NA for a missing value."},
        {"y\ts\n1\t2\n", Design::TDS, 2, "fail\nError: the phenotype file for sequenced subjects has too few columns for 2 secondary trait(s)."},
        {"s\n1\n", Design::Random, 2, "fail\nError: the phenotype file for sequenced subjects has too few columns for 2 secondary trait(s)."},
        {"y\ts\n1\t2\n", Design::TDS, -1, "fail\nError: the phenotype file for sequenced subjects has too few columns for -1 secondary trait(s)."},
        {"y\ts\n1\t2\n", Design::TDS, 2147483647, "fail\nError: the phenotype file for sequenced subjects has too few columns for 2147483647 secondary trait(s)."},
        {"y\ts\n1\t2\n", Design::TDS, -2147483647 - 1, "fail\nError: the phenotype file for sequenced subjects has too few columns for -2147483648 secondary trait(s)."},
        {"y\ta\tb\n1\t2\tNA\n2\t3\t-999\n", Design::TDS, 0, "fail\nError: covariate column 2 of '%F' has no observed value."},
    };
    // A trailing blank line counts as a line of one field, and a trailing tab counts as an extra
    // field. Only NA and -999 are missing codes, so "nan" is refused, and an empty field gets a
    // hint to write NA. Covariates are numbered from 1 among themselves, so b of "y a b" is
    // covariate column 2. Any N_SEC the file cannot hold, including negative and extreme ones,
    // stops the read, and the value is printed as given.
    for (const Case& c : cases) {
        auto r = readWith(dir, c.content, c.type, c.nsec);
        std::string expected = c.message;
        auto at = expected.find("%F");
        // Only the first %F is replaced; no message holds more than one.
        if (at != std::string::npos) expected.replace(at, 2, dir.file("pheno_seq.txt"));
        EXPECT_EQ(r.error, expected) << c.content;
        // A failing read prints the heading alone, without "successful".
        EXPECT_EQ(r.out, kHeading) << c.content;
    }
    Settings s;
    s.seqPhenoOption = dir.file("none.txt");
    auto missing = captureReader<PhenoSeq>([&] { return readPhenoSeq(s); });
    // Unlike the messages in the table, the open failure ends with a newline.
    EXPECT_EQ(missing.error, "fail\nError: Cannot open phenotype file for sequenced subjects '" + s.seqPheno() + "'.\n");
}

TEST(PhenoSeq, TraitsWithoutInformationStop) {
    ScratchDir dir;
    struct Case {
        const char* content;
        Design type;
        int nsec;
        std::string message;  // empty: read
        bool afterSuccess;
    } cases[] = {
        {"y\ts1\ts2\n1\tNA\t1\n2\tNA\t2\n", Design::TDS, 2, "fail\nError: secondary trait 1 of '%F' has no observed value.", false},
        {"s1\ts2\n1\t0.5\nNA\t0.5\n2\t-999\n", Design::Random, 2,
         "fail\nError: secondary trait 2 of '%F' takes one value only; it cannot be analysed.", false},
        {"s1\tage\n1\t30\nNA\t31\n2\t32\n", Design::Random, 1, "", false},
        {"y\tage\n1.5\t30\n1.5\t31\n", Design::TDS, 0, "Error: the primary trait of '%F' takes one value only; it cannot be analysed.", true},
        {"y\ts1\n1\t1\n1.00000000001\t2\n", Design::CaseControl, 1, "Error: the primary trait of '%F' takes one value only; it cannot be analysed.", true},
        {"y\tage\n", Design::TDS, 0, "fail\nError: '%F' has a header line but no subject.", false},
    };
    // A secondary trait may have missing values as long as it keeps two observed values. In s2,
    // -999 is missing, which leaves 0.5 as its only value. A constant primary trait is caught
    // after "successful", and its message has no "fail" line; under case-control sampling, 1 and
    // 1.00000000001 count as one value.
    for (const Case& c : cases) {
        auto r = readWith(dir, c.content, c.type, c.nsec);
        std::string expected = c.message;
        auto at = expected.find("%F");
        if (at != std::string::npos) expected.replace(at, 2, dir.file("pheno_seq.txt"));
        EXPECT_EQ(r.error, expected) << c.content;
        // afterSuccess marks the checks made once the file has been read; a read that succeeds
        // also prints "successful".
        EXPECT_EQ(r.out, std::string(kHeading) + (c.afterSuccess || expected.empty() ? "successful\n" : ""))
            << c.content;
    }
}

// Where nothing may be missing (the primary trait), both missing codes and
// an empty field stop; a value that is not finite or beyond 1e50 stops
// wherever it stands; a file separated by spaces is told to use tabs.
TEST(PhenoSeq, MissingPrimaryValuesOutOfRangeAndSpacesStop) {
    ScratchDir dir;
    const std::string missing = "the primary trait is missing; every subject needs one.";
    const std::string range = "is out of range; a trait or covariate must lie between -1e50 and 1e50.";
    struct Case {
        const char* content;
        Design type;
        int nsec;
        std::string message;  // after "fail\nError: "; empty: read
    } cases[] = {
        {"y\ts\tc\n1\t2\t3\n-999\t1\t1\n", Design::TDS, 1, "line 3, column 1 of '%F': " + missing},
        {"y\ts\tc\n1\t2\t3\nNA\t1\t1\n", Design::TDS, 1, "line 3, column 1 of '%F': " + missing},
        {"y\ts\tc\n\t2\t3\n", Design::TDS, 1, "line 2, column 1 of '%F': " + missing},
        {"y\ts\n1\t2\n-999.0\t2\n", Design::CaseControl, 1, "line 3, column 1 of '%F': " + missing},
        {"y\ts\tc\n1\t2\t1e308\n", Design::TDS, 1, "line 2, column 3 of '%F': '1e308' " + range},
        {"y\ts\tc\n1\t-1.5e50\t1\n", Design::TDS, 1, "line 2, column 2 of '%F': '-1.5e50' " + range},
        {"y\ts\tc\n2e50\t1\t1\n", Design::TDS, 1, "line 2, column 1 of '%F': '2e50' " + range},
        {"y\ts\tc\n1\t2\tinf\n", Design::TDS, 1, "line 2, column 3 of '%F': 'inf' is not a number."},
        {"y\ts\tc\n1\t2\t1e400\n", Design::TDS, 1, "line 2, column 3 of '%F': '1e400' is not a number."},
        {"s\tc\n1\t1e51\n2\t1\n", Design::Random, 1, "line 2, column 2 of '%F': '1e51' " + range},
        {"y s c\n1 2 3\n", Design::TDS, 1, "line 1 of '%F' has no tab but spaces; fields must be separated by tabs."},
        {"y\n1 2 3\n", Design::TDS, 0, "line 2 of '%F' has no tab but spaces; fields must be separated by tabs."},
        // The bound itself is a value, and so is a one-column file whose
        // one name holds a space.
        {"y\ts\tc\n1e50\t-1e50\t1\n-1e50\t1e50\t0\n2\t0\t1\n", Design::TDS, 1, ""},
        {"body mass\n1.5\n2.5\n3\n", Design::TDS, 0, ""},
    };
    // -999.0 is also missing, so the missing code is compared as a number, not as text. 1e308 is
    // finite but beyond 1e50, while inf and 1e400 (which overflows a double) are reported as not
    // numbers at all.
    for (const Case& c : cases) {
        auto r = readWith(dir, c.content, c.type, c.nsec);
        // An empty message means the file must read without error.
        std::string expected = c.message.empty() ? "" : "fail\nError: " + c.message;
        auto at = expected.find("%F");
        if (at != std::string::npos) expected.replace(at, 2, dir.file("pheno_seq.txt"));
        EXPECT_EQ(r.error, expected) << c.content;
    }
}

// A primary trait of two values under trait-dependent sampling is most
// likely the wrong column: a warning names it and -primary.
TEST(PhenoSeq, TwoValuedPrimaryTraitUnderTdsIsWarnedOf) {
    ScratchDir dir;
    const std::string warning = "Warning: the primary trait 'sex' (column 2 of '" + dir.file("pheno_seq.txt") +
                                "') takes only 2 distinct values; under trait-dependent sampling it is the "
                                "quantitative trait the subjects were selected on. Name that column with -primary.\n";
    Settings s;
    // With only -id named, the primary trait is the first other column, sex, whose values 1, 2, 1
    // are two distinct values. N_SEC 1 makes bmi the secondary trait and age the covariate.
    s.seqPhenoOption = dir.write("pheno_seq.txt", "iid\tsex\tbmi\tage\nA\t1\t20.5\t40\nB\t2\t31\t50\nC\t1\t25\t45\n");
    s.design = Design::TDS;
    s.idColumn = "iid";
    s.N_SEC = 1;
    auto r = captureReader<PhenoSeq>([&] { return readPhenoSeq(s); });
    ASSERT_EQ(r.error, "");
    // The warning follows "successful" and does not stop the read.
    EXPECT_EQ(r.out, std::string(kHeading) + "successful\n" + warning);
    // Case-control sampling has a 0/1 primary trait; three values are a trait.
    s.design = Design::CaseControl;
    dir.write("pheno_seq.txt", "iid\tsex\tbmi\tage\nA\t1\t20.5\t40\nB\t0\t31\t50\nC\t1\t25\t45\n");
    // Under case-control sampling, a 0/1 primary trait draws no warning.
    EXPECT_EQ(captureReader<PhenoSeq>([&] { return readPhenoSeq(s); }).out, std::string(kHeading) + "successful\n");
    s.design = Design::TDS;
    // Naming bmi as the primary trait removes the warning; N_SEC stays 1, matching the one
    // secondary column named.
    s.primaryColumn = "bmi";
    s.secondaryColumns = std::vector<std::string>{"age"};
    EXPECT_EQ(captureReader<PhenoSeq>([&] { return readPhenoSeq(s); }).out, std::string(kHeading) + "successful\n");
}

namespace {

// An empty optional leaves that role unnamed.
struct Columns {
    std::optional<std::string> id, primary;
    std::optional<std::vector<std::string>> secondary, covariates;
};

ReaderRun<PhenoSeq> readByName(const ScratchDir& dir, const std::string& content, Design type, const Columns& c) {
    Settings s;
    s.seqPhenoOption = dir.write("pheno_seq.txt", content);
    s.design = type;
    s.idColumn = c.id;
    s.primaryColumn = c.primary;
    s.secondaryColumns = c.secondary;
    s.covariateColumns = c.covariates;
    // N_SEC follows the number of secondary columns named, and is 0 when none is named.
    s.N_SEC = c.secondary ? static_cast<int>(c.secondary->size()) : 0;
    return captureReader<PhenoSeq>([&] { return readPhenoSeq(s); });
}

// Every value of the record, for comparing two readings cell by cell (NaN
// as a word of its own).
std::string dump(const PhenoSeq& ph, int nsec, bool primary) {
    std::string text;
    // %g writes 1.5 as "1.5" and 1.0 as "1"; NaN gets a word of its own so that two NaN cells
    // compare equal as text.
    auto put = [&](double v) {
        char word[32];
        std::snprintf(word, sizeof word, "%g ", v);
        text += std::isnan(v) ? std::string("NaN ") : std::string(word);
    };
    // For each subject: the primary value (when asked for), then nsec secondary values, then p
    // covariate values starting with the intercept.
    for (int i = 0; i < ph.n1; ++i) {
        if (primary) put(ph.seq_prim[i]);
        for (int k = 0; k < nsec; ++k) put(ph.sec[i][k]);
        for (int j = 0; j < ph.p; ++j) put(ph.covariates[i][j]);
        text += '\n';
    }
    return text;
}

}  // namespace

TEST(PhenoSeqColumns, NamedColumnsEqualThePositionalFileInTheOrderNamed) {
    ScratchDir dir;
    // The same three subjects: positional, and shuffled with an ID column and
    // an unused text column that is never read as a number.
    auto positional = readWith(dir, "bmi\thdl\tldl\tage\tsex\n1.5\t0.2\tNA\t40\t1\n2.5\t-999\t3\tNA\t0\n"
                                    "0.5\t1\t4\t50\tNA\n", Design::TDS, 2);
    ASSERT_EQ(positional.error, "");
    // The note column holds text, plus an empty field in the third row; it is not named, so it is
    // never parsed.
    const std::string shuffled = "sex\tnote\tldl\tiid\tage\tbmi\thdl\n1\tsmoker\tNA\tS1\t40\t1.5\t0.2\n"
                                 "0\tn/a\t3\tS2\tNA\t2.5\t-999\nNA\t\t4\tS3\t50\t0.5\t1\n";
    auto named = readByName(dir, shuffled, Design::TDS,
                            {"iid", "bmi", std::vector<std::string>{"hdl", "ldl"},
                             std::vector<std::string>{"age", "sex"}});
    ASSERT_EQ(named.error, "");
    EXPECT_EQ(named.out, std::string(kHeading) + "successful\n");
    EXPECT_EQ(named.result.n1, 3);
    EXPECT_EQ(named.result.p, 3);
    EXPECT_EQ(named.result.traitHeader, (std::vector<std::string>{"bmi", "hdl", "ldl"}));
    EXPECT_EQ(named.result.covariateNames, (std::vector<std::string>{"age", "sex"}));
    EXPECT_EQ(named.result.subjectIDs, (std::vector<std::string>{"S1", "S2", "S3"}));
    // Identical dumps show that naming columns changes only where values are found, not the record
    // built from them.
    EXPECT_EQ(dump(named.result, 2, true), dump(positional.result, 2, true));
    EXPECT_EQ(positional.result.covariateNames, (std::vector<std::string>{"age", "sex"}));
    // subjectIDs is filled only when an ID column is named.
    EXPECT_TRUE(positional.result.subjectIDs.empty());
}

TEST(PhenoSeqColumns, RolesByPositionAndByName) {
    ScratchDir dir;
    const char* const file = "id\ty\ts1\ts2\tc1\tc2\nA\t1\t2\t3\t4\t5\nB\t6\t7\t8\t9\t10\n";
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* content;
        Design type;
        int nsec;  // -nsec when no column is named
        Columns columns;
        Names traits;        // traitHeader
        Names covariates;    // covariateNames
        std::string values;  // dump of the record
    } cases[] = {
        {"-id alone: the others keep their positions", file, Design::TDS, 1, {"id", {}, {}, {}}, {"y", "s1"},
         {"s2", "c1", "c2"}, "1 2 1 3 4 5 \n6 7 1 8 9 10 \n"},
        {"-id alone under random sampling", file, Design::Random, 2, {"id", {}, {}, {}}, {"", "y", "s1"},
         {"s2", "c1", "c2"}, "1 2 1 3 4 5 \n6 7 1 8 9 10 \n"},
        {"-covariates only: the first column is primary, no secondary trait", "a\tb\tc\n1\tq\t2\n3\tr\t4\n",
         Design::TDS, 0, {{}, {}, {}, Names{"c"}}, {"a"}, {"c"}, "1 1 2 \n3 1 4 \n"},
        {"-covariates with -id: the primary is the first column but the ID", file, Design::TDS, 0,
         {"id", {}, {}, Names{"c2", "c1"}}, {"y"}, {"c2", "c1"}, "1 1 5 4 \n6 1 10 9 \n"},
        {"-secondary only: no covariate", file, Design::TDS, 0, {"id", {}, Names{"s2"}, {}}, {"y", "s2"}, {},
         "1 3 1 \n6 8 1 \n"},
        {"random sampling: no primary trait", file, Design::Random, 0, {"id", {}, Names{"c1", "y"}, Names{"s1"}},
         {"", "c1", "y"}, {"s1"}, "4 1 1 2 \n9 6 1 7 \n"},
        {"-primary names a later column", file, Design::TDS, 0, {{}, "s2", {}, Names{"y"}}, {"s2"}, {"y"},
         "3 1 1 \n8 1 6 \n"},
    };
    // The positional branch runs when only the ID column, or nothing, is named; there nsec gives
    // N_SEC, while readByName derives it from the secondary list. In the first case y is primary,
    // s1 secondary and s2, c1, c2 covariates, so a row dumps as 1 2 1 3 4 5: primary, secondary,
    // intercept, covariates. Named covariates keep the order named, so c2, c1 dumps as 1 1 5 4.
    for (const Case& c : cases) {
        ReaderRun<PhenoSeq> r;
        if (c.columns.primary || c.columns.secondary || c.columns.covariates) {
            r = readByName(dir, c.content, c.type, c.columns);
        } else {
            Settings s;
            s.seqPhenoOption = dir.write("pheno_seq.txt", c.content);
            s.design = c.type;
            s.N_SEC = c.nsec;
            s.idColumn = c.columns.id;
            r = captureReader<PhenoSeq>([&] { return readPhenoSeq(s); });
        }
        ASSERT_EQ(r.error, "") << c.what;
        EXPECT_EQ(r.result.traitHeader, c.traits) << c.what;
        EXPECT_EQ(r.result.covariateNames, c.covariates) << c.what;
        // p counts the intercept plus each covariate.
        EXPECT_EQ(r.result.p, static_cast<int>(c.covariates.size()) + 1) << c.what;
        // traitHeader holds the primary slot first, so the secondary count is its size less one;
        // under random sampling no primary value is dumped.
        EXPECT_EQ(dump(r.result, static_cast<int>(c.traits.size()) - 1, c.type != Design::Random), c.values)
            << c.what;
        EXPECT_EQ(r.result.subjectIDs, (c.columns.id ? Names{"A", "B"} : Names{})) << c.what;
    }
}

TEST(PhenoSeqColumns, BadNamesAndDuplicateIDsStop) {
    ScratchDir dir;
    const std::string file = "id\ty\ts1\tc1\tc1b\nA\t1\t2\t3\t4\nB\t6\t7\t8\t9\n";
    using Names = std::vector<std::string>;
    struct Case {
        const char* content;  // nullptr: `file`
        Design type;
        Columns columns;
        std::string message;
    } cases[] = {
        {nullptr, Design::TDS, {"ID", {}, {}, {}}, "fail\nError: '%F' has no column named 'ID'."},
        {nullptr, Design::TDS, {{}, "Y", {}, {}}, "fail\nError: '%F' has no column named 'Y'."},
        {nullptr, Design::TDS, {{}, {}, Names{"s1", "s2"}, {}}, "fail\nError: '%F' has no column named 's2'."},
        {nullptr, Design::Random, {{}, {}, Names{"s1"}, Names{"c1", "c"}}, "fail\nError: '%F' has no column named 'c'."},
        {nullptr, Design::TDS, {{}, "y", {}, Names{"c1", "c1"}}, "fail\nError: column 'c1' is named twice."},
        {nullptr, Design::TDS, {{}, "y", Names{"s1"}, Names{"s1"}}, "fail\nError: column 's1' is named twice."},
        {nullptr, Design::TDS, {{}, "c1", {}, Names{"c1"}}, "fail\nError: column 'c1' is named twice."},
        {nullptr, Design::TDS, {"id", {}, Names{"id"}, {}}, "fail\nError: column 'id' is named twice."},
        {nullptr, Design::TDS, {"y", "y", {}, {}}, "fail\nError: column 'y' is named twice."},
        // Without -primary the first column is the primary trait.
        {nullptr, Design::TDS, {{}, {}, {}, Names{"id"}}, "fail\nError: column 'id' is named twice."},
        {"y\tc\tc\n1\t2\t3\n2\t3\t4\n", Design::TDS, {{}, {}, {}, Names{"c"}},
         "fail\nError: '%F' has more than one column named 'c'."},
        // Duplicate IDs: file line numbers, the header being line 1.
        {"id\ty\nA\t1\nB\t2\nC\t3\nB\t4\nA\t5\n", Design::TDS, {"id", {}, {}, {}},
         "fail\nError: subject ID 'B' is on lines 3 and 5 of '%F'."},
        {"y\tid\n1\tA\n2\tA\n", Design::TDS, {"id", {}, {}, {}},
         "fail\nError: subject ID 'A' is on lines 2 and 3 of '%F'."},
        // A number in a named column is checked where it stands in the file.
        {"note\ty\tc\nx\t1\t2\ny\t2\tabc\n", Design::TDS, {{}, "y", {}, Names{"c"}},
         "fail\nError: line 3, column 3 of '%F': 'abc' is not a number."},
        // The checks of the traits and covariates keep working on named columns.
        {"y\tc\tz\n1\tNA\t1\n2\tNA\t1\n", Design::TDS, {{}, {}, {}, Names{"z", "c"}},
         "fail\nError: covariate column 2 of '%F' has no observed value."},
        {"y\ts\tz\n1\t1\t1\n2\t3\t1\n", Design::TDS, {{}, {}, Names{"s", "z"}, {}},
         "fail\nError: secondary trait 2 of '%F' takes one value only; it cannot be analysed."},
        {"id\n1\n2\n", Design::TDS, {"id", {}, {}, Names{}},
         "fail\nError: the phenotype file for sequenced subjects has too few columns for 0 secondary trait(s)."},
    };
    for (const Case& c : cases) {
        auto r = readByName(dir, c.content ? c.content : file, c.type, c.columns);
        std::string expected = c.message;
        auto at = expected.find("%F");
        if (at != std::string::npos) expected.replace(at, 2, dir.file("pheno_seq.txt"));
        EXPECT_EQ(r.error, expected) << c.message;
        // As in the positional tests, a failure prints the heading alone.
        EXPECT_EQ(r.out, kHeading) << c.message;
    }
    // A name a header repeats is refused only when it is asked for.
    auto unused = readByName(dir, "y\tc\tc\tz\n1\t2\t3\t4\n2\t3\t4\t5\n", Design::TDS, {{}, {}, {}, Names{"z"}});
    EXPECT_EQ(unused.error, "");
}
