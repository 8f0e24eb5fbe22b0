// Drives one input reader on one fuzz input, for the libFuzzer targets and
// for the replay of saved inputs in the test suite.
//
// An input is one selector byte followed by the file content; the selector
// picks the settings the reader runs under (design, number of secondary
// traits, burden, rounding bound, number of subjects; for VCF files GT or
// DS and which samples are the subjects) so that one corpus covers the
// reader's branches; for pheno_columns it also draws the column names of
// -id, -primary, -secondary and -covariates from the file's own header. The
// options input has no selector: its lines
// are the command-line arguments. A run that ends normally or with
// FatalError is fine; anything else (another exception, a crash, a sanitizer
// report) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input/cov_select.h"
#include "input/genotype_source.h"
#include "input/genotype_summary.h"
#include "input/mapping.h"
#include "app/options.h"
#include "input/pheno_nonseq.h"
#include "input/pheno_seq.h"
#include "input/regions.h"
#include "input/vcf_file.h"
#include "input/vcf_summary.h"
#include "study/settings.h"
#include "study/study.h"
#include "input/weight_file.h"
#include "base/errors.h"

namespace fuzzharness {

enum class Reader { PhenoSeq, PhenoColumns, CovSelect, PhenoNonseq, Genotype, Mapping, WeightFile, Options, Vcf, Regions };

// The reader named by a target or regression folder ("pheno_seq", ...);
// throws std::invalid_argument for another name.
inline Reader readerNamed(std::string_view name) {
    if (name == "pheno_seq") return Reader::PhenoSeq;
    if (name == "pheno_columns") return Reader::PhenoColumns;
    if (name == "cov_select") return Reader::CovSelect;
    if (name == "pheno_nonseq") return Reader::PhenoNonseq;
    if (name == "genotype") return Reader::Genotype;
    if (name == "mapping") return Reader::Mapping;
    if (name == "weight_file") return Reader::WeightFile;
    if (name == "options") return Reader::Options;
    if (name == "vcf") return Reader::Vcf;
    if (name == "regions") return Reader::Regions;
    throw std::invalid_argument("no reader named " + std::string(name));
}

inline void writeFile(const std::string& path, std::string_view content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// Tab-separated fields of the content's line `k` (0-based), "\r" dropped.
inline std::vector<std::string> fieldsOfLine(std::string_view content, int k) {
    std::size_t start = 0;
    for (int i = 0; i < k; ++i) {
        std::size_t nl = content.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    std::string_view line = content.substr(start, content.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
        std::size_t tab = line.find('\t', from);
        fields.emplace_back(line.substr(from, tab - from));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
    return fields;
}

// A small, valid sequenced-subject record with n1 subjects and p covariates
// (intercept included), as the readers after the first one expect it.
inline PhenoSeq smallPheno(int n1, int p) {
    PhenoSeq ph;
    ph.n1 = n1;
    ph.p = p;
    ph.seq_prim = dvector(0, n1 - 1);
    for (int i = 0; i < n1; ++i) ph.seq_prim[i] = 0.25 + 1.5 * i;
    ph.covariates = dmatrix(0, n1 - 1, 0, p - 1);
    ph.covariates.fill(1.0);
    return ph;
}

inline void runPhenoSeq(std::uint8_t sel, std::string_view content, const std::string& path) {
    static const int kNsec[] = {0, 1, 2, 3, -1, 1000000000};
    Settings s;
    s.seqPhenoOption = path;
    static const Design kDesigns[] = {Design::TDS, Design::CaseControl, Design::Random};
    s.design = kDesigns[sel % 3];
    s.N_SEC = kNsec[(sel / 3) % 6];
    s.callRateOption = (sel / 18) % 2 ? 0.9 : 0.0;
    writeFile(path, content);
    readPhenoSeq(s);
}

// The phenotype reader with its columns chosen by name. The selector picks
// the design, whether a name the header lacks or a column named twice is
// added (or only -id is given, the other columns taken by position), and
// seeds the draw of a role for each of the first header fields: none, ID,
// primary trait, secondary trait or covariate.
inline void runPhenoColumns(std::uint8_t sel, std::string_view content, const std::string& path) {
    static const Design kDesigns[] = {Design::TDS, Design::CaseControl, Design::Random};
    Settings s;
    s.seqPhenoOption = path;
    s.design = kDesigns[sel % 3];
    const int twist = (sel / 3) % 4;  // 0 none, 1 unknown name, 2 a column named twice, 3 -id only
    const std::vector<std::string> header = fieldsOfLine(content, 0);
    std::vector<std::string> secondary, covariates;
    std::uint32_t state = 2654435761u * (sel + 1u);
    for (std::size_t k = 0; k < header.size() && k < 64; ++k) {
        state = state * 1103515245u + 12345u;
        switch ((state >> 16) % 5) {
        case 1: secondary.push_back(header[k]); break;
        case 2: covariates.push_back(header[k]); break;
        case 3:
            if (!s.primaryColumn && s.design != Design::Random) s.primaryColumn = header[k];
            break;
        case 4:
            if (!s.idColumn) s.idColumn = header[k];
            break;
        default: break;
        }
    }
    if (twist == 1) covariates.emplace_back("no-such-column");
    if (twist == 2 && !header.empty()) secondary.push_back(header[0]);
    if (twist == 3) {
        s.primaryColumn.reset();
        if (!s.idColumn && !header.empty()) s.idColumn = header.back();
        s.N_SEC = (sel / 12) % 3;
    } else {
        if (!secondary.empty()) s.secondaryColumns = secondary;
        if (!covariates.empty()) s.covariateColumns = covariates;
        s.N_SEC = static_cast<int>(secondary.size());
    }
    writeFile(path, content);
    readPhenoSeq(s);
}

inline void runCovSelect(std::uint8_t sel, std::string_view content, const std::string& path) {
    Settings s;
    s.whichCovOption = path;
    s.N_SEC = sel % 4;
    PhenoSeq ph = smallPheno(3, 1 + (sel / 4) % 5);
    writeFile(path, content);
    selectCovariates(s, ph);
}

inline void runPhenoNonseq(std::uint8_t sel, std::string_view content, const std::string& path) {
    static const long kNmax[] = {500, 1, 2, 3, 0, -5};
    Settings s;
    s.nonseqPhenoOption = path;
    s.roundingOption = kNmax[(sel / 4) % 6];
    PhenoSeq ph = smallPheno(sel % 4, 1);
    writeFile(path, content);
    readPhenoNonseq(s, ph);
}

inline void runGenotype(std::uint8_t sel, std::string_view content, const std::string& path) {
    Settings s;
    s.scoreFileOption = path;
    static const BurdenType kAll[] = {BurdenType::None, BurdenType::T1, BurdenType::T5, BurdenType::MB,
                                       BurdenType::VT, BurdenType::SKAT, BurdenType::Customized};
    s.burdenType = kAll[sel % 7];
    // Even selectors take the subject count from the first line, so that the
    // shape check passes and the fields are read; odd ones give it directly.
    int n1 = sel % 2 == 0 ? static_cast<int>(fieldsOfLine(content, 0).size()) - 1 : sel / 2;
    if (n1 < 0) n1 = 0;
    PhenoSeq ph = smallPheno(n1, 1);
    writeFile(path, content);
    readGenotypeSummary(s, ph);
}

inline void runMapping(std::uint8_t sel, std::string_view content, const std::string& path) {
    Settings s;
    s.mapFileOption = path;
    static const BurdenType kBurdens[] = {BurdenType::T1, BurdenType::T5, BurdenType::MB,
                                           BurdenType::VT, BurdenType::SKAT, BurdenType::Customized};
    s.burdenType = kBurdens[sel % 6];
    writeFile(path, content);
    Mapping map = readMapping(s);
    (void)map;
}

inline void runWeightFile(std::uint8_t sel, std::string_view content, const std::string& path) {
    writeFile(path, content);
    WeightFile wf(path);
    // The gene of one of the first lines, with the variants named on the
    // lines of that gene (in file order or reversed) and one that has none.
    std::vector<std::string> first = fieldsOfLine(content, sel % 4);
    std::string gene = first.empty() ? std::string() : first[0];
    std::vector<std::string> snps;
    for (int k = 0; k < 64; ++k) {
        std::vector<std::string> f = fieldsOfLine(content, k);
        if (f.size() >= 2 && f[0] == gene) snps.push_back(f[1]);
    }
    if ((sel / 4) % 2) snps.assign(snps.rbegin(), snps.rend());
    snps.push_back("no-such-variant");
    DMatrix wt;
    wf.geneWeights(gene, snps, wt);
    wf.geneWeights("no-such-gene", snps, wt);
}

// The VCF/BCF reader: the summary pass, then every variant read again by
// position (last to first, so that each is a seek). The selector chooses GT
// or DS and which samples are the sequenced subjects: all of them in file
// order, in reverse order, every other one, or all and one that is absent.
inline void runVcf(std::uint8_t sel, std::string_view content, const std::string& path) {
    Settings s;
    s.vcfFile = path;
    s.idColumn = "iid";
    s.dosage = sel % 2 == 1;
    writeFile(path, content);
    std::vector<std::string> samples = VcfFile(path).samples();
    std::vector<std::string> ids;
    switch ((sel / 2) % 4) {
    case 0: ids = samples; break;
    case 1: ids.assign(samples.rbegin(), samples.rend()); break;
    case 2:
        for (std::size_t k = 0; k < samples.size(); k += 2) ids.push_back(samples[k]);
        break;
    default:
        ids = samples;
        ids.push_back("no-such-sample");
    }
    PhenoSeq ph;
    ph.n1 = static_cast<int>(ids.size());
    ph.subjectIDs = ids;
    const GenoSummary g = readVcfSummary(s, ph);
    auto source = openGenotypeSource(s, ph, g);
    std::vector<double> genotypes(ids.size());
    for (int j = std::min(g.N_SNP_ALL, 256); j-- > 0;) source->read(j, genotypes);
}

// The regions file against a fixed set of variant positions (unsorted, on
// several chromosomes, one far out); odd selectors give one variant only.
inline void runRegions(std::uint8_t sel, std::string_view content, const std::string& path) {
    static const std::vector<std::pair<std::string, std::int64_t>> kAt = {
        {"1", 200}, {"1", 100}, {"2", 150}, {"chr1", 100}, {"X", 5}, {"1", 200}, {"1", std::int64_t{1} << 40}};
    GenoSummary g;
    const std::size_t count = sel % 2 ? 1 : kAt.size();
    for (std::size_t k = 0; k < count; ++k) {
        g.chrom.push_back(kAt[k].first);
        g.pos.push_back(kAt[k].second);
        g.geno_snpID.push_back("v" + std::to_string(k));
    }
    g.N_SNP_ALL = static_cast<int>(count);
    Settings s;
    s.vcfFile = "study.vcf";
    s.regionsFile = path;
    writeFile(path, content);
    Mapping map = readRegions(s, g);
    (void)map;
}

inline void runOptions(std::string_view content) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t nl = content.find('\n', start);
        if (nl == std::string_view::npos) nl = content.size();
        args.emplace_back(content.substr(start, nl - start));
        start = nl + 1;
    }
    loadOptions(args);
}

// Runs the reader on `data`; `path` is a scratch file the reader may read.
// Returns true when the reader ended normally, false when it threw
// FatalError; every other exception propagates.
inline bool run(Reader reader, const std::uint8_t* data, std::size_t size, const std::string& path) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    try {
        if (reader == Reader::Options) {
            runOptions(all);
            return true;
        }
        if (size == 0) return true;
        const std::uint8_t sel = data[0];
        std::string_view content = all.substr(1);
        switch (reader) {
        case Reader::PhenoSeq: runPhenoSeq(sel, content, path); break;
        case Reader::PhenoColumns: runPhenoColumns(sel, content, path); break;
        case Reader::CovSelect: runCovSelect(sel, content, path); break;
        case Reader::PhenoNonseq: runPhenoNonseq(sel, content, path); break;
        case Reader::Genotype: runGenotype(sel, content, path); break;
        case Reader::Mapping: runMapping(sel, content, path); break;
        case Reader::WeightFile: runWeightFile(sel, content, path); break;
        case Reader::Vcf: runVcf(sel, content, path); break;
        case Reader::Regions: runRegions(sel, content, path); break;
        case Reader::Options: break;
        }
        return true;
    } catch (const FatalError&) {
        return false;
    }
}

}  // namespace fuzzharness
