#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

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
    v1.otherCarriers = 116;
    v1.called = 118;
    SummaryVariant v2;
    v2.id = "rs2";
    v2.frequency = 0.1;
    v2.carriers = 2;
    v2.otherCarriers = 117;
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

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k) text += (k ? std::string(1, separator) : "") + parts[k];
    return text;
}

// The text with field `field` (0-based) of line `line` (1-based) replaced.
std::string withField(const std::string& text, int line, std::size_t field, const std::string& value) {
    std::vector<std::string> lines = linesOf(text);
    std::vector<std::string> fields = fieldsOf(lines[static_cast<std::size_t>(line - 1)]);
    fields[field] = value;
    lines[static_cast<std::size_t>(line - 1)] = joined(fields, '\t');
    return joined(lines, '\n') + "\n";
}

// A whole file read gene by gene: its header and every block in file order.
struct WholeFile {
    SummaryHeader header;
    std::vector<SummaryRecord> records;
};

WholeFile readSummaryFile(const std::string& path) {
    SummaryReader reader(path);
    WholeFile whole{reader.header(), {}};
    SummaryGene gene;
    while (reader.next(gene))
        for (SummaryRecord& r : gene.records) whole.records.push_back(std::move(r));
    return whole;
}

// The message of reading `text` as a file, FILE standing for its path; empty
// when it is read.
std::string readingError(const ScratchDir& dir, const std::string& text) {
    const std::string path = dir.write("bad.txt", text);
    try {
        readSummaryFile(path);
        return "";
    } catch (const FatalError& e) {
        std::string message = e.what();
        if (const std::size_t at = message.find(path); at != std::string::npos) message.replace(at, path.size(), "FILE");
        return message;
    }
}

}  // namespace

