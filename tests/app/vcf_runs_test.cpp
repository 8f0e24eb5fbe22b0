// Whole runs on a simulated study written both as text and as VCF/BCF: the
// genotype source must not change a byte of the results, log and detail
// files, whatever the encoding, the sample order of the VCF or its extra
// samples; genes as regions equal the same genes as a mapping file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_files.h"
#include "support/vcf_files.h"

namespace fs = std::filesystem;

namespace {

struct RunOutcome {
    int status = -1;
    std::string out;
    std::map<std::string, std::string> files;  // results, log and detail files by name
};

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Writes a study into `dir` with the simulator.
void simulate(const ScratchDir& dir, const std::string& args) {
    ASSERT_EQ(shell("'" + std::string(TINDLE_TOOLS_DIR) + "/simulate' -out '" + dir.path().string() + "' " + args +
                    " > /dev/null"),
              0);
}

// Runs the program in `dir`; the output files are those named output* and log*.
RunOutcome run(const ScratchDir& dir, const std::string& args) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("output", 0) == 0 || name.rfind("log", 0) == 0) fs::remove(entry.path());
    }
    RunOutcome r;
    r.status = shell("cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " + args +
                     " > stdout.txt 2>&1");
    r.out = readWholeFile(dir.file("stdout.txt"));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("output", 0) == 0 || name.rfind("log", 0) == 0)
            r.files[name] = readWholeFile(entry.path().string());
    }
    return r;
}

void expectSameFiles(const RunOutcome& got, const RunOutcome& want) {
    EXPECT_EQ(got.status, 0) << got.out;
    ASSERT_EQ(want.status, 0) << want.out;
    std::vector<std::string> gotNames, wantNames;
    for (const auto& [name, text] : got.files) gotNames.push_back(name);
    for (const auto& [name, text] : want.files) wantNames.push_back(name);
    ASSERT_EQ(gotNames, wantNames);
    for (const auto& [name, text] : want.files) EXPECT_EQ(got.files.at(name), text) << name;
}

int rowsOf(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

const std::string kCountedLine = "#Variants counted on the other allele = ";

}  // namespace

// The VCF of the simulator holds the text file's genotypes with its samples
// shuffled among three samples without phenotypes, and a quarter of its
// variants with REF as the minor allele.
TEST(VcfRuns, TextAndVcfGiveIdenticalFilesInEveryEncoding) {
    const std::string study = "-seq 80 -nonseq 160 -genes 6 -minvar 2 -maxvar 9 -nsec 1 -mapcols 3 -wcols 2 -seed 11";
    ScratchDir dir;
    for (const char* format : {"vcf", "vcf.gz", "bcf"}) simulate(dir, study + " -vcf " + format + " -vcfextra 3");

    const std::vector<std::string> analyses = {
        "-nsec 1 -burden T1",                           // likelihood test under TDS, log file
        "-nsec 1 -burden SKAT -method LS",              // detail files
        "-nsec 1 -burden VT -MAF 0.2",                  // detail files
        "-nsec 1 -burden customized -wfile wfile.txt",  // weights found by the VCF's variant IDs
        "-nsec 1 -method LS",                           // every variant by itself
    };
    for (const std::string& analysis : analyses) {
        SCOPED_TRACE(analysis);
        const RunOutcome text = run(dir, analysis + " -id iid");
        ASSERT_EQ(text.status, 0) << text.out;
        EXPECT_GT(rowsOf(text.files.at("output.txt")), 3);
        EXPECT_EQ(text.out.find(kCountedLine), std::string::npos);
        for (const char* vcf : {"geno.vcf", "geno.vcf.gz", "geno.bcf"}) {
            SCOPED_TRACE(vcf);
            const RunOutcome r = run(dir, analysis + " -id iid -vcf " + vcf);
            expectSameFiles(r, text);
            // The count follows the variant count in the data summary.
            const std::size_t at = r.out.find(kCountedLine);
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_EQ(r.out.rfind("\n#SNP = ", at), r.out.rfind("\n", at - 2)) << r.out;
            EXPECT_GT(std::atoi(r.out.c_str() + at + kCountedLine.size()), 0);
        }
    }

    // DS holds the same counts as GT.
    const RunOutcome gt = run(dir, "-nsec 1 -burden T5 -id iid -vcf geno.bcf");
    expectSameFiles(run(dir, "-nsec 1 -burden T5 -id iid -vcf geno.bcf -dosage"), gt);
    expectSameFiles(run(dir, "-nsec 1 -burden T5 -id iid -vcf geno.vcf -dosage -threads 2"), gt);
}

