// Genotype reading alone, as the program reads a study: the summary pass over
// the whole file, then every variant read again through the genotype source
// in file order (as consecutive variants of genes are read), then again
// without the genotypes the summary pass kept (every variant from the file).
//
//   genotype_read PHENO_SEQ (-vcf FILE [-dosage] | -gfile FILE) [-target M]
//
// PHENO_SEQ's first column names the sequenced subjects (the VCF samples);
// a text genotype file is read by position, its lines in the phenotype
// file's order. Prints the variants, subjects and variants kept in memory,
// and for each pass the processor seconds (one thread) and the genotypes
// read per second, beside the goal of M million a second (200) with -vcf.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "input/genotype_source.h"

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::vector<std::string> subjectIDs(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> ids;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line))
        if (!line.empty()) ids.push_back(line.substr(0, line.find('\t')));
    return ids;
}

int usage() {
    std::fprintf(stderr, "usage: genotype_read PHENO_SEQ (-vcf FILE [-dosage] | -gfile FILE) [-target MILLIONS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    Settings settings;
    settings.seqPhenoOption = argv[1];
    double target = 200;
    for (int k = 2; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-vcf" && k + 1 < argc) settings.vcfFile = argv[++k];
        else if (a == "-gfile" && k + 1 < argc) settings.scoreFileOption = argv[++k];
        else if (a == "-dosage") settings.dosage = true;
        else if (a == "-target" && k + 1 < argc) target = std::atof(argv[++k]);
        else return usage();
    }
    PhenoSeq pheno;
    pheno.subjectIDs = subjectIDs(settings.seqPheno());
    pheno.n1 = static_cast<int>(pheno.subjectIDs.size());
    if (settings.vcfFile) settings.idColumn = "iid";
    else pheno.subjectIDs.clear();
    try {
        const double t0 = cpuSeconds();
        GenoSummary geno = readGenotypes(settings, pheno);
        const double t1 = cpuSeconds();
        std::vector<double> genotypes(static_cast<std::size_t>(pheno.n1));
        double sum = 0;
        auto readAll = [&]() {
            auto source = openGenotypeSource(settings, pheno, geno);
            for (int j = 0; j < geno.N_SNP_ALL; ++j) {
                source->read(j, genotypes);
                sum += genotypes[static_cast<std::size_t>(j) % genotypes.size()];
            }
        };
        readAll();
        const double t2 = cpuSeconds();
        int kept = 0;
        for (const KeptGenotypes::Variant& v : geno.kept.variants) kept += v.kept;
        const double keptMb = static_cast<double>(geno.kept.bytes()) / 1e6;
        // Again from the file alone.
        geno.kept = KeptGenotypes{};
        readAll();
        const double t3 = cpuSeconds();
        const double decoded = static_cast<double>(geno.N_SNP_ALL) * pheno.n1;
        const char* what = settings.vcfFile ? settings.vcfFile->c_str() : settings.scoreFile().c_str();
        std::printf("  %s: %d variants x %d subjects; %d variants kept in memory (%.1f MB) (check %g)\n", what,
                    geno.N_SNP_ALL, pheno.n1, kept, keptMb, sum);
        const struct {
            const char* name;
            double seconds;
        } passes[] = {{"summary pass (whole file)", t1 - t0},
                      {"every variant again", t2 - t1},
                      {"again, from the file alone", t3 - t2}};
        for (const auto& p : passes) {
            const double rate = decoded / p.seconds / 1e6;
            std::printf("  %-27s %6.2f s CPU  %7.1f million genotypes a second", p.name, p.seconds, rate);
            if (settings.vcfFile)
                std::printf(" (goal at least %g per thread) -> %s", target, rate >= target ? "met" : "NOT met");
            std::printf("\n");
        }
    } catch (const FatalError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
