#include "input/vcf_summary.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "input/genotype_reader.h"
#include "input/genotype_source.h"
#include "input/genotype_summary.h"
#include "support/reader_helpers.h"
#include "support/temp_files.h"
#include "support/vcf_files.h"

namespace {

// Five sequenced subjects s1..s5; the VCF holds them in another order and
// one sample (x1) without a phenotype line, whose calls must not count.
const std::vector<std::string> kSubjects = {"s1", "s2", "s3", "s4", "s5"};

// tests/fixtures/vcf/study.vcf, samples s3 x1 s1 s5 s2 s4, records:
//   1:100 rs1   biallelic with an ID, one call missing, a phased call
//   1:200 .     ALT T and G: variants 1:200:C:T and 1:200:C:G; a half call "0/." is missing
//   1:300 rs3   ALT on 9 of the subjects' 10 alleles: counted on REF
//   X:400 rsX   haploid calls beside a diploid one; ALT on 4 of 5 alleles: counted on REF
//   1:500 rs5   ALT frequency exactly 0.5 among the subjects (x1 would tip it): ALT kept
//   1:600 rs6   no ALT allele: no variant
//   1:700 rs7   an ID on a site with two ALT alleles is not used
// and DS (Number=A) with the GT counts except s4's 0.9 at rs1.
// study_gt.txt is its hand-made translation into a text genotype file
// (subjects s1..s5, GT counts).
std::string fixture(const std::string& name) { return readWholeFile(std::string(TINDLE_FIXTURES) + "/vcf/" + name); }
const std::string kVcf = fixture("study.vcf");
const std::string kTextGT = fixture("study_gt.txt");

Settings vcfSettings(const std::string& vcf, bool dosage) {
    Settings s;
    s.vcfFile = vcf;
    s.dosage = dosage;
    s.idColumn = "iid";
    return s;
}

PhenoSeq subjects(const std::vector<std::string>& ids) {
    PhenoSeq ph;
    ph.n1 = static_cast<int>(ids.size());
    ph.subjectIDs = ids;
    return ph;
}

ReaderRun<GenoSummary> summarise(const Settings& s, const PhenoSeq& ph) {
    return captureReader<GenoSummary>([&] { return readVcfSummary(s, ph); });
}

// Every variant's genotypes read back through the genotype source, last to
// first (a seek for every record) and then first to last (reading on).
std::vector<std::vector<double>> readAll(const Settings& s, const PhenoSeq& ph, const GenoSummary& g) {
    auto source = openGenotypeSource(s, ph, g);
    const auto n = static_cast<std::size_t>(g.N_SNP_ALL);
    std::vector<std::vector<double>> backward(n, std::vector<double>(ph.subjectIDs.size()));
    std::vector<std::vector<double>> forward = backward;
    for (std::size_t j = n; j-- > 0;) source->read(static_cast<int>(j), backward[j]);
    for (std::size_t j = 0; j < n; ++j) source->read(static_cast<int>(j), forward[j]);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < forward[j].size(); ++i)
            EXPECT_TRUE(forward[j][i] == backward[j][i] || (std::isnan(forward[j][i]) && std::isnan(backward[j][i])))
                << "variant " << j << " subject " << i;
    return forward;
}

// The text translation's genotypes, line by line.
std::vector<std::vector<double>> textGenotypes(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        std::vector<double> g(kSubjects.size());
        std::string id;
        parseGenotypeLine(std::string_view(text).substr(start, nl - start), static_cast<int>(g.size()), id, g.data());
        out.push_back(g);
        start = nl + 1;
    }
    return out;
}

void expectSameGenotypes(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t j = 0; j < got.size(); ++j)
        for (std::size_t i = 0; i < got[j].size(); ++i) {
            if (std::isnan(want[j][i])) EXPECT_TRUE(std::isnan(got[j][i])) << "variant " << j << " subject " << i;
            else EXPECT_EQ(got[j][i], want[j][i]) << "variant " << j << " subject " << i;
        }
}

}  // namespace