// The rows as the file layout states them: "%.17g" numbers, NA where a value
// is absent, the lower triangle of the covariance by row.
TEST(SummaryFile, RowsFollowTheLayout) {
    const std::string rows = summaryRows(twoVariants(), "bmi", "LS-M");
    EXPECT_EQ(rows,
              "GENE1\tbmi\tLS-M\t1:100:A:G\t1\t100\tA\tG\tREF\t1\t0.33333333333333331\t7\t116\t118"
              "\t-1.4142135623730951\t0.2857142857142857\n"
              "GENE1\tbmi\tLS-M\trs2\tNA\tNA\tNA\tNA\tNA\tNA\t0.10000000000000001\t2\t117\t117\t1e-300"
              "\t-0.10000000000000001\t3\n");
    EXPECT_EQ(summaryHeaderText(header()),
              "#tindleharrow summary statistics\n#program\tTindleharrow v3.0\n#format\t2\n#design\trandom\n"
              "#log\tno\n#secvar\tNA\n#sequenced\t120\n#nonsequenced\t0\n#model\tadditive\n#frequency\tmapping\n"
              "#group\tbmi\tLS-M\t118\t3\n"
              "#gene\ttrait\tmethod\tvariant\tchrom\tpos\tref\talt\tcounted\tvt_flag\tfreq\tcarriers\tother_carriers"
              "\tcalled\tU\tV\n");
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
        const WholeFile s = readSummaryFile(path);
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
            EXPECT_EQ(a.otherCarriers, b.otherCarriers);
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
    version.replace(version.find("#format\t2"), 9, "#format\t7");
    std::string shortRow = good;
    shortRow.erase(shortRow.rfind("\t3\n"), 2);
    const std::vector<Case> cases = {
        {"results file", "\ty1_MLE\t------\nID\tStatistic\tP-value\n",
         "Error: 'FILE' is not a summary file written with -meta."},
        {"other version", version,
         "Error: 'FILE' is a summary file of format version 7; this program reads format versions 1 and 2."},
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

// Every value is checked against its range, with the file and line: the
// frequency in [0, 1], counts and positions whole numbers of 0 or more, a
// score or covariance entry finite and at most 1e50 in size (a variance of
// 1e308 overflows the tests' sums), a variance of 0 or more, the VT flag 0
// or 1. Lines 13 and 14 are the rows of the block's two variants; the
// fields of a row: 5 pos, 9 vt_flag, 10 freq, 11 carriers, 12 other_carriers,
// 13 called, 14 U, 15... V.
TEST(SummaryReader, RefusesValuesOutOfRange) {
    ScratchDir dir;
    const std::string good = summaryHeaderText(header()) + summaryRows(twoVariants(), "bmi", "LS-M");
    ASSERT_EQ(readingError(dir, good), "");
    struct Case {
        int line;
        std::size_t field;
        const char* value;
        const char* message;  // after "Error: line L of 'FILE': "
    };
    const std::vector<Case> cases = {
        {13, 10, "-0.1", "the frequency '-0.1' is not between 0 and 1."},
        {14, 10, "1.5", "the frequency '1.5' is not between 0 and 1."},
        {13, 11, "-1", "carriers '-1' is not a whole number of 0 or more."},
        {13, 11, "2.5", "carriers '2.5' is not a whole number of 0 or more."},
        {14, 12, "-3", "other_carriers '-3' is not a whole number of 0 or more."},
        {14, 13, "1e3", "called '1e3' is not a whole number of 0 or more."},
        {13, 5, "-5", "pos '-5' is not a whole number of 0 or more."},
        {13, 9, "2", "vt_flag '2' is not 0, 1 or NA."},
        {13, 14, "1e308", "U '1e308' is out of range: a score or covariance is at most 1e50 in size."},
        {13, 14, "nan", "'nan' is not a number."},
        {14, 15, "-2e51", "V '-2e51' is out of range: a score or covariance is at most 1e50 in size."},
        {14, 16, "1e308", "V '1e308' is out of range: a score or covariance is at most 1e50 in size."},
        {14, 16, "inf", "'inf' is not a number."},
        {14, 16, "-0.5", "the variance '-0.5' of variant rs2 is negative."},
        {7, 1, "-1", "#sequenced '-1' is not a whole number of 0 or more."},
        {11, 3, "-5", "the subject count '-5' is not a whole number of 0 or more."},
        {11, 4, "0.5", "the coefficient count '0.5' is not a whole number of 0 or more."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readingError(dir, withField(good, c.line, c.field, c.value)),
                  "Error: line " + std::to_string(c.line) + " of 'FILE': " + c.message)
            << c.line << " " << c.field << " " << c.value;
    }
    // The edges of the ranges are values.
    std::string edges = withField(good, 13, 10, "1");
    edges = withField(edges, 14, 10, "0");
    edges = withField(edges, 14, 12, "0");
    edges = withField(edges, 13, 14, "-1e50");
    edges = withField(edges, 14, 16, "0");
    EXPECT_EQ(readingError(dir, edges), "");
}

// A gene, trait and method has one block, a block each variant once (by
// its site where the file gives one: "chr1" is chromosome 1 and the alleles
// may be named either way round; by its ID otherwise), and every block's
// trait and method a #group line, of its own.
TEST(SummaryReader, RefusesBlocksAndVariantsTwice) {
    ScratchDir dir;
    const std::string head = summaryHeaderText(header());
    const std::string block = summaryRows(twoVariants(), "bmi", "LS-M");
    SummaryBlock other = twoVariants();
    other.gene = "GENE2";
    const std::string secondGene = summaryRows(other, "bmi", "LS-M");
    const std::string good = head + block + secondGene;
    ASSERT_EQ(readingError(dir, good), "");

    SummaryBlock sameSite = twoVariants();
    sameSite.variants[1] = sameSite.variants[0];
    sameSite.variants[1].id = "chr1:100:G:A";
    sameSite.variants[1].chrom = "chr1";
    std::swap(sameSite.variants[1].ref, sameSite.variants[1].alt);
    SummaryBlock sameId = twoVariants();
    sameId.variants[0] = sameId.variants[1];
    std::string groupTwice = head;
    groupTwice.insert(groupTwice.find("#gene"), "#group\tbmi\tLS-M\t118\t3\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {head + block + secondGene + block,
         "Error: line 17 of 'FILE': a second block of gene GENE1, trait bmi, method LS-M (the first begins on line 13)."},
        {head + summaryRows(sameSite, "bmi", "LS-M"),
         "Error: line 14 of 'FILE': variant chr1:100:G:A is the variant of line 13 again (gene GENE1, trait bmi, "
         "method LS-M)."},
        {head + summaryRows(sameId, "bmi", "LS-M"),
         "Error: line 14 of 'FILE': variant rs2 is the variant of line 13 again (gene GENE1, trait bmi, method LS-M)."},
        {head + block + summaryRows(other, "waist", "LS-M"),
         "Error: line 15 of 'FILE': trait waist, method LS-M has no #group line."},
        {groupTwice + block, "Error: line 12 of 'FILE': a second #group line of trait bmi, method LS-M."},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(readingError(dir, text), message);
}

// The blocks of a gene of two traits with a one-variant block of GENE.
std::string oneVariant(const std::string& gene, const std::string& trait) {
    SummaryBlock b = twoVariants();
    b.gene = gene;
    b.variants.resize(1);
    b.U = dvector(0, 0);
    b.U[0] = 0.5;
    b.V = dmatrix(0, 0, 0, 0);
    b.V[0][0] = 2.0;
    return summaryRows(b, trait, "LS-M");
}

SummaryHeader twoTraits() {
    SummaryHeader h = header();
    h.groups.push_back({"waist", "LS-M", 117, 3});
    return h;
}

// The file is read one gene at a time: a gene's blocks of every trait
// together, in file order, the genes in the file's order.
TEST(SummaryReader, ReadsGeneByGene) {
    ScratchDir dir;
    const std::string path =
        dir.write("s.txt", summaryHeaderText(twoTraits()) + oneVariant("GENE1", "waist") + oneVariant("GENE1", "bmi") +
                               oneVariant("GENE10", "bmi") + oneVariant("GENE2", "waist"));
    SummaryReader reader(path);
    ASSERT_EQ(reader.header().groups.size(), 2u);
    std::vector<std::string> read;
    SummaryGene gene;
    while (reader.next(gene)) {
        std::string text = gene.gene + ":";
        for (const SummaryRecord& r : gene.records) {
            EXPECT_EQ(r.block.gene, gene.gene);
            ASSERT_EQ(r.block.variants.size(), 1u);
            EXPECT_EQ(r.block.V[0][0], 2.0);
            text += " " + r.trait;
        }
        read.push_back(text);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"GENE1: waist bmi", "GENE10: bmi", "GENE2: waist"}));
    EXPECT_FALSE(reader.next(gene));
    // A header without rows: no gene.
    SummaryReader empty(dir.write("empty.txt", summaryHeaderText(twoTraits())));
    EXPECT_FALSE(empty.next(gene));
}