namespace {

// One VCF record of the hand-made study: its calls by subject, in GT's
// text form; subjects not named carry `background`.
struct EdgeRecord {
    std::string chrom;
    int pos;
    std::string id, ref, alt;  // alt: comma-separated
    std::string background;
    std::map<int, std::string> calls;
};

// The copies of ALT allele `alt` in a call and its ploidy; missing when an
// allele is ".".
struct CallCount {
    int copies = 0, ploidy = 0;
    bool missing = false;
};
CallCount countCall(const std::string& call, int alt) {
    CallCount c;
    std::string allele;
    for (std::size_t k = 0; k <= call.size(); ++k) {
        if (k < call.size() && call[k] != '/' && call[k] != '|') {
            allele += call[k];
            continue;
        }
        ++c.ploidy;
        if (allele == ".") c.missing = true;
        else if (std::stoi(allele) == alt) ++c.copies;
        allele.clear();
    }
    return c;
}

}  // namespace

// A hand-made study whose VCF holds every kind of call the reading meets:
// phased and unphased calls around a 0/0 and 0|0 background, missing calls
// ("./.", "0/.", "."), a record with two ALT alleles in different genes, a
// common ALT allele (1/1 background) counted on the other allele, haploid
// calls beside diploid ones (counted on either allele), samples without a
// subject (one calling an allele the record lacks), genes whose records are
// not consecutive and a gene ending at the file's last record. Its text
// translation (the counted allele's copies, NA where missing) gives the same
// files in every encoding, and with -dosage from DS.
TEST(VcfRuns, EveryKindOfCallReadsAsItsTextTranslation) {
    ScratchDir dir;
    simulate(dir, "-seq 40 -nonseq 80 -genes 1 -minvar 2 -maxvar 2 -nsec 0 -vcf vcf -seed 9");
    std::vector<std::string> subjects;
    {
        std::istringstream pheno(readWholeFile(dir.file("pheno_seq.txt")));
        std::string line;
        std::getline(pheno, line);
        while (std::getline(pheno, line)) subjects.push_back(line.substr(0, line.find('\t')));
    }
    ASSERT_EQ(subjects.size(), 40u);
    auto every = [](int from, int step, const std::string& call) {
        std::map<int, std::string> m;
        for (int i = from; i < 40; i += step) m[i] = call;
        return m;
    };
    auto with = [](std::map<int, std::string> m, const std::map<int, std::string>& more) {
        for (const auto& [i, c] : more) m[i] = c;
        return m;
    };
    const std::vector<EdgeRecord> records = {
        {"1", 100, "rs1", "A", "C", "0/0",
         with(every(0, 5, "0|0"), {{3, "0/1"}, {7, "1|0"}, {11, "0|1"}, {15, "./."}, {19, "0/."}, {25, "1/1"}, {39, "0/1"}})},
        {"1", 150, "rs2", "G", "T", "0/0", {{0, "0/1"}, {5, "0/1"}, {8, "1|1"}, {30, "."}}},
        {"1", 200, ".", "A", "C,G", "0/0", {{1, "0/1"}, {2, "0/2"}, {6, "1/2"}, {9, "2|2"}, {12, "./1"}, {20, "0|2"}}},
        {"1", 300, "rs4", "C", "T", "1/1", {{4, "0/1"}, {9, "1|0"}, {13, "0/0"}, {20, "./."}, {33, "0|1"}}},
        {"X", 400, "rsX", "A", "G", "0/0", with(every(0, 2, "0"), {{2, "1"}, {3, "0/1"}, {10, "1"}, {21, "1/1"}})},
        {"X", 500, "rsX2", "T", "C", "1/1", with(every(1, 2, "1"), {{2, "0/1"}, {5, "0"}, {6, "0/0"}, {17, "0"}})},
        {"X", 700, "rs7", "A", "T", "0/0", {{14, "0/1"}, {16, "0|1"}, {18, "1/1"}, {39, "0/1"}}},
    };
    // The VCF's samples: the subjects last to first with two extra samples.
    std::string vcf = "##fileformat=VCFv4.2\n##contig=<ID=1>\n##contig=<ID=X>\n"
                      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                      "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"Dosage\">\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx1";
    for (int i = 39; i >= 0; --i) vcf += "\t" + subjects[static_cast<std::size_t>(i)] + (i == 20 ? "\tx2" : "");
    vcf += "\n";
    std::string text, mapping;
    std::map<std::string, std::string> geneOf = {{"rs1", "G1\tG3"}, {"1:200:A:C", "G1"}, {"rsX", "G1"},
                                                 {"rs2", "G2"},      {"1:200:A:G", "G2"}, {"rs4", "G2"},
                                                 {"rsX2", "G2"},     {"rs7", "G3"}};
    std::map<std::string, std::vector<std::string>> genes;
    for (const EdgeRecord& r : records) {
        const int alts = 1 + static_cast<int>(std::count(r.alt.begin(), r.alt.end(), ','));
        auto callOf = [&](int i) { return r.calls.count(i) ? r.calls.at(i) : r.background; };
        auto field = [&](const std::string& call) {
            std::string ds;
            for (int a = 1; a <= alts; ++a) {
                const CallCount c = countCall(call, a);
                ds += (a > 1 ? "," : "") + (c.missing ? std::string(".") : std::to_string(c.copies));
            }
            return call + ":" + ds;
        };
        vcf += r.chrom + "\t" + std::to_string(r.pos) + "\t" + r.id + "\t" + r.ref + "\t" + r.alt + "\t.\t.\t.\tGT:DS\t" +
               field(alts == 1 ? "0/5" : "0/1");
        for (int i = 39; i >= 0; --i) vcf += "\t" + field(callOf(i)) + (i == 20 ? "\t" + field("1/1") : "");
        vcf += "\n";
        for (int a = 1; a <= alts; ++a) {
            const std::string altAllele = r.alt.substr(2 * static_cast<std::size_t>(a - 1), 1);
            const std::string id = alts == 1 ? r.id : r.chrom + ":" + std::to_string(r.pos) + ":" + r.ref + ":" + altAllele;
            int copies = 0, alleles = 0;
            for (int i = 0; i < 40; ++i) {
                const CallCount c = countCall(callOf(i), a);
                if (!c.missing) copies += c.copies, alleles += c.ploidy;
            }
            const bool other = 2 * copies > alleles;
            text += id;
            for (int i = 0; i < 40; ++i) {
                const CallCount c = countCall(callOf(i), a);
                text += "\t" + (c.missing ? std::string("NA") : std::to_string(other ? c.ploidy - c.copies : c.copies));
            }
            text += "\n";
            std::istringstream names(geneOf.at(id));
            std::string gene;
            while (std::getline(names, gene, '\t')) genes[gene].push_back(id);
        }
    }
    for (const auto& [gene, ids] : genes)
        for (const std::string& id : ids) mapping += gene + "\t" + id + "\t0.005\n";
    dir.write("geno.txt", text);
    dir.write("mapping.txt", mapping);
    const std::vector<std::string> files = {writeVcf(dir, "edge.vcf", vcf, VcfEncoding::Plain),
                                            writeVcf(dir, "edge.vcf.gz", vcf, VcfEncoding::Bgzip),
                                            writeVcf(dir, "edge.bcf", vcf, VcfEncoding::Bcf)};

    const std::vector<std::string> analyses = {"-burden T1 -method LS", "-burden SKAT -method LS", "-method LS",
                                               "-burden T1 -estimates none", "-burden MB -method LS -threads 2"};
    for (const std::string& analysis : analyses) {
        SCOPED_TRACE(analysis);
        const RunOutcome want = run(dir, analysis + " -id iid");
        ASSERT_EQ(want.status, 0) << want.out;
        EXPECT_GE(rowsOf(want.files.at("output.txt")), 3);
        for (const std::string& vcfFile : files) {
            SCOPED_TRACE(vcfFile);
            expectSameFiles(run(dir, analysis + " -id iid -vcf " + vcfFile), want);
            if (analysis == analyses.front())
                expectSameFiles(run(dir, analysis + " -id iid -vcf " + vcfFile + " -dosage"), want);
        }
    }
}

