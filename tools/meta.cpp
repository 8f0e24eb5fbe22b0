// meta: meta-analysis of studies from their summary statistics (-meta files).
//
//   meta -burden TEST [-MAF X] [-MAC N] [-ofile FILE] [-table FILE] SUMMARY...
//
// Reads the summary files of one or more studies in step, gene by gene
// (input/summary_walk.h: each file in byte order of its gene IDs, one gene of
// each held at a time), matches the variants of each gene by their site
// (chromosome, position and alleles; by ID where a file gives no site),
// orients every study to the first study's counted allele, sums the
// per-variant scores and their covariance over the studies that
// have the gene, and runs the gene-level test on the sums: one test group per
// trait (and per conditional least-squares trait), titled "<trait>_META", in
// the results file of the program's own format, and with -table the results
// table. Any failure prints one "Error: ..." line and exits with status 1.
// The output names are checked before any summary file is read (a regular
// file or a new name, in a folder that can be written, no summary file and
// not each other), and each output is written under its unfinished name and
// put under its name once both are complete (output/output_stream.h); a
// bad summary file found after the first gene leaves them unfinished.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "base/output_paths.h"
#include "input/summary_walk.h"
#include "output/meta_results.h"
#include "output/output_files.h"
#include "output/output_stream.h"
#include "output/results_table.h"
#include "stats/meta_analysis.h"
#include "stats/score_set_ops.h"
#include "study/test_registry.h"

namespace {

// The -burden values of the tests with a meta-analysis form (the test
// registry, study/test_registry.h), those of one column kind only when
// given, joined by ", " and `last` before the last.
std::string metaTestNames(const char* last, std::optional<ColumnKind> columns = std::nullopt) {
    std::vector<const char*> names;
    for (const GeneTestEntry& test : geneTests())
        if (test.meta && (!columns || test.columns == *columns)) names.push_back(test.option);
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) text += k + 1 == names.size() ? last : ", ";
        text += names[k];
    }
    return text;
}

const std::string& usage() {
    static const std::string text =
        "Usage: meta -burden TEST [options] SUMMARY...\n"
        "Meta-analysis of the summary files written with -meta by several studies\n"
        "(one at least): the per-variant scores and their covariance are summed over\n"
        "the studies that have each gene, and the gene-level test runs on the sums.\n"
        "  -burden TEST   " + metaTestNames(" or ") + "\n"
        "  -MAF X         largest pooled minor-allele frequency of a variant used [0.05]\n"
        "  -MAC N         least pooled carriers of a variant (" + metaTestNames(", ", ColumnKind::Variants) + "),\n"
        "                 of a burden (" + metaTestNames(", ", ColumnKind::Burden) + ") and of a VT column; for VT also the\n"
        "                 least cumulative minor-allele count of a threshold [1]\n"
        "  -ofile FILE    results file [output.txt]\n"
        "  -table FILE    also the results table (bgzip when FILE ends in .gz) [none]\n"
        "  -h             print this help\n";
    return text;
}

constexpr const char* kConditionalMethod = "LS-C";
constexpr const char* kConditionalLabel = "_LS-C";

struct Options {
    const GeneTestEntry* test = nullptr;  // a test with a meta-analysis form
    MetaTestOptions testOptions;
    std::string outFile = "output.txt";
    std::optional<std::string> tableFile;
    std::vector<std::string> files;
};

double realValue(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') throw FatalError("Error: option '" + option + "' needs a number, not '" + text + "'.");
    return v;
}

