/*
 * Builds the -meta summary file. summaryGroups derives each trait and method group with its
 * subject count and null-model coefficient count. makeSummaryHeader gathers the header fields, and
 * summaryHeaderText renders them as a magic line, key–tab–value lines, one line per group and the
 * column line. summaryRows renders one line per variant of a block with its score U and the lower
 * triangle of V. SummaryFile writes the header text when constructed, then appends gene rows until
 * close(), or complete() followed by publish().
 */
#include "output/summary_file.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "base/console.h"
#include "base/errors.h"

namespace {

// Seventeen significant digits, so a double reads back unchanged; 0.1 prints as
// "0.10000000000000001".
constexpr const char* kNumber = "%.17g";

std::string number(double value) { return formatText(kNumber, value); }

// Gives "key\tvalue\n", the layout of every header line after the magic line.
std::string keyLine(const char* key, const std::string& value) { return std::string(key) + "\t" + value + "\n"; }

const char* designName(Design design) {
    switch (design) {
    case Design::TDS: return "TDS";
    case Design::CaseControl: return "CC";
    case Design::Random: return "random";
    }
    // Reached only for a value outside the listed designs.
    return "";
}

// Coefficients of a trait's least-squares null model: the intercept and
// the covariates the trait uses.
int designColumns(const Study& study, int trait) {
    // One for the intercept, plus each of the pheno.p - 1 covariates the trait's row of cov.uses
    // marks. For example, three covariates with two used gives 3.
    int columns = 1;
    for (int k = 0; k < study.pheno.p - 1; ++k)
        if (study.cov.uses[static_cast<std::size_t>(trait)][static_cast<std::size_t>(k)]) ++columns;
    return columns;
}

int observedCount(const DMatrix& values, int rows, int column) {
    int count = 0;
    // Counts the non-NaN entries among the first `rows` rows of one column.
    for (int i = 0; i < rows; ++i)
        if (!std::isnan(values[i][column])) ++count;
    return count;
}

}  // namespace

std::vector<SummaryGroup> summaryGroups(const Settings& settings, const Study& study) {
    const bool mle = settings.mleMode();
    const auto& traits = study.pheno.traitHeader;
    std::vector<SummaryGroup> groups;
    // Without secondary traits there is one group: the primary trait with all n1 subjects, and no
    // coefficient count under MLE.
    if (settings.N_SEC == 0) {
        groups.push_back({traits[0], mle ? "MLE" : "LS", study.pheno.n1,
                          mle ? std::nullopt : std::optional<int>(designColumns(study, 0))});
        return groups;
    }
    for (int s = 1; s <= settings.N_SEC; ++s) {
        // Secondary trait s is column s-1 of sec, counted over the n1 sequenced subjects.
        const int n2 = observedCount(study.pheno.sec, study.pheno.n1, s - 1);
        const std::string& trait = traits[static_cast<std::size_t>(s)];
        if (mle) {
            groups.push_back({trait, "MLE", n2, std::nullopt});
        } else {
            const int columns = designColumns(study, s);
            groups.push_back({trait, "LS-M", n2, columns});
            // The conditional fit has one more coefficient than the marginal one, so 3 columns
            // give LS-M 3 and LS-C 4. The Random design gets no LS-C group.
            if (settings.design != Design::Random) groups.push_back({trait, "LS-C", n2, columns + 1});
        }
    }
    return groups;
}

SummaryHeader makeSummaryHeader(const RunLayout& layout, const Settings& settings, const Study& study,
                                const std::string& program) {
    SummaryHeader h;
    h.program = program;
    h.design = designName(settings.design);
    h.logTrait = settings.logPrimary();
    const bool mle = settings.mleMode();
    // The secondary variance is named only for MLE with secondary traits; otherwise it is NA.
    h.secvar = mle && settings.N_SEC > 0
                   ? (settings.secondaryVariance() == SecondaryVariance::Refit ? "refit" : "fixed")
                   : kSummaryNA;
    h.observedFrequency = study.map.frequencies == FrequencySource::Observed;
    h.sequenced = study.pheno.n1;
    // The nonsequenced count is 0 when nonsequenced subjects are not used, whatever nonseq holds.
    h.nonsequenced = settings.useNonseq() ? study.nonseq.N0 : 0;
    // The groups come from the layout, not from summaryGroups called here.
    h.groups = layout.summaryGroups;
    return h;
}