// A regions file giving each gene the stretch from its first to its last
// variant selects the variants of a two-column mapping file; a region
// without a variant is a gene skipped.
TEST(VcfRuns, RegionsEqualTheSameGenesAsAMappingFile) {
    ScratchDir dir;
    simulate(dir, "-seq 60 -nonseq 120 -genes 5 -minvar 2 -maxvar 8 -nsec 1 -mapcols 2 -vcf vcf.gz -seed 4");
    // Mapping rows "GENE<k>\t<chrom>:<pos>", each gene's variants in order.
    std::map<std::string, std::tuple<std::string, long, long>> span;
    const std::string mapping = readWholeFile(dir.file("mapping.txt"));
    for (std::size_t start = 0; start < mapping.size();) {
        const std::size_t nl = mapping.find('\n', start);
        const std::string line = mapping.substr(start, nl - start);
        start = nl + 1;
        const std::size_t tab = line.find('\t'), colon = line.find(':');
        const std::string gene = line.substr(0, tab), chrom = line.substr(tab + 1, colon - tab - 1);
        const long pos = std::stol(line.substr(colon + 1));
        auto [it, fresh] = span.try_emplace(gene, chrom, pos, pos);
        if (!fresh) std::get<2>(it->second) = pos;
    }
    std::string regions = "GENE_EMPTY\t23\t1\t1000\n";
    for (const auto& [gene, where] : span)
        regions += gene + "\t" + std::get<0>(where) + "\t" + std::to_string(std::get<1>(where)) + "\t" +
                   std::to_string(std::get<2>(where)) + "\n";
    dir.write("regions.txt", regions);

    const RunOutcome mapped = run(dir, "-nsec 1 -burden T1 -id iid -vcf geno.vcf.gz -table mapped.tsv");
    const RunOutcome byRegion =
        run(dir, "-nsec 1 -burden T1 -id iid -vcf geno.vcf.gz -regions regions.txt -table regions.tsv");
    expectSameFiles(byRegion, mapped);

    // The results table places a gene at its region, or with a mapping file
    // at the span of its tested variants, which lies inside it.
    int rows = 0;
    for (const char* table : {"regions.tsv", "mapped.tsv"}) {
        const std::string text = readWholeFile(dir.file(table));
        for (std::size_t start = text.find('\n') + 1; start < text.size(); ++rows) {
            const std::size_t nl = text.find('\n', start);
            std::vector<std::string> f;
            for (std::size_t from = start;;) {
                const std::size_t tab = text.find('\t', from);
                if (tab == std::string::npos || tab > nl) {
                    f.push_back(text.substr(from, nl - from));
                    break;
                }
                f.push_back(text.substr(from, tab - from));
                from = tab + 1;
            }
            start = nl + 1;
            SCOPED_TRACE(std::string(table) + ": " + f[0]);
            ASSERT_TRUE(span.count(f[0]));
            const auto& [chrom, first, last] = span.at(f[0]);
            EXPECT_EQ(f[1], chrom);
            if (std::string(table) == "regions.tsv") {
                EXPECT_EQ(std::stol(f[2]), first);
                EXPECT_EQ(std::stol(f[3]), last);
            } else {
                EXPECT_GE(std::stol(f[2]), first);
                EXPECT_LE(std::stol(f[3]), last);
                EXPECT_LE(std::stol(f[2]), std::stol(f[3]));
            }
        }
    }
    EXPECT_GT(rows, 2);
    EXPECT_NE(byRegion.out.find("\nREGIONS FILE..........\nsuccessful\n"), std::string::npos) << byRegion.out;
    EXPECT_NE(byRegion.out.find("#GENE = 6\n"), std::string::npos);
    EXPECT_NE(byRegion.out.find("||---- GENE GENE_EMPTY ----||\n*********** Skip ***********\n"), std::string::npos);
    EXPECT_EQ(byRegion.out.find("MAPPING FILE"), std::string::npos);
}

