#include "app/usage.h"

#include <gtest/gtest.h>

TEST(Usage, InfoRequestsAreFoundOnlyInOptionPlaces) {
    struct Case {
        std::vector<std::string> args;
        InfoRequest expected;
    } cases[] = {
        {{}, InfoRequest::None},
        {{"-help"}, InfoRequest::Help},
        {{"--help"}, InfoRequest::Help},
        {{"-burden", "T1", "-h"}, InfoRequest::Help},
        {{"-version"}, InfoRequest::Version},
        {{"-version", "-help"}, InfoRequest::Version},
        {{"-ofile", "-h"}, InfoRequest::None},         // a results file named "-h"
        {{"-msglog", "-version"}, InfoRequest::None},
        {{"-Help"}, InfoRequest::None},
        {{"-log", "-help"}, InfoRequest::Help},
    };
    for (const Case& c : cases) EXPECT_EQ(findInfoRequest(c.args), c.expected);
}

TEST(Usage, TextNamesEveryOptionWithItsDefault) {
    const std::string& text = usageText();
    const char* expected[] = {"-sampling TYPE", "-dominant", "-recessive", "-pfile_seq FILE", "-pfile_nonseq FILE",
                              "-cov FILE", "-rounding N", "-gfile FILE", "-ofile FILE", "-msglog FILE", "-MAC N",
                              "-MAF X", "-log", "-method M", "-nsec N", "-mfile FILE", "-wfile FILE",
                              "-burden TYPE", "-CR X", "-threads N", "-genes FILE", "-chunk K/N", "-table FILE",
                              "-primary NAME", "-secondary A,B,...", "-covariates A,B,...", "-id NAME", "-vcf FILE",
                              "-dosage", "-regions FILE", "-meta FILE", "[pheno_seq.txt]", "[pheno_nonseq.txt]",
                              "[geno.txt]", "[mapping.txt]", "[wfile.txt]", "[output.txt]", "[log.out]", "[TDS]",
                              "[MLE]", "[500]", "[0.05]", "SKATO", "ACATV", "ACATO", "Examples:"};
    for (const char* item : expected) EXPECT_NE(text.find(item), std::string::npos) << item;
    EXPECT_EQ(versionText(), "Tindleharrow v3.0");
}