std::string summaryHeaderText(const SummaryHeader& h) {
    std::string text = std::string(kSummaryMagic) + "\n";
    text += keyLine(kSummaryKeyProgram, h.program);
    text += keyLine(kSummaryKeyFormat, std::to_string(h.formatVersion));
    text += keyLine(kSummaryKeyDesign, h.design);
    text += keyLine(kSummaryKeyLog, h.logTrait ? "yes" : "no");
    text += keyLine(kSummaryKeySecvar, h.secvar);
    text += keyLine(kSummaryKeySequenced, std::to_string(h.sequenced));
    text += keyLine(kSummaryKeyNonsequenced, std::to_string(h.nonsequenced));
    text += keyLine(kSummaryKeyModel, h.model);
    text += keyLine(kSummaryKeyFrequency, h.observedFrequency ? kSummaryObserved : kSummaryMapping);
    for (const SummaryGroup& g : h.groups)
        text += keyLine(kSummaryKeyGroup, g.trait + "\t" + g.method + "\t" + std::to_string(g.subjects) + "\t" +
                                              (g.coefficients ? std::to_string(*g.coefficients) : kSummaryNA));
    text += std::string(kSummaryColumns) + "\n";
    return text;
}

std::string summaryRows(const SummaryBlock& block, const std::string& trait, const std::string& method) {
    std::string text;
    // The gene, trait and method lead every row of the block.
    const std::string lead = block.gene + "\t" + trait + "\t" + method + "\t";
    auto orNA = [](const std::optional<std::string>& value) { return value ? *value : std::string(kSummaryNA); };
    // Fields appended one by one (no temporary strings per field).
    auto field = [&text](const std::string& value) {
        text += '\t';
        text += value;
    };
    for (std::size_t a = 0; a < block.variants.size(); ++a) {
        const SummaryVariant& v = block.variants[a];
        // j indexes both U and the row of V.
        const int j = static_cast<int>(a);
        text += lead;
        text += v.id;
        field(orNA(v.chrom));
        field(v.pos ? formatText("%" PRId64, *v.pos) : std::string(kSummaryNA));
        field(orNA(v.ref));
        field(orNA(v.alt));
        field(v.counted ? std::string(*v.counted == CountedAllele::Ref ? kSummaryRef : kSummaryAlt)
                        : std::string(kSummaryNA));
        field(v.vtFlag ? std::to_string(*v.vtFlag) : std::string(kSummaryNA));
        field(number(v.frequency));
        field(std::to_string(v.carriers));
        field(v.otherCarriers ? std::to_string(*v.otherCarriers) : std::string(kSummaryNA));
        field(std::to_string(v.called));
        field(number(block.U[j]));
        // The lower triangle including the diagonal, so variant j writes j+1 values: the third
        // variant writes V[2][0], V[2][1] and V[2][2], and each row is one field longer than the
        // last.
        for (int k = 0; k <= j; ++k) field(number(block.V[j][k]));
        text += '\n';
    }
    return text;
}

SummaryFile::SummaryFile(const std::string& path, const SummaryHeader& header)
    : SummaryFile(std::make_unique<OutputStream>(path), header) {}

SummaryFile::SummaryFile(std::unique_ptr<OutputStream> out, const SummaryHeader& header) : out_(std::move(out)) {
    // The header text is written as the stream's first content, before any gene rows.
    append(summaryHeaderText(header));
}

SummaryFile::~SummaryFile() = default;

void SummaryFile::append(const std::string& text) { out_->write(text); }

void SummaryFile::close() { out_->finish(); }

void SummaryFile::complete() { out_->complete(); }

void SummaryFile::publish() { out_->publish(); }
