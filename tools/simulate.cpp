// Study simulator: writes the input files of a synthetic sequencing study.
//
//   simulate -out DIR [-design TDS|CC|random] [-seq N] [-nonseq N] [-genes N]
//            [-minvar N] [-maxvar N] [-nsec N] [-effect X] [-causal N]
//            [-secgenetic X] [-seclink trait|noise] [-causalmaf X]
//            [-mapcols 2|3|4] [-wcols N] [-missing X] [-seed N]
//            [-vcf vcf|vcf.gz|bcf] [-vcfextra N]
//
// A cohort carries one continuous covariate (age) and one binary covariate
// (sex), a few values of each missing. The primary trait is covariates plus
// the effects of the causal variants plus standard normal noise; secondary
// traits follow the standardised primary trait (or, with -seclink noise, the
// primary trait's noise only) with a correlation of 0.3 to 0.6, half the
// genetic effect (-secgenetic) and noise, a few values missing. Variants are
// rare (70 %), low-frequency (25 %) or common (5 %), genotypes drawn in
// Hardy-Weinberg proportions with a small per-variant missing rate.
//
// Designs: TDS sequences the subjects with the most extreme primary values
// (half from each tail) and writes the others as non-sequenced subjects; CC
// sequences random cases (the top fifth of the cohort by primary value, or
// as many as needed) and random controls and writes 0/1; random sequences
// the whole cohort of -seq subjects and writes no primary column.
//
// Files (tab-separated): pheno_seq.txt, pheno_nonseq.txt (TDS only), cov.txt,
// geno.txt, mapping.txt, wfile.txt, and causal.txt (gene, variant, effect of
// every causal variant: the truth, not read by the program). Each file is
// written under its unfinished name (NAME.part) and renamed onto its name
// when complete (base/unfinished_file.h).
//
// With -vcf the genotypes are also written as geno.vcf, geno.vcf.gz (bgzip)
// or geno.bcf, and pheno_seq.txt gains a first column "iid" of subject IDs
// (run the program with -id iid). The VCF holds the same genotypes as
// geno.txt, so that both give the same results: its samples come in a
// shuffled order, mixed with -vcfextra samples that have no phenotype line;
// every variant is a record with its ID, GT and DS (Number=A); for about a
// quarter of the variants REF is the minor allele, so that the program counts
// them on the other allele. (The text genotypes count the simulated minor
// allele; a variant whose minor allele is carried by more than half of the
// sequenced subjects' called alleles, which the frequencies drawn make all
// but impossible, would be counted on the other allele from the VCF.)
//
// Everything derives from the seed through splitmix64/xoshiro256**, so a
// seed gives the same files on every platform. Each gene draws its genotypes
// from its own stream; a causal gene draws them for the whole cohort (they
// shape the primary trait, and so the sampling), any other gene only for the
// sequenced subjects, which keeps benchmark-sized studies fast.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "base/unfinished_file.h"