// The genes stand in byte order (digits before capitals before small
// letters, "GENE10" before "GENE9", a prefix first). A gene out of that
// order stops the reading at its first row, naming both genes; a block that
// stood in the file already is named as a second block, also in a bgzip
// file (read again for the first line), while a gene repeated with another
// trait is out of order. Each block here is one row, from line 14.
TEST(SummaryReader, RefusesGenesOutOfByteOrder) {
    ScratchDir dir;
    const std::string order = "; a summary file holds its genes in byte order, as -meta writes them.";
    struct Case {
        std::vector<std::pair<std::string, std::string>> blocks;  // gene, trait
        std::string message;  // empty: read
    };
    const std::vector<Case> cases = {
        {{{"GENE1", "bmi"}, {"GENE10", "bmi"}, {"GENE10", "waist"}, {"GENE9", "bmi"}, {"Gene", "bmi"}, {"g", "bmi"}},
         ""},
        {{{"GENE9", "bmi"}, {"GENE10", "bmi"}},
         "Error: line 15 of 'FILE': gene GENE10 comes after gene GENE9 (line 14)" + order},
        {{{"a", "bmi"}, {"a", "waist"}, {"Z", "bmi"}},
         "Error: line 16 of 'FILE': gene Z comes after gene a (line 14)" + order},
        {{{"GENE12", "bmi"}, {"GENE1", "bmi"}},
         "Error: line 15 of 'FILE': gene GENE1 comes after gene GENE12 (line 14)" + order},
        {{{"GENE1", "bmi"}, {"GENE2", "bmi"}, {"GENE1", "waist"}},
         "Error: line 16 of 'FILE': gene GENE1 comes after gene GENE2 (line 15)" + order},
        {{{"GENE1", "bmi"}, {"GENE1", "waist"}, {"GENE1", "bmi"}},
         "Error: line 16 of 'FILE': a second block of gene GENE1, trait bmi, method LS-M (the first begins on line "
         "14)."},
        {{{"GENE1", "bmi"}, {"GENE2", "waist"}, {"GENE3", "bmi"}, {"GENE2", "waist"}},
         "Error: line 17 of 'FILE': a second block of gene GENE2, trait waist, method LS-M (the first begins on line "
         "15)."},
    };
    for (const Case& c : cases) {
        std::string rows;
        for (const auto& [gene, trait] : c.blocks) rows += oneVariant(gene, trait);
        const std::string text = summaryHeaderText(twoTraits()) + rows;
        EXPECT_EQ(readingError(dir, text), c.message) << rows;
        // The same from a bgzip file.
        const std::string path = dir.file("bad.txt.gz");
        {
            SummaryFile file(path, twoTraits());
            file.append(rows);
            file.close();
        }
        std::string message;
        try {
            SummaryReader reader(path);
            SummaryGene gene;
            while (reader.next(gene)) {
            }
        } catch (const FatalError& e) {
            message = e.what();
            message.replace(message.find(path), path.size(), "FILE");
        }
        EXPECT_EQ(message, c.message) << "bgzip " << rows;
    }
}