Options parse(int argc, char** argv, bool& help) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw FatalError("Error: option '" + arg + "' needs a value.");
            return argv[++i];
        };
        if (arg == "-h" || arg == "-help" || arg == "--help") {
            help = true;
            return o;
        } else if (arg == "-burden") {
            const std::string name = value();
            o.test = findTest(name);
            if (!o.test || !o.test->meta)
                throw FatalError("Error: unknown test '" + name + "' for -burden; the tests are " +
                                 metaTestNames(" and ") + ".");
        } else if (arg == "-MAF") {
            o.testOptions.mafBound = realValue(arg, value());
        } else if (arg == "-MAC") {
            o.testOptions.macLowerBound = static_cast<int>(realValue(arg, value()));
        } else if (arg == "-ofile") {
            o.outFile = value();
        } else if (arg == "-table") {
            o.tableFile = value();
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw FatalError("Error: unknown option '" + arg + "'.\n" + usage());
        } else {
            o.files.push_back(arg);
        }
    }
    if (!o.test) throw FatalError("Error: name the test with -burden.\n" + usage());
    if (o.files.empty()) throw FatalError("Error: no summary files given.\n" + usage());
    return o;
}

// A test group: a trait, conditional on the primary trait or not.
struct Group {
    std::string trait;
    bool conditional = false;
    std::string label() const { return conditional ? trait + kConditionalLabel : trait; }
};

bool operator==(const Group& a, const Group& b) { return a.trait == b.trait && a.conditional == b.conditional; }

Group groupOf(const std::string& trait, const std::string& method) {
    return {trait, method == kConditionalMethod};
}

void warnOnLogDifference(const SummaryWalk& walk) {
    const SummaryReader& first = walk.study(0);
    for (std::size_t k = 0; k < walk.studies(); ++k) {
        const SummaryReader& s = walk.study(k);
        if (s.header().logTrait == first.header().logTrait) continue;
        const SummaryReader& logged = s.header().logTrait ? s : first;
        const SummaryReader& plain = s.header().logTrait ? first : s;
        printMessage("Warning: the studies differ in -log: '" + logged.path() +
                     "' analysed the logarithm of the primary trait, '" + plain.path() +
                     "' the trait itself; their scores are not on one scale.");
        return;
    }
}

// A study given twice, as the same file or as two files of one content,
// counts twice. The files are read gene by gene, so their whole content is
// known only at the end: two files are compared whole, each read once more
// before the analysis, only when their openings (header and first row, with
// its scores to 17 digits) are the same, which two studies' files never
// practically are. A file that cannot be read twice (a pipe) is not compared.
void warnOnRepeatedStudies(const SummaryWalk& walk) {
    std::vector<std::optional<std::uint64_t>> content(walk.studies());
    auto contentOf = [&](std::size_t s) -> std::optional<std::uint64_t> {
        std::error_code error;
        if (!content[s] && std::filesystem::is_regular_file(walk.study(s).path(), error))
            content[s] = summaryContentHash(walk.study(s).path());
        return content[s];
    };
    for (std::size_t s = 1; s < walk.studies(); ++s) {
        const SummaryReader& study = walk.study(s);
        for (std::size_t r = 0; r < s; ++r) {
            const SummaryReader& earlier = walk.study(r);
            std::error_code error;
            const bool same = std::filesystem::equivalent(earlier.path(), study.path(), error) && !error;
            if (!same && earlier.openingHash() != study.openingHash()) continue;
            if (!same) {
                const std::optional<std::uint64_t> a = contentOf(r), b = contentOf(s);
                if (!a || !b || *a != *b) continue;
            }
            printMessage("Warning: '" + study.path() +
                         (same ? "' is the same file as '" : "' has the same content as '") + earlier.path() +
                         "'; it counts as a second study.");
            break;
        }
    }
}

// The notes of the genes on their variants, counted over the run (each
// variant of a gene once, whatever the traits), with the first few named.
class VariantNotes {
public:
    explicit VariantNotes(const SummaryWalk& walk) : walk_(walk) {}