// The new input errors through the whole program: the message, the stop
// text and exit status 1.
TEST(VcfRuns, InputErrorsStopTheRun) {
    ScratchDir dir;
    simulate(dir, "-seq 30 -nonseq 60 -genes 2 -nsec 1 -vcf vcf -seed 2");
    // A VCF in which the study's first subject goes by another name.
    const std::string pheno = readWholeFile(dir.file("pheno_seq.txt"));
    const std::size_t line2 = pheno.find('\n') + 1;
    const std::string id = pheno.substr(line2, pheno.find('\t', line2) - line2);
    std::string renamed = readWholeFile(dir.file("geno.vcf"));
    std::size_t at = renamed.find("\t" + id + "\t");
    if (at == std::string::npos) at = renamed.find("\t" + id + "\n");
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at + 1, id.size(), "renamed");
    dir.write("renamed.vcf", renamed);
    dir.write("regions.txt", "G\tchr1\t1\t100000000\n");
    ASSERT_EQ(shell("cd '" + dir.path().string() + "' && gzip -c geno.vcf > geno.vcf.gz"), 0);

    const std::string stop = "\nTindleharrow was stopped due to error(s) listed above.\n\n";
    struct Case {
        std::string args, message;
    } cases[] = {
        {"-nsec 1 -id iid -vcf renamed.vcf",
         "\nGENOTYPE FILE ..........\nfail\nError: 1 sequenced subject(s) of 'pheno_seq.txt' are not in 'renamed.vcf' "
         "(first: " + id + ").\n"},
        {"-nsec 1 -id iid -vcf geno.vcf -burden T1 -regions regions.txt",
         "\nREGIONS FILE..........\nfail\nError: none of the regions of 'regions.txt' holds a variant of 'geno.vcf'.\n"},
        {"-nsec 1 -id iid -vcf geno.vcf.gz",
         "fail\nError: 'geno.vcf.gz' is compressed with gzip, not bgzip; recompress it with bgzip.\n"},
        {"-nsec 1 -id iid -vcf /dev/stdin < /dev/null",
         "fail\nError: '/dev/stdin' is not a regular file; a VCF or BCF file is read again by position, so give the "
         "file itself.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunOutcome r = run(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.size() >= stop.size() && r.out.substr(r.out.size() - stop.size()) == stop) << r.out;
    }
}