namespace {

// ---------------------------------------------------------------- random numbers

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// xoshiro256** (Blackman and Vigna 2018), seeded from one stream id through
// splitmix64 so that independent streams never share a state.
class Rng {
public:
    Rng(std::uint64_t seed, std::uint64_t stream) {
        std::uint64_t sm = seed ^ (stream * 0xD1B54A32D192ED03ULL + 0x8CB92BA72F3D8DD7ULL);
        for (auto& word : s_) word = splitmix64(sm);
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    // Uniform on [0, 1) with 53 random bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform integer on [lo, hi].
    long integer(long lo, long hi) {
        const auto range = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<long>(next() % range);
    }
    // Standard normal by the Box-Muller transform (one value per call).
    double normal() {
        double u1 = uniform();
        while (u1 <= 0.0) u1 = uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

// Stream ids: fixed ones for the study-wide draws, then one per gene.
enum : std::uint64_t {
    kStreamLayout = 1,
    kStreamCohort = 2,
    kStreamSampling = 3,
    kStreamMapping = 4,
    kStreamWeights = 5,
    kStreamVcf = 6,
    kStreamVcfAlleles = 7,  // with -layoutseed: plus the variant's position
    kStreamGeneBase = 1000
};

// ---------------------------------------------------------------- options

enum class Design { TDS, CC, Random };

struct Options {
    std::string out;
    Design design = Design::TDS;
    long seq = 200;
    long nonseq = -1;  // default: 4 x seq
    long genes = 30;
    long minvar = 3;
    long maxvar = 20;
    long nsec = 2;
    double effect = 0.8;
    double secGenetic = 0.5;  // genetic effect on the secondary traits, relative to the primary's
    bool secFromNoise = false;  // secondary traits follow the primary trait's noise, not its value
    long causal = -1;  // default: a tenth of the genes, at least 1, at most 50
    // Every variant of a causal gene with a frequency below this acts, all of
    // them raising the trait (default: half of them act, one in five
    // protectively, whatever their frequency).
    std::optional<double> causalMaf;
    long mapcols = 3;
    long wcols = 3;
    double missing = 0.01;
    std::uint64_t seed = 1;
    // Seed of the genes, variants and effects alone (default: -seed): studies
    // with one layout seed and different seeds share their variants.
    std::optional<std::uint64_t> layoutSeed;
    // TDS: the share of the sequenced subjects taken from the lower tail
    // (default: half, the other half from the upper tail).
    std::optional<double> lowTail;
    std::string vcf;   // "", "vcf", "vcf.gz" or "bcf"
    long vcfextra = 0;
};

const char* const kUsage =
    "usage: simulate -out DIR [options]\n"
    "  -design TDS|CC|random  sampling design (TDS)\n"
    "  -seq N        sequenced subjects (200)\n"
    "  -nonseq N     further cohort subjects: the non-sequenced subjects under TDS,\n"
    "                the pool of cases and controls under CC (4 x seq)\n"
    "  -genes N      genes (30)\n"
    "  -minvar N     fewest variants per gene (3)\n"
    "  -maxvar N     most variants per gene (20)\n"
    "  -nsec N       secondary traits (2)\n"
    "  -effect X     primary-trait effect of a causal minor allele (0.8)\n"
    "  -secgenetic X genetic effect on the secondary traits, as a multiple of the\n"
    "                primary-trait effect (0.5)\n"
    "  -seclink L    secondary traits correlated with the primary trait's value\n"
    "                (trait) or with its noise only (noise: then the secondary\n"
    "                traits carry no genetic effect but -secgenetic's) (trait)\n"
    "  -causal N     causal genes, spread evenly (genes/10, 1 to 50)\n"
    "  -causalmaf X  every variant of a causal gene with frequency below X acts,\n"
    "                all in one direction (raising the trait) (half of them act,\n"
    "                one in five protectively)\n"
    "  -mapcols N    mapping-file columns: 2, 3 (frequency) or 4 (frequency, VT flag) (3)\n"
    "  -wcols N      weight columns of the weight file, 1 to 101 (3)\n"
    "  -missing X    mean genotype missing rate (0.01)\n"
    "  -seed N       random seed (1)\n"
    "  -layoutseed N seed of the genes, variants and causal effects alone (-seed):\n"
    "                studies with one layout seed and different seeds are separate\n"
    "                cohorts with the same variants, for meta-analysis\n"
    "  -lowtail X    TDS: share of the sequenced subjects from the lower tail of\n"
    "                the primary trait, 0 to 1; the rest from the upper tail (0.5)\n"
    "  -vcf FORMAT   also write the genotypes as geno.vcf, geno.vcf.gz (bgzip) or\n"
    "                geno.bcf (FORMAT vcf, vcf.gz or bcf), with a subject ID column\n"
    "                \"iid\" first in pheno_seq.txt (no VCF)\n"
    "  -vcfextra N   samples in the VCF without a phenotype line (0)\n";

long parseInteger(const std::string& option, const char* text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        throw std::runtime_error("option " + option + " needs an integer, not '" + text + "'");
    return value;
}

double parseReal(const std::string& option, const char* text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value))
        throw std::runtime_error("option " + option + " needs a number, not '" + text + "'");
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "-help" || name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) throw std::runtime_error("option " + name + " needs a value (try -help)");
        const char* value = argv[++i];
        if (name == "-out") o.out = value;
        else if (name == "-design") {
            const std::string d = value;
            if (d == "TDS") o.design = Design::TDS;
            else if (d == "CC") o.design = Design::CC;
            else if (d == "random") o.design = Design::Random;
            else throw std::runtime_error("-design takes TDS, CC or random, not '" + d + "'");
        }
        else if (name == "-seq") o.seq = parseInteger(name, value);
        else if (name == "-nonseq") o.nonseq = parseInteger(name, value);
        else if (name == "-genes") o.genes = parseInteger(name, value);
        else if (name == "-minvar") o.minvar = parseInteger(name, value);
        else if (name == "-maxvar") o.maxvar = parseInteger(name, value);
        else if (name == "-nsec") o.nsec = parseInteger(name, value);
        else if (name == "-effect") o.effect = parseReal(name, value);
        else if (name == "-secgenetic") o.secGenetic = parseReal(name, value);
        else if (name == "-seclink") {
            const std::string l = value;
            if (l == "trait") o.secFromNoise = false;
            else if (l == "noise") o.secFromNoise = true;
            else throw std::runtime_error("-seclink takes trait or noise, not '" + l + "'");
        }
        else if (name == "-causal") o.causal = parseInteger(name, value);
        else if (name == "-causalmaf") {
            o.causalMaf = parseReal(name, value);
            if (*o.causalMaf <= 0.0 || *o.causalMaf > 0.5) throw std::runtime_error("-causalmaf takes a frequency above 0, up to 0.5");
        }
        else if (name == "-mapcols") o.mapcols = parseInteger(name, value);
        else if (name == "-wcols") o.wcols = parseInteger(name, value);
        else if (name == "-missing") o.missing = parseReal(name, value);
        else if (name == "-seed") o.seed = static_cast<std::uint64_t>(parseInteger(name, value));
        else if (name == "-layoutseed") o.layoutSeed = static_cast<std::uint64_t>(parseInteger(name, value));
        else if (name == "-lowtail") {
            o.lowTail = parseReal(name, value);
            if (*o.lowTail < 0.0 || *o.lowTail > 1.0) throw std::runtime_error("option -lowtail needs a share from 0 to 1");
        }
        else if (name == "-vcf") {
            o.vcf = value;
            if (o.vcf != "vcf" && o.vcf != "vcf.gz" && o.vcf != "bcf")
                throw std::runtime_error("-vcf takes vcf, vcf.gz or bcf, not '" + o.vcf + "'");
        }
        else if (name == "-vcfextra") o.vcfextra = parseInteger(name, value);
        else throw std::runtime_error("unknown option '" + name + "' (try -help)");
    }
    if (o.out.empty()) throw std::runtime_error("-out DIR is required (try -help)");
    if (o.nonseq < 0) o.nonseq = 4 * o.seq;
    if (o.causal < 0) o.causal = std::clamp((o.genes + 9) / 10, 1L, 50L);
    if (o.seq < 2) throw std::runtime_error("-seq must be at least 2");
    if (o.genes < 1) throw std::runtime_error("-genes must be at least 1");
    if (o.minvar < 1 || o.maxvar < o.minvar) throw std::runtime_error("need 1 <= -minvar <= -maxvar");
    if (o.nsec < 0) throw std::runtime_error("-nsec must not be negative");
    if (o.design == Design::Random && o.nsec < 1)
        throw std::runtime_error("random sampling has no primary column: -nsec must be at least 1");
    if (o.design == Design::Random) o.nonseq = 0;
    if (o.causal > o.genes) o.causal = o.genes;
    if (o.causal < 0) throw std::runtime_error("-causal must not be negative");
    if (o.mapcols < 2 || o.mapcols > 4) throw std::runtime_error("-mapcols takes 2, 3 or 4");
    if (o.wcols < 1 || o.wcols > 101) throw std::runtime_error("-wcols takes 1 to 101");
    if (o.missing < 0 || o.missing > 0.5) throw std::runtime_error("-missing takes 0 to 0.5");
    if (o.vcfextra < 0) throw std::runtime_error("-vcfextra must not be negative");
    if (o.vcfextra > 0 && o.vcf.empty()) throw std::runtime_error("-vcfextra needs -vcf");
    return o;
}