    // The notes of one trait's combination of the gene.
    void add(const MetaGene& g) {
        for (const MetaVariantNote& n : g.renamed)
            if (renamed_.seen.insert(key(n)).second)
                note(renamed_, "'" + n.otherId + "' as '" + n.id + "' in '" + path(n) + "'");
        for (const MetaVariantNote& n : g.sharedIds)
            if (shared_.seen.insert(key(n)).second) note(shared_, "'" + n.id + "' in '" + path(n) + "'");
        for (const MetaVariantNote& n : g.carrierGaps)
            if (gaps_.seen.insert(key(n)).second) note(gaps_, "'" + n.id + "' in '" + path(n) + "'");
    }
    // The gene's notes are all added.
    void endGene() {
        for (Count* c : {&renamed_, &shared_, &gaps_}) c->seen.clear();
    }

    void print() const {
        if (renamed_.count > 0)
            printMessage(formatText("Warning: %d variant(s) have other IDs than in an earlier study; their "
                                    "chromosome, position and alleles match them (first: %s).",
                                    renamed_.count, renamed_.first.c_str()));
        if (shared_.count > 0)
            printMessage(formatText("Warning: %d variant ID(s) name a variant of another chromosome, position or "
                                    "alleles than in an earlier study; they are taken as different variants "
                                    "(first: %s). Check that the studies use one genome build.",
                                    shared_.count, shared_.first.c_str()));
        if (gaps_.count > 0)
            printMessage(formatText("Warning: %d variant(s) are counted on the other allele than in a summary file "
                                    "of format version 1, which does not give that allele's carriers; the "
                                    "carriers of its counted allele stand in for -MAC and ACAT-V (first: %s). "
                                    "Write the file again with -meta for format version 2.",
                                    gaps_.count, gaps_.first.c_str()));
    }

private:
    struct Count {
        int count = 0;
        int named = 0;
        std::string first;
        std::set<std::string> seen;  // of the gene
    };
    static std::string key(const MetaVariantNote& n) { return n.id + "\t" + std::to_string(n.study); }
    static constexpr int kNamed = 3;
    void note(Count& c, const std::string& text) {
        ++c.count;
        if (c.named == kNamed) return;
        c.first += (c.named++ > 0 ? ", " : "") + text;
    }
    const std::string& path(const MetaVariantNote& n) const {
        return walk_.study(static_cast<std::size_t>(n.study)).path();
    }

    const SummaryWalk& walk_;
    Count renamed_, shared_, gaps_;
};

std::optional<GenomicRegion> spanOf(const MetaGene& g) {
    std::optional<GenomicRegion> span;
    for (const SummaryVariant& v : g.variants) {
        if (!v.chrom || !v.pos) return std::nullopt;
        if (!span) span = GenomicRegion{*v.chrom, *v.pos, *v.pos};
        if (withoutChr(*v.chrom) != withoutChr(span->chrom)) return std::nullopt;
        span->start = std::min(span->start, *v.pos);
        span->end = std::max(span->end, *v.pos);
    }
    return span;
}

// The outputs against the summary files and each other.
void checkOutputs(const Options& o) {
    std::vector<InputName> inputs;
    for (const std::string& path : o.files) inputs.push_back({path, "one of the summary files"});
    std::vector<OutputName> outputs = {{o.outFile, "-ofile"}};
    if (o.tableFile) outputs.push_back({*o.tableFile, "-table"});
    checkOutputPaths(inputs, outputs, OutputRules{});
}