// The VCF's variants, summaries and genotypes are those of its hand-made text
// translation, read as a text genotype file, in every encoding.
TEST(VcfSummary, EqualsTheTextTranslationInEveryEncoding) {
    ScratchDir dir;
    Settings text;
    text.scoreFileOption = dir.write("geno.txt", kTextGT);
    const PhenoSeq ph = subjects(kSubjects);
    auto t = captureReader<GenoSummary>([&] { return readGenotypeSummary(text, ph); });
    ASSERT_EQ(t.error, "");
    const std::vector<std::vector<double>> want = textGenotypes(kTextGT);

    for (VcfEncoding e : {VcfEncoding::Plain, VcfEncoding::Bgzip, VcfEncoding::Bcf}) {
        SCOPED_TRACE(vcfEncodingName(e));
        const Settings s = vcfSettings(writeVcf(dir, "geno.vcf", kVcf, e), false);
        auto r = summarise(s, ph);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.out, "\nGENOTYPE FILE ..........\nsuccessful\nNote: 1 sample(s) of '" + *s.vcfFile +
                             "' have no line in 'pheno_seq.txt'; they are left out.\n");
        const GenoSummary& g = r.result;
        EXPECT_EQ(g.N_SNP_ALL, 8);
        EXPECT_EQ(g.geno_snpID, t.result.geno_snpID);
        EXPECT_EQ(g.geno_AVC, t.result.geno_AVC);
        EXPECT_EQ(g.geno_MAC, t.result.geno_MAC);
        // The frequency divides by the called alleles: at X:400 the REF
        // allele is counted once among 5 (three haploid calls, one
        // diploid), where a text file, which knows no ploidy, takes 2 per call.
        std::vector<double> maf = t.result.geno_maf;
        EXPECT_EQ(maf[4], 1.0 / 8);
        maf[4] = 1.0 / 5;
        EXPECT_EQ(g.geno_maf, maf);
        EXPECT_EQ(g.geno_singular, t.result.geno_singular);
        EXPECT_EQ(g.chrom, (std::vector<std::string>{"1", "1", "1", "1", "X", "1", "1", "1"}));
        EXPECT_EQ(g.pos, (std::vector<std::int64_t>{100, 200, 200, 300, 400, 500, 700, 700}));
        EXPECT_EQ(g.altAllele, (std::vector<int>{1, 1, 2, 1, 1, 1, 1, 2}));
        EXPECT_EQ(g.otherAllele, (std::vector<char>{0, 0, 0, 1, 1, 0, 0, 0}));
        EXPECT_EQ(g.countedOnOther, 2);
        // The ALT alleles of one record share its position.
        EXPECT_EQ(g.lineOffset[1], g.lineOffset[2]);
        EXPECT_NE(g.lineOffset[0], g.lineOffset[1]);
        expectSameGenotypes(readAll(s, ph, g), want);
    }
}

// With -dosage the DS values (one per ALT allele) are the genotypes, counted
// on the other alleles by the same rule; DS is single precision.
TEST(VcfSummary, DosageReadsDsPerAltAllele) {
    ScratchDir dir;
    const PhenoSeq ph = subjects(kSubjects);
    const double ds09 = static_cast<double>(0.9f);
    const std::vector<std::vector<double>> want = {
        {0, 0, 1, ds09, NAN}, {1, 0, 1, NAN, 0}, {0, 0, 1, NAN, 2}, {0, 0, 0, 0, 1},
        {1, NAN, 0, 0, 0},    {1, 1, 2, 0, NAN}, {0, 1, 1, 0, 0},   {1, 1, 0, 0, 0}};
    for (VcfEncoding e : {VcfEncoding::Plain, VcfEncoding::Bcf}) {
        SCOPED_TRACE(vcfEncodingName(e));
        const Settings s = vcfSettings(writeVcf(dir, "geno.vcf", kVcf, e), true);
        auto r = summarise(s, ph);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.result.geno_MAC[0], 1 + ds09);
        EXPECT_EQ(r.result.otherAllele, (std::vector<char>{0, 0, 0, 1, 1, 0, 0, 0}));
        expectSameGenotypes(readAll(s, ph, r.result), want);
    }
}