// ---------------------------------------------------------------- output

// A file written through one large buffer; numbers are formatted by hand.
class OutFile {
public:
    explicit OutFile(const std::string& path) : file_(path) { buf_.resize(kCapacity); }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Room for at least `bytes` more characters at ptr().
    char* reserve(std::size_t bytes) {
        if (used_ + bytes > buf_.size()) {
            flush();
            if (bytes > buf_.size()) buf_.resize(bytes);
        }
        return buf_.data() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_.data()); }

    void put(char c) { *reserve(1) = c, ++used_; }
    void put(const std::string& s) {
        char* p = reserve(s.size());
        std::memcpy(p, s.data(), s.size());
        used_ += s.size();
    }
    void putInt(long v) { commit(writeInt(reserve(24), v)); }
    // Fixed notation with `decimals` digits after the point.
    void putFixed(double v, int decimals) { commit(writeFixed(reserve(48), v, decimals)); }

    static char* writeInt(char* p, long v) {
        if (v < 0) *p++ = '-', v = -v;
        char digits[24];
        int n = 0;
        do digits[n++] = static_cast<char>('0' + v % 10), v /= 10;
        while (v > 0);
        while (n > 0) *p++ = digits[--n];
        return p;
    }
    static char* writeFixed(char* p, double v, int decimals) {
        long scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        long scaled = std::lround(v * static_cast<double>(scale));
        if (scaled < 0) *p++ = '-', scaled = -scaled;
        p = writeInt(p, scaled / scale);
        if (decimals > 0) {
            *p++ = '.';
            long frac = scaled % scale;
            for (long div = scale / 10; div > 0; div /= 10) *p++ = static_cast<char>('0' + (frac / div) % 10);
        }
        return p;
    }

    void close() {
        flush();
        file_.finish();
    }

