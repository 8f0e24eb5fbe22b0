// Genotype reading alone, as the program reads a study: the summary pass over
// the whole file, then every variant read again through the genotype source
// in file order (as consecutive variants of genes are read).
//
//   genotype_read PHENO_SEQ (-vcf FILE [-dosage] | -gfile FILE) [-target M]
//
// PHENO_SEQ's first column names the sequenced subjects (the VCF samples);
// a text genotype file is read by position, its lines in the phenotype
// file's order. Prints, for each pass, the variants and genotypes read, the
// processor seconds (one thread) and the genotypes decoded per second,
// beside the target of M million a second (200) when given -vcf.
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
    settings.seqPheno = argv[1];
    double target = 200;
    for (int k = 2; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-vcf" && k + 1 < argc) settings.vcfFile = argv[++k];
        else if (a == "-gfile" && k + 1 < argc) settings.scoreFile = argv[++k];
        else if (a == "-dosage") settings.dosage = true;
        else if (a == "-target" && k + 1 < argc) target = std::atof(argv[++k]);
        else return usage();
    }
    PhenoSeq pheno;
    pheno.subjectIDs = subjectIDs(settings.seqPheno);
    pheno.n1 = static_cast<int>(pheno.subjectIDs.size());
    if (settings.vcfFile) settings.idColumn = "iid";
    else pheno.subjectIDs.clear();
    try {
        const double t0 = cpuSeconds();
        const GenoSummary geno = readGenotypes(settings, pheno);
        const double t1 = cpuSeconds();
        auto source = openGenotypeSource(settings, pheno, geno);
        std::vector<double> genotypes(static_cast<std::size_t>(pheno.n1));
        double sum = 0;
        for (int j = 0; j < geno.N_SNP_ALL; ++j) {
            source->read(j, genotypes);
            sum += genotypes[static_cast<std::size_t>(j) % genotypes.size()];
        }
        const double t2 = cpuSeconds();
        const double decoded = static_cast<double>(geno.N_SNP_ALL) * pheno.n1;
        const char* what = settings.vcfFile ? settings.vcfFile->c_str() : settings.scoreFile.c_str();
        std::printf("  %s: %d variants x %d subjects (check %g)\n", what, geno.N_SNP_ALL, pheno.n1, sum);
        const struct {
            const char* name;
            double seconds;
        } passes[] = {{"summary pass (whole file)", t1 - t0}, {"reading every variant again", t2 - t1}};
        for (const auto& p : passes) {
            const double rate = decoded / p.seconds / 1e6;
            std::printf("  %-28s %7.2f s CPU  %8.1f million genotypes a second", p.name, p.seconds, rate);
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