// The subjects may be any subset of the samples in any order.
TEST(VcfSummary, SubjectsMatchedByIdInAnyOrder) {
    ScratchDir dir;
    const Settings s = vcfSettings(writeVcf(dir, "geno.vcf", kVcf, VcfEncoding::Plain), false);
    const PhenoSeq ph = subjects({"s4", "s1"});
    auto r = summarise(s, ph);
    ASSERT_EQ(r.error, "");
    // rs1: s4 1, s1 0.
    auto source = openGenotypeSource(s, ph, r.result);
    std::vector<double> g(2);
    source->read(0, g);
    EXPECT_EQ(g, (std::vector<double>{1, 0}));
    // rs3 among s4 and s1 alone: ALT on all 4 alleles, counted on REF.
    EXPECT_EQ(r.result.otherAllele[3], 1);
    source->read(3, g);
    EXPECT_EQ(g, (std::vector<double>{0, 0}));
}

TEST(VcfSummary, BadFilesStopWithTheirMessage) {
    ScratchDir dir;
    const std::string vcf = dir.file("geno.vcf");
    const std::string header1 =
        "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"Dosage\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1\ts2\n";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> subjects;
        bool dosage;
        std::string message;
    } cases[] = {
        {"subjects missing", kVcf, {"s1", "a", "s2", "b", "c", "d"}, false,
         "fail\nError: 4 sequenced subject(s) of 'pheno_seq.txt' are not in '" + vcf + "' (first: a, b, c)."},
        {"one subject missing", kVcf, {"S1"}, false,
         "fail\nError: 1 sequenced subject(s) of 'pheno_seq.txt' are not in '" + vcf + "' (first: S1)."},
        {"no GT", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tDS\t0\t1\n", {"s1", "s2"}, false,
         "fail\nError: the record at 1:10 of '" + vcf + "' has no GT field."},
        {"no DS with -dosage", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\n", {"s1", "s2"}, true,
         "fail\nError: the record at 1:10 of '" + vcf + "' has no DS field of numbers, which -dosage reads."},
        {"one DS for two ALT alleles", header1 + "1\t10\tr1\tA\tC,G\t.\t.\t.\tGT:DS\t0/1:1\t0/2:1\n", {"s1", "s2"},
         true,
         "fail\nError: the record at 1:10 of '" + vcf +
             "' has 1 DS value(s) per sample for 2 ALT allele(s); -dosage needs one per ALT allele."},
        {"DS not a number", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT:DS\t0/0:0\t0/1:inf\n", {"s1", "s2"}, true,
         "fail\nError: the record at 1:10 of '" + vcf + "' has a DS value that is not a number."},
        {"no variant", header1 + "1\t10\tr1\tA\t.\t.\t.\t.\tGT\t0/0\t0/0\n", {"s1"}, false,
         "fail\nError: '" + vcf + "' holds no variant (no record with an ALT allele)."},
        {"header only", header1, {"s1"}, false,
         "fail\nError: '" + vcf + "' holds no variant (no record with an ALT allele)."},
        {"a text genotype file", "rs1\t0\t1\n", {"s1"}, false,
         "fail\nError: '" + vcf + "' is not a VCF or BCF file, or its header cannot be read."},
        {"no #CHROM line", "##fileformat=VCFv4.2\n1\t10\tr1\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\n", {"s1"}, false,
         "fail\nError: '" + vcf + "' is not a VCF or BCF file, or its header cannot be read."},
        {"record cut short", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\n1\t20\tr2\tA\n", {"s1"}, false,
         "fail\nError: record 2 of '" + vcf + "' cannot be read; the file is damaged or not valid VCF/BCF."},
        {"position not a number", header1 + "1\tten\tr1\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\n", {"s1"}, false,
         "fail\nError: record 1 of '" + vcf + "' cannot be read; the file is damaged or not valid VCF/BCF."},
        {"allele index beyond the ALT alleles", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT\t0/1\t0/5\n", {"s1", "s2"},
         false, "fail\nError: the record at 1:10 of '" + vcf + "' calls allele 5 for sample 's2', but has 1 ALT allele(s)."},
        {"allele index beyond the ALT alleles, haploid", header1 + "1\t10\tr1\tA\tC,G\t.\t.\t.\tGT\t3\t0/1\n",
         {"s2", "s1"}, false,
         "fail\nError: the record at 1:10 of '" + vcf + "' calls allele 3 for sample 's1', but has 2 ALT allele(s)."},
        {"DS above 2", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT:DS\t0/0:0\t0/1:2.5\n", {"s1", "s2"}, true,
         "fail\nError: the record at 1:10 of '" + vcf + "' has the DS value 2.5 for sample 's2', outside [0, 2]."},
        {"DS below 0", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT:DS\t0/0:-0.5\t0/1:1\n", {"s1", "s2"}, true,
         "fail\nError: the record at 1:10 of '" + vcf + "' has the DS value -0.5 for sample 's1', outside [0, 2]."},
        {"DS just below 0", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT:DS\t0/0:0\t0/1:-0.05\n", {"s1", "s2"}, true,
         "fail\nError: the record at 1:10 of '" + vcf + "' has the DS value -0.05 for sample 's2', outside [0, 2]."},
        {"DS of a missing code", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT:DS\t0/0:-999\t0/1:1\n", {"s1", "s2"}, true,
         "fail\nError: the record at 1:10 of '" + vcf + "' has the DS value -999 for sample 's1', outside [0, 2]."},
        {"DS above 1 on a haploid call", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT:DS\t0:0\t1:1.5\n", {"s1", "s2"},
         true, "fail\nError: the record at 1:10 of '" + vcf + "' has the DS value 1.5 for sample 's2', outside [0, 1]."},
        {"DS of 1e30", header1 + "1\t10\tr1\tA\tC\t.\t.\t.\tGT:DS\t0/0:0\t0/1:1e30\n", {"s1", "s2"}, true,
         "fail\nError: the record at 1:10 of '" + vcf + "' has the DS value 1e+30 for sample 's2', outside [0, 2]."},
        {"a sample name twice", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1\ts2\ts1\n",
         {"s1"}, false, "fail\nError: the sample name 's1' appears twice in the header of '" + vcf + "'."},
        {"only alleles that are no variants", header1 + "1\t10\tr1\tA\t<DEL>,*\t.\t.\t.\tGT\t0/1\t0/2\n"
                                              "1\t20\tr2\tA\tA\t.\t.\t.\tGT\t0/1\t0/0\n", {"s1"}, false,
         "fail\nError: '" + vcf + "' holds no variant: its 3 ALT allele(s) are all *, symbolic alleles or REF again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("geno.vcf", c.content);
        auto r = summarise(vcfSettings(vcf, c.dosage), subjects(c.subjects));
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(r.out, "\nGENOTYPE FILE ..........\n");
    }
}

