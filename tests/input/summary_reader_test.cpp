#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/errors.h"
#include "input/summary_reader.h"
#include "output/summary_file.h"
#include "support/temp_files.h"

namespace {

SummaryHeader header() {
    SummaryHeader h;
    h.program = "Tindleharrow v3.0";
    h.design = "random";
    h.logTrait = false;
    h.secvar = "NA";
    h.sequenced = 120;
    h.nonsequenced = 0;
    h.observedFrequency = false;
    h.groups = {{"bmi", "LS-M", 118, 3}};
    return h;
}

// A block of two variants: one from a VCF counting REF, one from a text file.
SummaryBlock twoVariants() {
    SummaryBlock b;
    b.gene = "GENE1";
    SummaryVariant v1;
    v1.id = "1:100:A:G";
    v1.chrom = "1";
    v1.pos = 100;
    v1.ref = "A";
    v1.alt = "G";
    v1.counted = CountedAllele::Ref;
    v1.vtFlag = 1;
    v1.frequency = 1.0 / 3.0;
    v1.carriers = 7;
    v1.called = 118;
    SummaryVariant v2;
    v2.id = "rs2";
    v2.frequency = 0.1;
    v2.carriers = 2;
    v2.called = 117;
    b.variants = {v1, v2};
    b.U = dvector(0, 1);
    b.U[0] = -std::sqrt(2.0);
    b.U[1] = 1e-300;
    b.V = dmatrix(0, 1, 0, 1);
    b.V[0][0] = 2.0 / 7.0;
    b.V[0][1] = b.V[1][0] = -0.1;
    b.V[1][1] = 3.0;
    return b;
}

}  // namespace

// The rows as the file layout states them: "%.17g" numbers, NA where a value
// is absent, the lower triangle of the covariance by row.
TEST(SummaryFile, RowsFollowTheLayout) {
    const std::string rows = summaryRows(twoVariants(), "bmi", "LS-M");
    EXPECT_EQ(rows,
              "GENE1\tbmi\tLS-M\t1:100:A:G\t1\t100\tA\tG\tREF\t1\t0.33333333333333331\t7\t118\t-1.4142135623730951"
              "\t0.2857142857142857\n"
              "GENE1\tbmi\tLS-M\trs2\tNA\tNA\tNA\tNA\tNA\tNA\t0.10000000000000001\t2\t117\t1e-300"
              "\t-0.10000000000000001\t3\n");
    EXPECT_EQ(summaryHeaderText(header()),
              "#tindleharrow summary statistics\n#program\tTindleharrow v3.0\n#format\t1\n#design\trandom\n"
              "#log\tno\n#secvar\tNA\n#sequenced\t120\n#nonsequenced\t0\n#model\tadditive\n#frequency\tmapping\n"
              "#group\tbmi\tLS-M\t118\t3\n"
              "#gene\ttrait\tmethod\tvariant\tchrom\tpos\tref\talt\tcounted\tvt_flag\tfreq\tcarriers\tcalled\tU\tV\n");
}

// What the writer writes the reader reads back exactly, plain or bgzip.
TEST(SummaryReader, ReadsBackWhatTheWriterWrote) {
    ScratchDir dir;
    for (const std::string name : {"s.txt", "s.txt.gz"}) {
        const std::string path = dir.file(name);
        {
            SummaryFile file(path, header());
            file.append(summaryRows(twoVariants(), "bmi", "LS-M"));
            file.close();
        }
        const SummaryStudy s = readSummaryFile(path);
        EXPECT_EQ(s.header.design, "random");
        EXPECT_FALSE(s.header.observedFrequency);
        ASSERT_EQ(s.header.groups.size(), 1u);
        EXPECT_EQ(s.header.groups[0].subjects, 118);
        EXPECT_EQ(s.header.groups[0].coefficients, 3);
        ASSERT_EQ(s.records.size(), 1u);
        const SummaryBlock want = twoVariants();
        const SummaryBlock& got = s.records[0].block;
        EXPECT_EQ(s.records[0].trait, "bmi");
        EXPECT_EQ(s.records[0].method, "LS-M");
        ASSERT_EQ(got.variants.size(), 2u);
        for (int j = 0; j < 2; ++j) {
            const SummaryVariant& a = want.variants[static_cast<std::size_t>(j)];
            const SummaryVariant& b = got.variants[static_cast<std::size_t>(j)];
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(a.chrom, b.chrom);
            EXPECT_EQ(a.pos, b.pos);
            EXPECT_EQ(a.ref, b.ref);
            EXPECT_EQ(a.alt, b.alt);
            EXPECT_EQ(a.counted, b.counted);
            EXPECT_EQ(a.vtFlag, b.vtFlag);
            EXPECT_EQ(a.frequency, b.frequency);
            EXPECT_EQ(a.carriers, b.carriers);
            EXPECT_EQ(a.called, b.called);
            EXPECT_EQ(want.U[j], got.U[j]);
            for (int k = 0; k < 2; ++k) EXPECT_EQ(want.V[j][k], got.V[j][k]);
        }
    }
}

// Files that are no summary files, of another version, or with a row that
// does not fit stop with a message naming the file.
TEST(SummaryReader, RefusesFilesThatDoNotFit) {
    ScratchDir dir;
    const std::string good = summaryHeaderText(header()) + summaryRows(twoVariants(), "bmi", "LS-M");
    struct Case {
        const char* label;
        std::string text;
        std::string message;  // with FILE for the path
    };
    std::string version = good;
    version.replace(version.find("#format\t1"), 9, "#format\t7");
    std::string shortRow = good;
    shortRow.erase(shortRow.rfind("\t3\n"), 2);
    const std::vector<Case> cases = {
        {"results file", "\ty1_MLE\t------\nID\tStatistic\tP-value\n",
         "Error: 'FILE' is not a summary file written with -meta."},
        {"other version", version,
         "Error: 'FILE' is a summary file of format version 7; this program reads format version 1 only."},
        {"covariance entry missing", shortRow, "Error: line 14 of 'FILE': variant 2 of its gene needs 2 covariance entries."},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("bad.txt", c.text);
        std::string message = c.message;
        message.replace(message.find("FILE"), 4, path);
        try {
            readSummaryFile(path);
            ADD_FAILURE() << c.label;
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), message) << c.label;
        }
    }
}
