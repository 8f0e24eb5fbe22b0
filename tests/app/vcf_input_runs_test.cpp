// Whole runs on VCF files as real files hold them: a record given twice, the
// records of a split multi-allelic site sharing one ID, and the errors of
// records and headers the program cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_files.h"

namespace fs = std::filesystem;

namespace {

struct RunOutcome {
    int status = -1;
    std::string out;
    std::map<std::string, std::string> files;  // results, log, detail and summary files by name
};

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

void simulate(const ScratchDir& dir, const std::string& args) {
    ASSERT_EQ(shell("'" + std::string(TINDLE_TOOLS_DIR) + "/simulate' -out '" + dir.path().string() + "' " + args +
                    " > /dev/null"),
              0);
}

// Runs the program in `dir`; the output files are those named output*, log*
// and summary*.
RunOutcome run(const ScratchDir& dir, const std::string& args) {
    auto isOutput = [](const std::string& name) {
        return name.rfind("output", 0) == 0 || name.rfind("log", 0) == 0 || name.rfind("summary", 0) == 0;
    };
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (isOutput(entry.path().filename().string())) fs::remove(entry.path());
    RunOutcome r;
    r.status = shell("cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " + args +
                     " > stdout.txt 2>&1");
    r.out = readWholeFile(dir.file("stdout.txt"));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (isOutput(name)) r.files[name] = readWholeFile(entry.path().string());
    }
    return r;
}

void expectSameFiles(const RunOutcome& got, const RunOutcome& want) {
    EXPECT_EQ(got.status, 0) << got.out;
    ASSERT_EQ(want.status, 0) << want.out;
    ASSERT_EQ(got.files.size(), want.files.size());
    for (const auto& [name, text] : want.files) {
        ASSERT_TRUE(got.files.count(name)) << name;
        EXPECT_EQ(got.files.at(name), text) << name;
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> f;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return f;
        start = tab + 1;
    }
}

// The first data record of a VCF with a heterozygous call among its samples.
std::string polymorphicRecord(const std::string& vcf) {
    for (const std::string& line : linesOf(vcf))
        if (!line.empty() && line[0] != '#' && line.find("\t0/1") != std::string::npos) return line;
    return "";
}

}  // namespace

// A record given twice (two overlapping files concatenated) is one variant:
// a gene given as regions, or by a mapping file, gives the results of the
// file without the repeat, and the console says what was left out.
TEST(VcfInputRuns, RecordGivenTwiceIsUsedOnce) {
    ScratchDir dir;
    simulate(dir, "-seq 40 -nonseq 80 -genes 3 -minvar 3 -maxvar 6 -nsec 1 -mapcols 2 -vcf vcf -seed 4");
    // One region per mapping row "GENE<k>\t<chrom>:<pos>".
    std::string regions;
    for (const std::string& line : linesOf(readWholeFile(dir.file("mapping.txt")))) {
        const std::size_t tab = line.find('\t'), colon = line.find(':');
        const std::string pos = line.substr(colon + 1);
        regions += line.substr(0, tab) + "\t" + line.substr(tab + 1, colon - tab - 1) + "\t" + pos + "\t" + pos + "\n";
    }
    dir.write("regions.txt", regions);
    const std::string vcf = readWholeFile(dir.file("geno.vcf"));
    const std::string record = polymorphicRecord(vcf);
    ASSERT_NE(record, "");
    dir.write("twice.vcf", vcf + record + "\n");
    const std::vector<std::string> f = fieldsOf(record);
    const std::string place = f[0] + ":" + f[1] + ":" + f[3] + ":" + f[4];

    for (const std::string genes : {"-regions regions.txt", "-mfile mapping.txt"}) {
        SCOPED_TRACE(genes);
        const std::string args = "-nsec 1 -burden SKAT -method LS -id iid " + genes + " -meta summary.txt";
        const RunOutcome once = run(dir, args + " -vcf geno.vcf");
        const RunOutcome twice = run(dir, args + " -vcf twice.vcf");
        expectSameFiles(twice, once);
        EXPECT_NE(twice.out.find("Warning: 1 variant(s) of 'twice.vcf' repeat the CHROM, POS, REF and ALT of an "
                                 "earlier record (first: " + place + "); each is used once, from its first record.\n"),
                  std::string::npos)
            << twice.out;
        EXPECT_EQ(twice.out.find("name several variants"), std::string::npos) << twice.out;
    }
}

