#include "output/gene_output.h"

#include <cmath>
#include <stdexcept>

#include "output/summary_file.h"

namespace {

// Printed (without a line end) when the SKAT covariance has no positive eigenvalue.
constexpr const char* kNoPositiveEigenvalueNotice = "No Eigenvalue is bigger than 0!!";
// Fields of a single-score group: U, V, P-value, Beta_est, Beta_se.
constexpr int kSingleGroupFields = 5;
// Fields of a multi-score group before the test's extra columns: Statistic, P-value.
constexpr int kMultiGroupFields = 2;

std::string noticeText(const RunLayout& layout, const GeneResult& gene, const Notice& notice) {
    switch (notice.kind) {
    case NoticeKind::EmNotConverged: return kEmNotConvergedWarning;
    case NoticeKind::NoPositiveEigenvalue: return kNoPositiveEigenvalueNotice;
    case NoticeKind::InaccuratePvalue: return accuracyWarning(gene.id, layout.test->consoleName);
    case NoticeKind::Trouble:
        return numericalTroubleWarning(gene.id, notice.trouble == GeneTrouble::SingularMatrix);
    }
    return "";
}

const char* troubleToken(GeneTrouble trouble) {
    return trouble == GeneTrouble::SingularMatrix ? kTokenSingularMatrix : kTokenNonIntegerGenotype;
}

// A single-score group that ran: its results fields and log tokens. A
// likelihood fit that did not converge is said first; the conditional
// least-squares group adds no full stop of its own.
void singleTested(const GroupLayout& layout, const GroupResult& g, std::string& results, std::string& log) {
    const bool likelihood = layout.method == TableMethod::MLE;
    const bool converged = !likelihood || (g.em && g.em->converged);
    if (!converged) log += kTokenNonConvergence;
    if (g.pvalue) {
        results += g.effect ? singleGroup(g.U, g.V, *g.pvalue, g.effect->estimate, g.effect->standardError)
                            : singleGroupWithoutEstimate(g.U, g.V, *g.pvalue);
        if (converged && layout.method != TableMethod::LSConditional) log += kTokenOK;
    } else {
        results += g.effect ? singleGroupUndefined(g.effect->estimate, g.effect->standardError)
                            : singleGroupUndefinedWithoutEstimate();
        log += kTokenUndefinedV;
    }
}

// The table's record of a group: its counts, and the results of a test that ran.
TableTest tableRecord(const RunLayout& layout, const TraitLayout& trait, const GroupLayout& group,
                      const GroupResult& g) {
    TableTest t{trait.name, group.method, g.subjects, g.minorAlleles,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    t.carriers = g.carriers;
    t.frequency = g.frequency;
    if (g.state != GroupState::Tested) return t;
    if (layout.test->multiScore()) {
        if (g.test && g.test->statistic) {
            t.statistic = g.test->statistic;
            t.pvalue = printedMultiPvalue(g.test->pvalue);
        }
        return t;
    }
    t.pvalue = g.pvalue;
    if (g.effect) {
        t.beta = g.effect->estimate;
        t.se = g.effect->standardError;
    }
    if (g.pvalue) t.statistic = g.U / std::sqrt(g.V);
    return t;
}

// Detail lines of one trait: per column its lead, score and covariance row,
// then with the conditional test the conditional score and covariance row.
// The leads' counts are the first score set's: they come from the column
// checks, which do not depend on the design, so the two score sets agree.
std::string detailLines(const RunLayout& layout, const GeneResult& gene, const ScoreSet& s, const ScoreSet* cond) {
    const ColumnKind kind = layout.test->columns;
    const int K = static_cast<int>(gene.columns.size());
    std::string text;
    for (int i = 0; i < K; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const ColumnLabel& column = gene.columns[ii];
        if (kind == ColumnKind::Thresholds)
            text += detailLeadVT(gene.id, column.frequency, s.carrierCounts[ii], s.U[i]);
        else if (kind == ColumnKind::WeightColumns)
            text += detailLeadTmax(gene.id, s.minorAlleleCounts[ii], s.U[i]);
        else
            text += detailLeadSKAT(gene.id, column.variant, column.frequency, s.carrierCounts[ii], s.U[i]);
        text += detailCovRow(s.V, i, K, layout.fullDetailRows);
        if (cond) {
            text += detailScore(cond->U[i]);
            text += detailCovRow(cond->V, i, K, false);
        }
        text += "\n";
    }
    return text;
}

// One trait's part of a single-score row: its log count, then its groups'
// fields and tokens, or NA fields and the reason none ran.
void singleTrait(const TraitLayout& trait, const GroupResult* groups, std::string& results, std::string& log) {
    const GroupResult& first = groups[0];
    log += logCount(first.carriersLogged);
    const int fields = kSingleGroupFields * static_cast<int>(trait.groups.size());
    switch (first.state) {
    case GroupState::ChecksFailed:
        results += naFields(fields);
        log += warningTokens(first.checks);
        return;
    case GroupState::Trouble:
        results += naFields(fields);
        log += troubleToken(first.trouble.value_or(GeneTrouble::SingularMatrix));
        return;
    case GroupState::Tested:
        for (std::size_t k = 0; k < trait.groups.size(); ++k) singleTested(trait.groups[k], groups[k], results, log);
        return;
    }
}

// One trait's part of a multi-score row and its detail lines.
void multiTrait(const RunLayout& layout, const GeneResult& gene, const TraitLayout& trait,
                const GroupResult* groups, std::string& results, std::string& details) {
    const GroupResult& first = groups[0];
    if (first.state != GroupState::Tested) {
        results += naFields(traitFieldCount(layout, trait));
        return;
    }
    for (std::size_t k = 0; k < trait.groups.size(); ++k) {
        const GroupResult& g = groups[k];
        const GeneTestResult none;
        const GeneTestResult& test = g.test ? *g.test : none;
        const std::string parts = extraColumnFields(layout.test->id, test.parts);
        results += test.statistic ? multiPair(*test.statistic, test.pvalue) + parts : multiNAPair() + parts;
    }
    if (!first.scores) return;
    const bool conditional = trait.groups.size() > 1 && trait.groups[1].method == TableMethod::LSConditional;
    const ScoreSet* cond = conditional && groups[1].scores ? groups[1].scores.get() : nullptr;
    details = detailLines(layout, gene, *first.scores, cond);
}

// Appends the rows of `gene` to `text` (all but its console and table
// text); `tests` receives the table's records.
void format(const RunLayout& layout, const GeneResult& gene, GeneText& text, std::vector<TableTest>& tests) {
    for (const SummaryScores& block : gene.summary) {
        const SummaryGroup& group = layout.summaryGroups.at(block.group);
        text.summary += summaryRows(block.block, group.trait, group.method);
    }
    if (!gene.written) return;

    const bool multi = layout.test->multiScore();
    std::size_t groupCount = 0;
    for (const TraitLayout& trait : layout.traits) groupCount += trait.groups.size();
    for (const ResultRow& row : gene.rows) {
        if (row.groups.size() != groupCount)
            throw std::logic_error("formatGene: a row of " + gene.id + " does not have the layout's groups");
        text.results += gene.id;
        if (layout.withLog) text.log += gene.id;
        std::size_t next = 0;
        for (const TraitLayout& trait : layout.traits) {
            const GroupResult* groups = row.groups.data() + next;
            next += trait.groups.size();
            if (multi) {
                std::string details;
                multiTrait(layout, gene, trait, groups, text.results, details);
                text.details.emplace_back(trait.detailFile, details);
            } else {
                std::string log;
                singleTrait(trait, groups, text.results, log);
                if (layout.withLog) text.log += log;
            }
            for (std::size_t k = 0; k < trait.groups.size(); ++k)
                tests.push_back(tableRecord(layout, trait, trait.groups[k], groups[k]));
        }
        text.results += "\n";
        if (layout.withLog) text.log += "\n";
    }
}

TableUnit tableUnit(const GeneResult& gene) {
    return {gene.id, gene.region, gene.variantsUsed, gene.alleles};
}

}  // namespace

std::string warningTokens(const ScoreChecks& checks) {
    std::string tokens;
    if (checks.tooFewCarriers) tokens += kTokenLowMAC;
    if (checks.singleValued) tokens += kTokenSingularScore;
    if (checks.collinear) tokens += kTokenSingularCovariates;
    return tokens;
}

int traitFieldCount(const RunLayout& layout, const TraitLayout& trait) {
    const int perGroup = layout.test->multiScore()
                             ? kMultiGroupFields + static_cast<int>(layout.test->extraColumns.size())
                             : kSingleGroupFields;
    return perGroup * static_cast<int>(trait.groups.size());
}

std::string noticesText(const RunLayout& layout, const GeneResult& gene) {
    std::string text;
    for (const Notice& notice : gene.notices) text += noticeText(layout, gene, notice);
    return text;
}

GeneText formatGene(const RunLayout& layout, const GeneResult& gene) {
    GeneText text;
    text.console = noticesText(layout, gene);
    std::vector<TableTest> tests;
    format(layout, gene, text, tests);
    if (gene.written) text.table = tableRows(tableUnit(gene), tests, layout.test->tableName);
    return text;
}

void appendGeneRows(const RunLayout& layout, const GeneResult& gene, GeneRows& rows) {
    GeneText text;
    text.results = std::move(rows.results);
    text.log = std::move(rows.log);
    text.details = std::move(rows.details);
    text.summary = std::move(rows.summary);
    format(layout, gene, text, rows.tests);
    rows.results = std::move(text.results);
    rows.log = std::move(text.log);
    rows.details = std::move(text.details);
    rows.summary = std::move(text.summary);
}

RunLayout makeRunLayout(const Settings& settings, const Study& study) {
    RunLayout layout;
    layout.test = &settings.test();
    const bool multi = layout.test->multiScore();
    const bool mle = settings.mleMode();
    layout.withLog = !multi;
    const auto trait = [&](int s, std::vector<TableMethod> methods) {
        TraitLayout t;
        t.trait = s;
        t.name = study.pheno.traitHeader[static_cast<std::size_t>(s)];
        for (TableMethod method : methods) t.groups.push_back({s, method});
        if (multi) t.detailFile = detailFileName(settings.outFile(), t.name);
        return t;
    };
    if (settings.N_SEC == 0) {
        layout.traits.push_back(trait(0, {mle ? TableMethod::MLE : TableMethod::LS}));
    } else {
        for (int s = 1; s <= settings.N_SEC; ++s) {
            if (mle)
                layout.traits.push_back(trait(s, {TableMethod::MLE}));
            else if (settings.design == Design::Random)
                layout.traits.push_back(trait(s, {TableMethod::LSMarginal}));
            else
                layout.traits.push_back(trait(s, {TableMethod::LSMarginal, TableMethod::LSConditional}));
        }
    }
    // Random sampling, least squares, secondary traits: the detail lines
    // show whole covariance rows, except VT's.
    layout.fullDetailRows = multi && !mle && settings.N_SEC > 0 && settings.design == Design::Random &&
                            layout.test->columns != ColumnKind::Thresholds;
    if (settings.summaryFile) layout.summaryGroups = summaryGroups(settings, study);
    return layout;
}