private:
    void flush() {
        file_.write(buf_.data(), used_);
        used_ = 0;
    }
    static constexpr std::size_t kCapacity = std::size_t{8} << 20;
    UnfinishedFile file_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
};

// Written values carry a fixed number of decimals; the simulated values are
// rounded the same way first so the sampling acts on the written numbers.
double roundTo(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return static_cast<double>(std::lround(v * scale)) / scale;
}

// ---------------------------------------------------------------- study layout

struct Variant {
    std::string id;
    long chromosome;
    long position;
    double maf;
    double missRate;
    double effect;  // primary-trait effect of one minor allele; 0 when not causal
    std::uint32_t thresholdRef;  // genotype 0 when the high draw bits are below
    std::uint32_t thresholdAlt;  // genotype 1 below this, 2 at or above
    std::uint32_t thresholdMiss; // missing when the low draw bits are below
};

struct Gene {
    std::string id;
    bool causal = false;
    std::vector<Variant> variants;
};

std::uint32_t probabilityBits(double p) {
    const double scaled = std::floor(p * 4294967296.0);
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(scaled);
}

std::vector<Gene> makeLayout(const Options& o) {
    Rng rng(o.layoutSeed.value_or(o.seed), kStreamLayout);
    std::vector<Gene> genes(static_cast<std::size_t>(o.genes));
    const long kChromosomes = 22;
    long chromosome = 0;
    long position = 0;
    for (long g = 0; g < o.genes; ++g) {
        Gene& gene = genes[static_cast<std::size_t>(g)];
        gene.id = "GENE" + std::to_string(g);
        // Causal genes spread evenly over the gene list.
        for (long c = 0; c < o.causal; ++c)
            if (c * o.genes / o.causal == g) gene.causal = true;
        const long chr = 1 + g * kChromosomes / o.genes;
        if (chr != chromosome) chromosome = chr, position = 1000000;
        position += rng.integer(5000, 50000);  // gap between genes
        const long size = rng.integer(o.minvar, o.maxvar);
        for (long v = 0; v < size; ++v) {
            Variant var{};
            position += rng.integer(20, 2000);
            var.id = std::to_string(chromosome) + ":" + std::to_string(position);
            var.chromosome = chromosome;
            var.position = position;
            const double kind = rng.uniform();
            const double u = rng.uniform();
            if (kind < 0.70) var.maf = 0.0005 * std::pow(20.0, u);      // rare: 0.0005 to 0.01
            else if (kind < 0.95) var.maf = 0.01 * std::pow(5.0, u);    // low-frequency: 0.01 to 0.05
            else var.maf = 0.05 + 0.25 * u;                             // common: 0.05 to 0.30
            var.maf = roundTo(var.maf, 6);
            // Per-variant missing rate: none for a third of the variants, uniform
            // up to three times the mean for the others (mean -missing overall).
            const double m = rng.uniform();
            var.missRate = m < 1.0 / 3.0 ? 0.0 : std::min(0.5, o.missing * 4.5 * (m - 1.0 / 3.0));
            // Half of a causal gene's variants act, one in five of them
            // protectively; with -causalmaf those below the frequency act, all
            // raising the trait (the draws are made either way, so that the
            // rest of the layout stays the same).
            const double c = rng.uniform();
            const double sign = rng.uniform() < 0.2 ? -1.0 : 1.0;
            if (o.causalMaf) var.effect = (gene.causal && var.maf < *o.causalMaf) ? o.effect : 0.0;
            else var.effect = (gene.causal && c < 0.5) ? sign * o.effect : 0.0;
            const double q = var.maf;
            var.thresholdRef = probabilityBits((1 - q) * (1 - q));
            var.thresholdAlt = probabilityBits(1 - q * q);
            var.thresholdMiss = probabilityBits(var.missRate);
            gene.variants.push_back(std::move(var));
        }
    }
    return genes;
}

// One genotype from one 64-bit draw: the high 32 bits give the Hardy-Weinberg
// genotype, the low 32 bits whether it goes unobserved.
inline int trueGenotype(std::uint64_t draw, const Variant& v) {
    const auto hi = static_cast<std::uint32_t>(draw >> 32);
    return hi < v.thresholdRef ? 0 : (hi < v.thresholdAlt ? 1 : 2);
}
inline bool isMissing(std::uint64_t draw, const Variant& v) {
    return static_cast<std::uint32_t>(draw) < v.thresholdMiss;
}