TEST(VcfSummary, FilesThatCannotBeReadByPositionStop) {
    ScratchDir dir;
    const PhenoSeq ph = subjects(kSubjects);
    const std::string vcfText = kVcf;

    const std::string absent = dir.file("absent.vcf");
    EXPECT_EQ(summarise(vcfSettings(absent, false), ph).error,
              "fail\nError: Cannot open genotype file '" + absent + "'.\n");
    EXPECT_EQ(summarise(vcfSettings(dir.path().string(), false), ph).error,
              "fail\nError: '" + dir.path().string() +
                  "' is not a regular file; a VCF or BCF file is read again by position, so give the file itself.");

    // Plain gzip allows no random access.
    const std::string plain = dir.write("plain.vcf", vcfText);
    const std::string gz = dir.file("plain.vcf.gz");
    ASSERT_EQ(std::system(("gzip -c '" + plain + "' > '" + gz + "'").c_str()), 0);
    EXPECT_EQ(summarise(vcfSettings(gz, false), ph).error,
              "fail\nError: '" + gz + "' is compressed with gzip, not bgzip; recompress it with bgzip.");

    // A bgzip file and a BCF file without their end-of-file block.
    for (VcfEncoding e : {VcfEncoding::Bgzip, VcfEncoding::Bcf}) {
        SCOPED_TRACE(vcfEncodingName(e));
        const std::string whole = writeVcf(dir, "whole", vcfText, e);
        const std::string bytes = readWholeFile(whole);
        const std::string cut = dir.write("cut", bytes.substr(0, bytes.size() - 28));
        EXPECT_EQ(summarise(vcfSettings(cut, false), ph).error,
                  "fail\nError: '" + cut + "' is cut short: its bgzip end-of-file block is missing.");
    }
}