// The records of a split multi-allelic site share their ID: each is named
// CHROM:POS:REF:ALT in the single-variant rows and the summary file, and a
// mapping row naming the ID stands for both alleles, as rows naming them
// one by one do.
TEST(VcfInputRuns, SplitSiteVariantsAreNamedByTheirAlleles) {
    ScratchDir dir;
    simulate(dir, "-seq 40 -nonseq 80 -genes 3 -minvar 3 -maxvar 6 -nsec 1 -mapcols 2 -vcf vcf -seed 4");
    const std::string vcf = readWholeFile(dir.file("geno.vcf"));
    const std::string record = polymorphicRecord(vcf);
    ASSERT_NE(record, "");
    // The record's second allele: the same CHROM, POS, ID and REF.
    const std::vector<std::string> f = fieldsOf(record);
    const std::string id = f[2], ref = f[3], alt = f[4];
    std::string other;
    for (const char* base : {"A", "C", "G", "T"})
        if (other.empty() && ref != base && alt != base) other = base;
    std::string second = record;
    const std::size_t altAt = record.find("\t" + ref + "\t" + alt + "\t") + ref.size() + 2;
    second.replace(altAt, alt.size(), other);
    std::string split = vcf;
    split.insert(split.find(record) + record.size() + 1, second + "\n");
    dir.write("split.vcf", split);
    const std::string site = f[0] + ":" + f[1] + ":" + ref + ":";

    const RunOutcome scan = run(dir, "-nsec 1 -method LS -id iid -vcf split.vcf");
    ASSERT_EQ(scan.status, 0) << scan.out;
    const std::string& rows = scan.files.at("output.txt");
    EXPECT_NE(rows.find("\n" + site + alt + "\t"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\n" + site + other + "\t"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("\n" + id + "\t"), std::string::npos) << rows;
    EXPECT_NE(scan.out.find("Warning: 1 ID(s) of 'split.vcf' name several variants each (first: " + id +
                            "); those variants are named CHROM:POS:REF:ALT, and a mapping row naming such an ID "
                            "stands for all of them.\n"),
              std::string::npos)
        << scan.out;

    // The mapping row of the shared ID against one row per allele.
    std::string byAllele;
    for (const std::string& line : linesOf(readWholeFile(dir.file("mapping.txt")))) {
        const std::string gene = line.substr(0, line.find('\t'));
        if (line.substr(line.find('\t') + 1) != id) {
            byAllele += line + "\n";
            continue;
        }
        byAllele += gene + "\t" + site + alt + "\n" + gene + "\t" + site + other + "\n";
    }
    dir.write("by_allele.txt", byAllele);
    const std::string args = "-nsec 1 -burden SKAT -method LS -id iid -vcf split.vcf -meta summary.txt";
    const RunOutcome shared = run(dir, args);
    expectSameFiles(shared, run(dir, args + " -mfile by_allele.txt"));
    const std::string& summary = shared.files.at("summary.txt");
    EXPECT_NE(summary.find(site + other), std::string::npos) << summary;
    EXPECT_NE(summary.find(site + alt), std::string::npos) << summary;
}

// The errors of VCF records, headers and regions files through the whole
// program: the message, the stop text and exit status 1.
TEST(VcfInputRuns, RecordsAndHeadersTheProgramCannotUseStop) {
    ScratchDir dir;
    simulate(dir, "-seq 30 -nonseq 60 -genes 2 -nsec 1 -vcf vcf -seed 2");
    const std::string vcf = readWholeFile(dir.file("geno.vcf"));
    const std::string record = polymorphicRecord(vcf);
    ASSERT_NE(record, "");
    std::string badAllele = vcf;
    badAllele.replace(badAllele.find(record) + record.find("\t0/1") + 1, 3, "0/5");
    dir.write("allele.vcf", badAllele);
    // The header's first sample name given again to the last sample.
    const std::size_t header = vcf.find("#CHROM");
    const std::size_t headerEnd = vcf.find('\n', header);
    const std::size_t firstSample = vcf.find("FORMAT\t", header) + 7;
    const std::string first = vcf.substr(firstSample, vcf.find('\t', firstSample) - firstSample);
    std::string repeated = vcf;
    const std::size_t lastSample = repeated.rfind('\t', headerEnd) + 1;
    repeated.replace(lastSample, headerEnd - lastSample, first);
    dir.write("repeated.vcf", repeated);
    const std::vector<std::string> f = fieldsOf(record);
    const std::string& chrom = f[0];
    dir.write("header.txt", "gene\tchrom\tstart\tend\nG\t" + chrom + "\t1\t100000000\n");
    dir.write("bed.txt", chrom + "\t0\t100000000\tG\n");

    const std::string stop = "\nTindleharrow was stopped due to error(s) listed above.\n\n";
    const std::string columns = "is not a position; the columns must be gene, chromosome, start, end, with no header "
                                "line (not BED's chromosome, start, end, name).\n";
    struct Case {
        std::string args, message;
    } cases[] = {
        {"-vcf allele.vcf", "fail\nError: the record at " + chrom + ":" + f[1] + " of 'allele.vcf' calls allele 5 for sample '"},
        {"-vcf repeated.vcf", "fail\nError: the sample name '" + first + "' appears twice in the header of 'repeated.vcf'.\n"},
        {"-vcf geno.vcf -burden T1 -regions header.txt",
         "\nREGIONS FILE..........\nfail\nError: line 1, column 3 of 'header.txt': 'start' " + columns},
        {"-vcf geno.vcf -burden T1 -regions bed.txt", "fail\nError: line 1, column 4 of 'bed.txt': 'G' " + columns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunOutcome r = run(dir, "-nsec 1 -id iid " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.size() >= stop.size() && r.out.substr(r.out.size() - stop.size()) == stop) << r.out;
    }
}