// ---------------------------------------------------------------- cohort

struct Cohort {
    long size = 0;
    std::vector<double> age, primary;
    std::vector<int> sex;
    std::vector<char> ageMissing, sexMissing;
    std::vector<std::vector<double>> secondary;  // [trait][subject]
    std::vector<std::vector<char>> secMissing;
    std::vector<long> sequenced;     // cohort indices, in cohort order
    std::vector<long> nonsequenced;  // cohort indices, in cohort order
    std::vector<int> caseStatus;     // CC only, per cohort subject
};

Cohort makeCohort(const Options& o, const std::vector<Gene>& genes) {
    Cohort c;
    c.size = o.seq + o.nonseq;
    const auto n = static_cast<std::size_t>(c.size);
    Rng rng(o.seed, kStreamCohort);
    c.age.resize(n);
    c.sex.resize(n);
    c.ageMissing.resize(n);
    c.sexMissing.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        c.age[i] = roundTo(50.0 + 10.0 * rng.normal(), 1);
        c.sex[i] = rng.uniform() < 0.5 ? 1 : 0;
        c.ageMissing[i] = rng.uniform() < 0.02;
        c.sexMissing[i] = rng.uniform() < 0.02;
    }

    // Genetic score of every cohort subject from the causal genes.
    std::vector<double> genetic(n, 0.0);
    for (std::size_t g = 0; g < genes.size(); ++g) {
        if (!genes[g].causal) continue;
        Rng geneRng(o.seed, kStreamGeneBase + g);
        for (const Variant& v : genes[g].variants)
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t draw = geneRng.next();
                genetic[i] += v.effect * trueGenotype(draw, v);
            }
    }

    c.primary.resize(n);
    std::vector<double> noise(n);
    for (std::size_t i = 0; i < n; ++i) {
        noise[i] = rng.normal();
        c.primary[i] = roundTo(0.3 * (c.age[i] - 50.0) / 10.0 + 0.5 * c.sex[i] + genetic[i] + noise[i], 3);
    }

    double mean = 0, var = 0;
    for (double y : c.primary) mean += y;
    mean /= static_cast<double>(n);
    for (double y : c.primary) var += (y - mean) * (y - mean);
    const double sd = n > 1 ? std::sqrt(var / static_cast<double>(n - 1)) : 1.0;

    c.secondary.assign(static_cast<std::size_t>(o.nsec), std::vector<double>(n));
    c.secMissing.assign(static_cast<std::size_t>(o.nsec), std::vector<char>(n));
    for (long k = 0; k < o.nsec; ++k) {
        const double rho = 0.6 - 0.1 * static_cast<double>(k % 4);
        auto& sec = c.secondary[static_cast<std::size_t>(k)];
        auto& miss = c.secMissing[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < n; ++i) {
            const double z = o.secFromNoise ? noise[i] : (sd > 0 ? (c.primary[i] - mean) / sd : 0.0);
            sec[i] = roundTo(rho * z + std::sqrt(1 - rho * rho) * rng.normal() + o.secGenetic * genetic[i] +
                                 0.2 * (c.age[i] - 50.0) / 10.0,
                             4);
            miss[i] = rng.uniform() < 0.03;
        }
    }

    // Sampling.
    std::vector<long> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<long>(i);
    std::vector<char> chosen(n, 0);
    if (o.design == Design::Random) {
        std::fill(chosen.begin(), chosen.end(), 1);
    } else {
        std::sort(order.begin(), order.end(), [&](long a, long b) {
            const double ya = c.primary[static_cast<std::size_t>(a)], yb = c.primary[static_cast<std::size_t>(b)];
            return ya != yb ? ya < yb : a < b;
        });
        const long low = o.design == Design::TDS && o.lowTail
                             ? std::lround(*o.lowTail * static_cast<double>(o.seq))
                             : o.seq / 2;
        const long high = o.seq - low;
        if (o.design == Design::TDS) {
            for (long r = 0; r < low; ++r) chosen[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])] = 1;
            for (long r = c.size - high; r < c.size; ++r)
                chosen[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])] = 1;
        } else {
            // Cases: the top fifth of the cohort by primary value (at least enough
            // for the cases wanted, leaving enough controls).
            const long cases = high, controls = low;
            long top = std::lround(0.2 * static_cast<double>(c.size));
            top = std::clamp(top, cases, c.size - controls);
            c.caseStatus.assign(n, 0);
            for (long r = c.size - top; r < c.size; ++r)
                c.caseStatus[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])] = 1;
            Rng pick(o.seed, kStreamSampling);
            auto sample = [&](long from, long count, long wanted) {
                // Partial Fisher-Yates over ranks from..from+count-1.
                std::vector<long> pool(order.begin() + from, order.begin() + from + count);
                for (long j = 0; j < wanted; ++j) {
                    const long r = pick.integer(j, count - 1);
                    std::swap(pool[static_cast<std::size_t>(j)], pool[static_cast<std::size_t>(r)]);
                    chosen[static_cast<std::size_t>(pool[static_cast<std::size_t>(j)])] = 1;
                }
            };
            sample(c.size - top, top, cases);
            sample(0, c.size - top, controls);
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        (chosen[i] ? c.sequenced : c.nonsequenced).push_back(static_cast<long>(i));
    return c;
}