// A record that changed after the summary pass stops the run.
TEST(VcfSummary, FileChangedDuringTheRunStops) {
    ScratchDir dir;
    const PhenoSeq ph = subjects(kSubjects);
    const Settings s = vcfSettings(writeVcf(dir, "geno.vcf", kVcf, VcfEncoding::Plain), false);
    auto r = summarise(s, ph);
    ASSERT_EQ(r.error, "");
    std::string changed = kVcf;
    changed.replace(changed.find("1\t300\t"), 6, "1\t301\t");
    dir.write("geno.vcf", changed);
    auto source = openGenotypeSource(s, ph, r.result);
    std::vector<double> g(kSubjects.size());
    source->read(0, g);
    try {
        source->read(3, g);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error: cannot read '" + *s.vcfFile + "' again; the file was changed or damaged during the run.");
    }
}

namespace {

// A VCF as files are: a split multi-allelic site sharing its ID, a record
// repeated (under another ID), and ALT alleles that are no variants.
const std::string kRealVcf =
    "##fileformat=VCFv4.2\n##contig=<ID=1>\n##ALT=<ID=DEL,Description=\"Deletion\">\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1\tx9\ts2\ts3\n"
    "1\t100\trs1\tA\tG\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\n"
    "1\t100\trs1\tA\tT\t.\t.\t.\tGT\t0/0\t0/0\t0/1\t0/0\n"
    "1\t200\trs2\tC\t<DEL>\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\n"
    "1\t300\trs3\tG\tA,*\t.\t.\t.\tGT\t0/1\t0/0\t0/2\t0/0\n"
    "1\t400\trs4\tT\tT\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\n"
    "1\t500\trs5\tC\t<*>\t.\t.\t.\tGT\t0/0\t0/0\t0/0\t0/0\n"
    "1\t100\trs1b\tA\tG\t.\t.\t.\tGT\t1/1\t0/0\t1/1\t0/0\n"
    "1\t600\trs6\tA\tC\t.\t.\t.\tGT\t0/0\t0/0\t0/0\t1/1\n"
    "1\t700\trs7\tG\tC\t.\t.\t.\tGT\t0/0\t0/0\t1/1\t0/1\n"
    "1\t700\trs7\tG\tA\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\n"
    "1\t800\trs7\tG\tT\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\n";

}  // namespace

