#include "input/pheno_seq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

const char* const kHeading = "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\n";

ReaderRun<PhenoSeq> readWith(const ScratchDir& dir, const std::string& content, Design type, int nsec,
                             double cr = 0.0) {
    Settings s;
    s.seqPheno = dir.write("pheno_seq.txt", content);
    s.design = type;
    s.N_SEC = nsec;
    s.CR_LB = cr;
    return captureReader<PhenoSeq>([&] { return readPhenoSeq(s); });
}

}  // namespace

TEST(PhenoSeq, ReadsTraitsCovariatesAndMissingCodes) {
    ScratchDir dir;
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
    double cov[3][3] = {{1, 40, 1}, {1, NA, NA}, {1, 50, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (std::isnan(cov[i][j]))
                EXPECT_TRUE(std::isnan(ph.covariates[i][j])) << i << "," << j;
            else
                EXPECT_EQ(ph.covariates[i][j], cov[i][j]) << i << "," << j;
        }
    EXPECT_DOUBLE_EQ(ph.CRC_LB, 2.7);
}

TEST(PhenoSeq, RandomSamplingHasNoPrimaryColumn) {
    ScratchDir dir;
    auto r = readWith(dir, "s1\tage\tsex\r\n0.5\t40\t1\r\n0.7\t41\t0\r\n", Design::Random, 1);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.result.n1, 2);
    EXPECT_EQ(r.result.p, 3);
    EXPECT_EQ(r.result.traitHeader, (std::vector<std::string>{"", "s1"}));
    EXPECT_EQ(r.result.sec[1][0], 0.7);
    EXPECT_EQ(r.result.covariates[1][1], 41.0);
    EXPECT_EQ(r.result.covariates[1][2], 0.0);
}

TEST(PhenoSeq, CaseControlPrimaryMustBeZeroOrOne) {
    ScratchDir dir;
    auto ok = readWith(dir, "y\ts1\n1.00000000001\t1\n0\t2\n", Design::CaseControl, 1);
    EXPECT_EQ(ok.error, "");
    auto bad = readWith(dir, "y\ts1\n1\t1\n0.5\t2\n", Design::CaseControl, 1);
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
        {"y\ta\nNA\t1\n", Design::TDS, 0, "fail\nError: line 2, column 1 of '%F': 'NA' is not a number."},
        {"y\ta\n1\tnan\n", Design::TDS, 0, "fail\nError: line 2, column 2 of '%F': 'nan' is not a number."},
        {"y\ta\n1\t\n", Design::TDS, 0, "fail\nError: line 2, column 2 of '%F': '' is not a number."},
        {"y\ts\n1\t2\n", Design::TDS, 2, "fail\nError: the phenotype file for sequenced subjects has too few columns for 2 secondary trait(s)."},
        {"s\n1\n", Design::Random, 2, "fail\nError: the phenotype file for sequenced subjects has too few columns for 2 secondary trait(s)."},
        {"y\ts\n1\t2\n", Design::TDS, -1, "fail\nError: the phenotype file for sequenced subjects has too few columns for -1 secondary trait(s)."},
        {"y\ts\n1\t2\n", Design::TDS, 2147483647, "fail\nError: the phenotype file for sequenced subjects has too few columns for 2147483647 secondary trait(s)."},
        {"y\ts\n1\t2\n", Design::TDS, -2147483647 - 1, "fail\nError: the phenotype file for sequenced subjects has too few columns for -2147483648 secondary trait(s)."},
        {"y\ta\tb\n1\t2\tNA\n2\t3\t-999\n", Design::TDS, 0, "fail\nError: covariate column 2 of '%F' has no observed value."},
    };
    for (const Case& c : cases) {
        auto r = readWith(dir, c.content, c.type, c.nsec);
        std::string expected = c.message;
        auto at = expected.find("%F");
        if (at != std::string::npos) expected.replace(at, 2, dir.file("pheno_seq.txt"));
        EXPECT_EQ(r.error, expected) << c.content;
        EXPECT_EQ(r.out, kHeading) << c.content;
    }
    Settings s;
    s.seqPheno = dir.file("none.txt");
    auto missing = captureReader<PhenoSeq>([&] { return readPhenoSeq(s); });
    EXPECT_EQ(missing.error, "fail\nError: Cannot open phenotype file for sequenced subjects '" + s.seqPheno + "'.\n");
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
    for (const Case& c : cases) {
        auto r = readWith(dir, c.content, c.type, c.nsec);
        std::string expected = c.message;
        auto at = expected.find("%F");
        if (at != std::string::npos) expected.replace(at, 2, dir.file("pheno_seq.txt"));
        EXPECT_EQ(r.error, expected) << c.content;
        EXPECT_EQ(r.out, std::string(kHeading) + (c.afterSuccess || expected.empty() ? "successful\n" : ""))
            << c.content;
    }
}