// ---------------------------------------------------------------- writers

std::string join(const std::string& dir, const char* name) { return (std::filesystem::path(dir) / name).string(); }

// The ID of cohort subject `idx` in pheno_seq.txt and the VCF.
std::string subjectID(long idx) { return "S" + std::to_string(idx + 1); }

void writePhenotypes(const Options& o, const Cohort& c) {
    OutFile f(join(o.out, "pheno_seq.txt"));
    const bool hasPrimary = o.design != Design::Random;
    const bool withIDs = !o.vcf.empty();
    std::string header = withIDs ? "iid" : "";
    if (hasPrimary) header += (header.empty() ? "" : "\t") + std::string(o.design == Design::CC ? "status" : "y1");
    for (long k = 1; k <= o.nsec; ++k) header += (header.empty() ? "" : "\t") + ("sec" + std::to_string(k));
    header += (header.empty() ? "" : "\t") + std::string("age\tsex\n");
    f.put(header);
    for (long idx : c.sequenced) {
        const auto i = static_cast<std::size_t>(idx);
        bool first = true;
        auto sep = [&]() {
            if (!first) f.put('\t');
            first = false;
        };
        if (withIDs) {
            sep();
            f.put(subjectID(idx));
        }
        if (hasPrimary) {
            sep();
            if (o.design == Design::CC) f.putInt(c.caseStatus[i]);
            else f.putFixed(c.primary[i], 3);
        }
        for (long k = 0; k < o.nsec; ++k) {
            sep();
            if (c.secMissing[static_cast<std::size_t>(k)][i]) f.put("NA");
            else f.putFixed(c.secondary[static_cast<std::size_t>(k)][i], 4);
        }
        sep();
        if (c.ageMissing[i]) f.put("NA");
        else f.putFixed(c.age[i], 1);
        f.put('\t');
        if (c.sexMissing[i]) f.put("NA");
        else f.putInt(c.sex[i]);
        f.put('\n');
    }
    f.close();

    if (o.design == Design::TDS) {
        OutFile nf(join(o.out, "pheno_nonseq.txt"));
        for (long idx : c.nonsequenced) {
            nf.putFixed(c.primary[static_cast<std::size_t>(idx)], 3);
            nf.put('\n');
        }
        nf.close();
    }
}

void writeCovariateAssignment(const Options& o) {
    OutFile f(join(o.out, "cov.txt"));
    f.put("1\t1\n");  // the primary trait uses both covariates
    for (long k = 1; k <= o.nsec; ++k) {
        static const char* const kPatterns[] = {"1\t1\n", "0\t1\n", "1\t0\n"};
        f.put(kPatterns[k % 3]);
    }
    f.close();
}