// A file of format 1 (no other_carriers column) is read as before: the
// same values, the other allele's carriers unknown; so is "NA" there in
// format 2.
TEST(SummaryReader, ReadsFormatOne) {
    ScratchDir dir;
    std::string version1;
    for (const std::string& line : linesOf(summaryHeaderText(header()) + summaryRows(twoVariants(), "bmi", "LS-M"))) {
        std::vector<std::string> fields = fieldsOf(line);
        if (fields[0] == "#format") fields[1] = "1";
        if (fields[0] == "#gene" || fields[0] == "GENE1") fields.erase(fields.begin() + 12);
        version1 += joined(fields, '\t') + "\n";
    }
    ASSERT_EQ(version1.find("other_carriers"), std::string::npos);
    const std::string unknown = withField(summaryHeaderText(header()) + summaryRows(twoVariants(), "bmi", "LS-M"),
                                          13, 12, "NA");
    for (const std::string& text : {version1, unknown}) {
        const WholeFile s = readSummaryFile(dir.write("s.txt", text));
        ASSERT_EQ(s.records.size(), 1u);
        const SummaryBlock want = twoVariants();
        const SummaryBlock& got = s.records[0].block;
        ASSERT_EQ(got.variants.size(), 2u);
        EXPECT_FALSE(got.variants[0].otherCarriers.has_value());
        EXPECT_EQ(got.variants[1].otherCarriers.has_value(), text == unknown);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(got.variants[static_cast<std::size_t>(j)].carriers, want.variants[static_cast<std::size_t>(j)].carriers);
            EXPECT_EQ(got.variants[static_cast<std::size_t>(j)].called, want.variants[static_cast<std::size_t>(j)].called);
            EXPECT_EQ(got.U[j], want.U[j]);
            EXPECT_EQ(got.V[1][j], want.V[1][j]);
        }
    }
}

// Two files of the same text have the same content hash, compressed or not;
// a file differing in one value has another.
TEST(SummaryReader, ContentHashTellsEqualFiles) {
    ScratchDir dir;
    const std::string path = dir.file("s.txt.gz");
    {
        SummaryFile file(path, header());
        file.append(summaryRows(twoVariants(), "bmi", "LS-M"));
        file.close();
    }
    const std::string text = summaryHeaderText(header()) + summaryRows(twoVariants(), "bmi", "LS-M");
    const std::uint64_t hash = summaryContentHash(dir.write("plain.txt", text));
    EXPECT_EQ(summaryContentHash(path), hash);
    EXPECT_NE(summaryContentHash(dir.write("other.txt", withField(text, 13, 11, "8"))), hash);
}