int run(int argc, char** argv) {
    bool help = false;
    const Options o = parse(argc, argv, help);
    if (help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    checkOutputs(o);
    const GeneTestEntry& choice = *o.test;
    const bool single = choice.columns == ColumnKind::Burden;
    const MetaTest form = *metaForm(choice);

    SummaryWalk walk(o.files);
    const std::size_t studies = walk.studies();
    warnOnLogDifference(walk);
    warnOnRepeatedStudies(walk);
    VariantNotes notes(walk);

    // The groups in order of first appearance, and each study's subjects per group.
    std::vector<Group> groups;
    std::vector<std::map<std::string, int>> subjects(studies);
    // The T1, T5 and MB tests of a least-squares study estimate the error
    // variance with n, not n - coefficients, degrees of freedom.
    std::vector<std::map<std::string, double>> burdenScale(studies);
    for (std::size_t s = 0; s < studies; ++s) {
        for (const SummaryGroup& g : walk.study(s).header().groups) {
            const Group group = groupOf(g.trait, g.method);
            bool known = false;
            for (const Group& h : groups) known = known || h == group;
            if (!known) groups.push_back(group);
            subjects[s][group.label()] = g.subjects;
            burdenScale[s][group.label()] = single ? divisorNFactor(g.subjects, g.coefficients) : 1.0;
        }
    }

    std::vector<std::string> labels;
    for (const Group& g : groups) labels.push_back(g.label());
    OutputStream results(o.outFile);
    results.write(metaResultsHeader(labels, choice.id));
    std::unique_ptr<TableFile> table;
    if (o.tableFile) table = std::make_unique<TableFile>(*o.tableFile, choice.id);

    int written = 0;
    // Per study: the current gene's block of each group label.
    std::vector<std::map<std::string, const SummaryBlock*>> blocks(studies);
    while (walk.next()) {
        const std::string& gene = walk.gene();
        for (std::size_t s = 0; s < studies; ++s) {
            blocks[s].clear();
            if (const SummaryGene* g = walk.blocks(s))
                for (const SummaryRecord& r : g->records) blocks[s][groupOf(r.trait, r.method).label()] = &r.block;
        }
        std::string row = gene;
        bool anyTested = false;
        TableUnit unit{gene, std::nullopt, 0};
        std::vector<TableTest> tests;
        for (const Group& group : groups) {
            const std::string label = group.label();
            std::vector<MetaStudyBlock> present;
            for (std::size_t s = 0; s < studies; ++s) {
                const auto b = blocks[s].find(label);
                if (b == blocks[s].end()) continue;
                present.push_back({b->second, subjects[s][label], walk.study(s).header().observedFrequency,
                                   burdenScale[s][label], static_cast<int>(s)});
            }
            TableTest record{group.trait, group.conditional ? TableMethod::MetaConditional : TableMethod::Meta,
                             0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            std::optional<MetaTestResult> result;
            if (!present.empty()) {
                const MetaGene combined = combineStudies(present);
                for (const std::string& id : combined.warnings)
                    printMessage("Warning: gene " + gene + ", variant " + id +
                                 ": the studies name other alleles; the variant is left out.");
                record.n = combined.subjects;
                result = metaGeneTest(form, combined, o.testOptions);
                if (result->tested && !anyTested) {
                    anyTested = true;
                    unit.nVariants = result->variantsUsed;
                    unit.region = spanOf(combined);
                }
                record.mac = static_cast<int>(result->minorAlleles + 0.5);
                notes.add(combined);
            }
            const bool tested = result && result->tested;
            if (single) {
                row += tested ? metaSingleFields(result->U, result->V, result->test.pvalue)
                              : metaSingleFields(std::nullopt, std::nullopt, std::nullopt);
            } else {
                row += metaMultiFields(tested ? std::optional<GeneTestResult>(result->test) : std::nullopt,
                                       choice.id);
            }
            if (tested) {
                record.statistic = result->test.statistic;
                record.pvalue = single ? result->test.pvalue : printedMultiPvalue(result->test.pvalue);
            }
            tests.push_back(record);
        }
        notes.endGene();
        if (!anyTested) continue;
        results.write(row + "\n");
        if (table) table->append(unit, tests);
        ++written;
    }
    notes.print();
    // Both complete before either is put under its name.
    results.complete();
    if (table) table->complete();
    results.publish();
    if (table) table->publish();
    printMessage(formatText("Meta-analysis of %zu studies: %d gene(s) written to '%s'.", studies, written,
                            o.outFile.c_str()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return runReportingFatalError([&] { return run(argc, argv); });
}