// The genotypes as a VCF or BCF file through htslib: one record per
// variant with GT and DS, the samples in a shuffled order among the extra
// ones.
class VcfWriter {
public:
    VcfWriter(const Options& o, const std::vector<Gene>& genes, const Cohort& c)
        : path_(join(o.out, ("geno." + o.vcf).c_str())),
          file_(path_),
          rng_(o.seed, kStreamVcf),
          layoutSeed_(o.layoutSeed) {
        const char* mode = o.vcf == "vcf" ? "w" : (o.vcf == "vcf.gz" ? "wz" : "wb");
        // htslib writes the claimed unfinished file by its name.
        fp_ = hts_open(file_.unfinishedPath().c_str(), mode);
        hdr_ = bcf_hdr_init("w");
        rec_ = bcf_init();
        if (!fp_ || !hdr_ || !rec_) throw std::runtime_error("cannot create '" + path_ + "'");
        long last = 0;
        for (const Gene& g : genes)
            for (const Variant& v : g.variants)
                if (v.chromosome != last) {
                    last = v.chromosome;
                    bcf_hdr_append(hdr_, ("##contig=<ID=" + std::to_string(last) + ">").c_str());
                }
        bcf_hdr_append(hdr_, "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">");
        bcf_hdr_append(hdr_, "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"ALT allele dosage\">");

        // Sample k of the file is sequenced subject column[k], or extra (-1).
        const std::size_t n1 = c.sequenced.size();
        std::vector<long> order(n1 + static_cast<std::size_t>(o.vcfextra));
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<long>(k);
        for (std::size_t k = order.size(); k > 1; --k)
            std::swap(order[k - 1], order[static_cast<std::size_t>(rng_.integer(0, static_cast<long>(k) - 1))]);
        for (long k : order) {
            const auto ku = static_cast<std::size_t>(k);
            const std::string name = ku < n1 ? subjectID(c.sequenced[ku]) : "X" + std::to_string(ku - n1 + 1);
            bcf_hdr_add_sample(hdr_, name.c_str());
            column_.push_back(ku < n1 ? k : -1);
        }
        if (bcf_hdr_sync(hdr_) != 0 || bcf_hdr_write(fp_, hdr_) != 0)
            throw std::runtime_error("cannot write '" + path_ + "'");
        gt_.resize(2 * column_.size());
        ds_.resize(column_.size());
    }
    ~VcfWriter() {
        if (rec_) bcf_destroy(rec_);
        if (hdr_) bcf_hdr_destroy(hdr_);
        if (fp_) hts_close(fp_);
    }
    VcfWriter(const VcfWriter&) = delete;
    VcfWriter& operator=(const VcfWriter&) = delete;

    // One variant: the sequenced subjects' minor-allele counts, -1 missing.
    void write(const Variant& v, const std::vector<signed char>& genotypes) {
        static const char kBases[] = "ACGT";
        long ref = rng_.integer(0, 3);
        long alt = (ref + rng_.integer(1, 3)) % 4;
        bool swapped = rng_.uniform() < 0.25;
        if (layoutSeed_) {
            // Studies of one layout share the alleles of every variant (drawn
            // after the draws above, so that the rest of the file is as
            // without -layoutseed).
            Rng alleles(*layoutSeed_, kStreamVcfAlleles + static_cast<std::uint64_t>(v.position) +
                                          (static_cast<std::uint64_t>(v.chromosome) << 32));
            ref = alleles.integer(0, 3);
            alt = (ref + alleles.integer(1, 3)) % 4;
            swapped = alleles.uniform() < 0.25;
        }
        // REF may be the minor allele only while it is the rarer one here,
        // so that the program counts the same allele as the text file.
        long copies = 0, alleles = 0;
        for (signed char g : genotypes)
            if (g >= 0) copies += g, alleles += 2;
        const bool refMinor = swapped && 2 * copies < alleles;
        for (std::size_t k = 0; k < column_.size(); ++k) {
            int count = 0;
            if (column_[k] >= 0) {
                count = genotypes[static_cast<std::size_t>(column_[k])];
            } else {
                const double u = rng_.uniform();
                count = u < 0.05 ? -1 : (u < 0.75 ? 0 : (u < 0.95 ? 1 : 2));
            }
            if (count >= 0 && refMinor) count = 2 - count;
            if (count < 0) {
                gt_[2 * k] = gt_[2 * k + 1] = bcf_gt_missing;
                bcf_float_set_missing(ds_[k]);
            } else {
                gt_[2 * k] = bcf_gt_unphased(count == 2 ? 1 : 0);
                gt_[2 * k + 1] = bcf_gt_unphased(count >= 1 ? 1 : 0);
                ds_[k] = static_cast<float>(count);
            }
        }
        const char alleles2[] = {kBases[ref], ',', kBases[alt], '\0'};
        bcf_clear(rec_);
        rec_->rid = bcf_hdr_name2id(hdr_, std::to_string(v.chromosome).c_str());
        rec_->pos = v.position - 1;
        if (bcf_update_id(hdr_, rec_, v.id.c_str()) != 0 || bcf_update_alleles_str(hdr_, rec_, alleles2) != 0 ||
            bcf_update_genotypes(hdr_, rec_, gt_.data(), static_cast<int>(gt_.size())) != 0 ||
            bcf_update_format_float(hdr_, rec_, "DS", ds_.data(), static_cast<int>(ds_.size())) != 0 ||
            bcf_write(fp_, hdr_, rec_) != 0)
            throw std::runtime_error("cannot write '" + path_ + "'");
    }

    void close() {
        const int r = hts_close(fp_);
        fp_ = nullptr;
        if (r != 0) throw std::runtime_error("cannot write '" + path_ + "'");
        file_.finish();
    }

private:
    std::string path_;
    UnfinishedFile file_;
    Rng rng_;
    std::optional<std::uint64_t> layoutSeed_;
    htsFile* fp_ = nullptr;
    bcf_hdr_t* hdr_ = nullptr;
    bcf1_t* rec_ = nullptr;
    std::vector<long> column_;
    std::vector<int32_t> gt_;
    std::vector<float> ds_;
};

void writeGenotypes(const Options& o, const std::vector<Gene>& genes, const Cohort& c) {
    OutFile f(join(o.out, "geno.txt"));
    std::unique_ptr<VcfWriter> vcf;
    if (!o.vcf.empty()) vcf = std::make_unique<VcfWriter>(o, genes, c);
    const std::size_t lineBytes = 3 * static_cast<std::size_t>(o.seq) + 300;
    std::vector<signed char> row;
    for (std::size_t g = 0; g < genes.size(); ++g) {
        Rng rng(o.seed, kStreamGeneBase + g);
        const bool wholeCohort = genes[g].causal;
        for (const Variant& v : genes[g].variants) {
            row.clear();
            auto draw = [&](std::uint64_t d) { row.push_back(isMissing(d, v) ? -1 : static_cast<signed char>(trueGenotype(d, v))); };
            if (wholeCohort) {
                std::size_t next = 0;
                for (long i = 0; i < c.size; ++i) {
                    const std::uint64_t d = rng.next();
                    if (next < c.sequenced.size() && c.sequenced[next] == i) draw(d), ++next;
                }
            } else {
                for (long i = 0; i < o.seq; ++i) draw(rng.next());
            }

            char* p = f.reserve(lineBytes + v.id.size());
            std::memcpy(p, v.id.data(), v.id.size());
            p += v.id.size();
            for (signed char x : row) {
                *p++ = '\t';
                if (x < 0) *p++ = 'N', *p++ = 'A';
                else *p++ = static_cast<char>('0' + x);
            }
            *p++ = '\n';
            f.commit(p);
            if (vcf) vcf->write(v, row);
        }
    }
    f.close();
    if (vcf) vcf->close();
}

void writeMappingAndWeights(const Options& o, const std::vector<Gene>& genes) {
    OutFile map(join(o.out, "mapping.txt"));
    OutFile wfile(join(o.out, "wfile.txt"));
    OutFile truth(join(o.out, "causal.txt"));
    Rng flagRng(o.seed, kStreamMapping);
    Rng weightRng(o.seed, kStreamWeights);
    for (const Gene& gene : genes) {
        for (const Variant& v : gene.variants) {
            map.put(gene.id);
            map.put('\t');
            map.put(v.id);
            if (o.mapcols >= 3) {
                map.put('\t');
                map.putFixed(v.maf, 6);
            }
            if (o.mapcols == 4) map.put(flagRng.uniform() < 0.4 ? "\t1" : "\t0");
            map.put('\n');

            // Weights: equal, Beta(1, 25) density at the frequency (as SKAT),
            // 1/sqrt(q(1-q)) (as Madsen-Browning), then random positive weights.
            wfile.put(gene.id);
            wfile.put('\t');
            wfile.put(v.id);
            const double q = v.maf;
            for (long k = 0; k < o.wcols; ++k) {
                double w;
                if (k == 0) w = 1.0;
                else if (k == 1) w = 25.0 * std::pow(1.0 - q, 24.0);
                else if (k == 2) w = 1.0 / std::sqrt(q * (1.0 - q));
                else w = 0.1 + weightRng.uniform();
                wfile.put('\t');
                wfile.putFixed(w, 4);
            }
            wfile.put('\n');

            if (v.effect != 0.0) {
                truth.put(gene.id);
                truth.put('\t');
                truth.put(v.id);
                truth.put('\t');
                truth.putFixed(v.effect, 4);
                truth.put('\n');
            }
        }
    }
    map.close();
    wfile.close();
    truth.close();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parseOptions(argc, argv);
        std::filesystem::create_directories(o.out);
        const std::vector<Gene> genes = makeLayout(o);
        const Cohort cohort = makeCohort(o, genes);
        writePhenotypes(o, cohort);
        writeCovariateAssignment(o);
        writeMappingAndWeights(o, genes);
        writeGenotypes(o, genes, cohort);
        long variants = 0;
        for (const Gene& g : genes) variants += static_cast<long>(g.variants.size());
        std::printf("simulate: %ld sequenced, %ld non-sequenced, %ld genes, %ld variants, %ld secondary trait(s) in '%s'\n",
                    static_cast<long>(cohort.sequenced.size()),
                    o.design == Design::TDS ? static_cast<long>(cohort.nonsequenced.size()) : 0L, o.genes, variants,
                    o.nsec, o.out.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simulate: %s\n", e.what());
        return 1;
    }
}