// ALT alleles that are no variants are left out with a count; a record that
// repeats an earlier one is used once (the first); variants sharing an ID are
// named CHROM:POS:REF:ALT and the ID kept with them; samples without a
// subject are counted. The genotypes read back are the kept records'.
TEST(VcfSummary, RecordsAsRealFilesHoldThem) {
    ScratchDir dir;
    const PhenoSeq ph = subjects({"s1", "s2", "s3"});
    for (VcfEncoding e : {VcfEncoding::Plain, VcfEncoding::Bcf}) {
        SCOPED_TRACE(vcfEncodingName(e));
        const Settings s = vcfSettings(writeVcf(dir, "geno.vcf", kRealVcf, e), false);
        auto r = summarise(s, ph);
        ASSERT_EQ(r.error, "");
        const std::string& f = *s.vcfFile;
        EXPECT_EQ(r.out, "\nGENOTYPE FILE ..........\nsuccessful\n"
                         "Note: 1 sample(s) of '" + f + "' have no line in 'pheno_seq.txt'; they are left out.\n"
                         "Note: 4 ALT allele(s) of '" + f + "' are not variants (*, a symbolic allele such as <DEL>, "
                         "or REF again); they are left out.\n"
                         "Warning: 1 variant(s) of '" + f + "' repeat the CHROM, POS, REF and ALT of an earlier record "
                         "(first: 1:100:A:G); each is used once, from its first record.\n"
                         "Warning: 2 ID(s) of '" + f + "' name several variants each (first: rs1, rs7); those variants "
                         "are named CHROM:POS:REF:ALT, and a mapping row naming such an ID stands for all of them.\n");
        const GenoSummary& g = r.result;
        EXPECT_EQ(g.N_SNP_ALL, 7);
        EXPECT_EQ(g.geno_snpID, (std::vector<std::string>{"1:100:A:G", "1:100:A:T", "1:300:G:A", "rs6", "1:700:G:C",
                                                          "1:700:G:A", "1:800:G:T"}));
        EXPECT_EQ(g.pos, (std::vector<std::int64_t>{100, 100, 300, 600, 700, 700, 800}));
        EXPECT_EQ(g.geno_MAC, (std::vector<double>{1, 1, 1, 2, 3, 1, 1}));
        // 1:700:G:C is carried by 3 of the 6 alleles: kept on ALT.
        EXPECT_EQ(g.otherAllele, (std::vector<char>{0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(g.countedOnOther, 0);
        ASSERT_EQ(g.sharedIDs.size(), 2u);
        EXPECT_EQ(g.sharedIDs[0].id, "rs1");
        EXPECT_EQ(g.sharedIDs[0].variants, (std::vector<int>{0, 1}));
        EXPECT_EQ(g.sharedIDs[1].id, "rs7");
        EXPECT_EQ(g.sharedIDs[1].variants, (std::vector<int>{4, 5, 6}));
        expectSameGenotypes(readAll(s, ph, g), {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 2}, {0, 2, 1}, {1, 0, 0},
                                                {1, 0, 0}});
    }
}

// htslib refuses a header that repeats a sample name; the message names it,
// in a BCF file too (written here byte by byte, as htslib writes none).
TEST(VcfSummary, RepeatedSampleNameIsNamed) {
    ScratchDir dir;
    const std::string text = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                             "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB\tC\tB\tA\n";
    const std::string bcf = dir.file("dup.bcf");
    BGZF* out = bgzf_open(bcf.c_str(), "w");
    ASSERT_NE(out, nullptr);
    const uint32_t length = static_cast<uint32_t>(text.size() + 1);
    const unsigned char lengthBytes[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                          static_cast<unsigned char>(length >> 16),
                                          static_cast<unsigned char>(length >> 24)};
    ASSERT_EQ(bgzf_write(out, "BCF\2\2", 5), 5);
    ASSERT_EQ(bgzf_write(out, lengthBytes, 4), 4);
    ASSERT_EQ(bgzf_write(out, text.c_str(), length), static_cast<ssize_t>(length));
    ASSERT_EQ(bgzf_close(out), 0);
    const std::string vcf = dir.write("dup.vcf", text);
    for (const std::string& path : {vcf, bcf}) {
        auto r = summarise(vcfSettings(path, false), subjects({"A"}));
        EXPECT_EQ(r.error, "fail\nError: the sample name 'B' appears twice in the header of '" + path + "'.");
    }
}

// Without -dosage the summary pass keeps the genotypes of a variant when at
// most 1 in 16 of the samples differ from its common call; the genes read
// them without the file, the others from it, alike.
TEST(VcfSummary, RarerVariantsAreKeptInMemory) {
    constexpr int kSubjects = 48;  // up to 3 samples may differ
    std::vector<std::string> ids;
    std::string vcf = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                      "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"Dosage\">\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int i = 0; i < kSubjects; ++i) {
        ids.push_back("s" + std::to_string(i));
        vcf += "\ts" + std::to_string(kSubjects - 1 - i);  // the file holds them last to first
    }
    vcf += "\n";
    // Each record: its ALT alleles and the calls of some subjects (the
    // others 0/0, or 1/1 where the common call is "1/1").
    struct Rec {
        std::string alt, common;
        std::map<int, std::string> calls;
        std::vector<bool> kept;  // per ALT allele
    } recs[] = {
        {"C", "0/0", {}, {true}},
        {"C", "0/0", {{3, "0/1"}, {7, "1|1"}, {40, "./."}}, {true}},
        {"C", "0/0", {{3, "0/1"}, {7, "1|1"}, {40, "./."}, {41, "0|1"}}, {false}},
        {"C,G", "0/0", {{0, "1/2"}, {47, "0/2"}}, {true, true}},
        {"C", "1/1", {{5, "0/1"}, {6, "0/0"}}, {true}},
        {"C", "0/0", {{1, "0/1"}, {2, "0/1"}, {4, "0/1"}, {8, "0/1"}, {9, "0/1"}}, {false}},
    };
    std::vector<std::vector<double>> want;
    int pos = 100;
    for (const Rec& r : recs) {
        vcf += "1\t" + std::to_string(pos += 10) + "\t.\tA\t" + r.alt + "\t.\t.\t.\tGT:DS";
        const int alts = r.alt.size() > 1 ? 2 : 1;
        for (int i = kSubjects - 1; i >= 0; --i) {
            const std::string call = r.calls.count(i) ? r.calls.at(i) : r.common;
            std::string ds;
            for (int a = 1; a <= alts; ++a)
                ds += (a > 1 ? "," : "") +
                      (call[0] == '.' ? std::string(".") : std::to_string((call[0] - '0' == a) + (call[2] - '0' == a)));
            vcf += "\t" + call + ":" + ds;
        }
        vcf += "\n";
        for (int a = 1; a <= alts; ++a) {
            std::vector<double> g;
            for (int i = 0; i < kSubjects; ++i) {
                const std::string call = r.calls.count(i) ? r.calls.at(i) : r.common;
                g.push_back(call[0] == '.' ? NAN : (call[0] - '0' == a) + (call[2] - '0' == a));
            }
            // A common ALT allele is counted on REF.
            if (r.common == "1/1")
                for (double& x : g) x = 2 - x;
            want.push_back(g);
        }
    }
    ScratchDir dir;
    const PhenoSeq ph = subjects(ids);
    for (VcfEncoding e : {VcfEncoding::Plain, VcfEncoding::Bcf}) {
        SCOPED_TRACE(vcfEncodingName(e));
        const Settings s = vcfSettings(writeVcf(dir, "kept.vcf", vcf, e), false);
        auto r = summarise(s, ph);
        ASSERT_EQ(r.error, "");
        const GenoSummary& g = r.result;
        ASSERT_EQ(g.N_SNP_ALL, 7);
        std::vector<bool> kept;
        for (const KeptGenotypes::Variant& v : g.kept.variants) kept.push_back(v.kept);
        EXPECT_EQ(kept, (std::vector<bool>{true, true, false, true, true, true, false}));
        EXPECT_EQ(g.otherAllele[5], 1);
        expectSameGenotypes(readAll(s, ph, g), want);
        // The same from the file alone.
        GenoSummary fromFile = g;
        fromFile.kept = KeptGenotypes{};
        expectSameGenotypes(readAll(s, ph, fromFile), want);
        // A kept variant needs no file.
        std::filesystem::remove(*s.vcfFile);
        auto source = openGenotypeSource(s, ph, g);
        std::vector<double> got(kSubjects);
        source->read(1, got);
        expectSameGenotypes({got}, {want[1]});
        EXPECT_THROW(source->read(2, got), FatalError);

        // With -dosage nothing is kept.
        const Settings ds = vcfSettings(writeVcf(dir, "kept.vcf", vcf, e), true);
        auto d = summarise(ds, ph);
        ASSERT_EQ(d.error, "");
        EXPECT_TRUE(d.result.kept.variants.empty());
        expectSameGenotypes(readAll(ds, ph, d.result), want);
    }
}
