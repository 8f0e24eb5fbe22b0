#include "stats/meta_analysis.h"

#include <cmath>
#include <unordered_map>

#include "stats/score_set_ops.h"
#include "stats/thresholds.h"
#include "stats/variant_weights.h"

namespace {

// A frequency at or below this is no variant (as for the mapping file).
constexpr double kFrequencyLowerBound = 1e-10;
// A rounded minor-allele count closer than this to a whole number is taken as it.
constexpr double kCountTolerance = 1e-6;

struct Alleles {
    std::string counted, other;
};

// The alleles a study counts and does not count, when its file names both.
std::optional<Alleles> namedAlleles(const SummaryVariant& v) {
    if (!v.ref || !v.alt || !v.counted) return std::nullopt;
    if (*v.counted == CountedAllele::Alt) return Alleles{*v.alt, *v.ref};
    return Alleles{*v.ref, *v.alt};
}

bool hasAlleleColumns(const SummaryVariant& v) { return v.ref.has_value() || v.alt.has_value(); }

// Sign of a study's variant against the reference study's, or absent for a mismatch.
std::optional<double> orientation(const SummaryVariant& reference, const SummaryVariant& v) {
    if (!hasAlleleColumns(reference) || !hasAlleleColumns(v)) return 1.0;
    const std::optional<Alleles> a = namedAlleles(reference), b = namedAlleles(v);
    if (!a || !b) return std::nullopt;
    if (a->counted == b->counted && a->other == b->other) return 1.0;
    if (a->counted == b->other && a->other == b->counted) return -1.0;
    return std::nullopt;
}

CountedAllele otherOf(CountedAllele c) { return c == CountedAllele::Ref ? CountedAllele::Alt : CountedAllele::Ref; }

// The pooled carriers of one allele, and the first study that could not give
// them.
struct AlleleCarriers {
    int count = 0;
    std::optional<MetaVariantNote> gap;
};
// Of the reference study's counted allele and of the other one.
struct VariantCarriers {
    AlleleCarriers reference, other;
};

}  // namespace

MetaGene combineStudies(const std::vector<MetaStudyBlock>& studies) {
    MetaGene out;
    // Every variant in order of first appearance, with its reference
    // description, its site and the study it first appears in.
    std::vector<SummaryVariant> all;
    std::vector<std::optional<std::string>> sites;
    std::vector<int> firstStudy;
    std::unordered_map<std::string, std::size_t> bySite, byId;
    std::vector<char> excluded;
    // Each study's columns: the variant's place in `all` and its sign.
    std::vector<std::vector<std::size_t>> place(studies.size());
    std::vector<std::vector<double>> sign(studies.size());
    for (std::size_t s = 0; s < studies.size(); ++s) {
        const MetaStudyBlock& study = studies[s];
        out.subjects += study.subjects;
        out.observedFrequency = out.observedFrequency && study.observedFrequency;
        for (const SummaryVariant& v : study.block->variants) {
            const std::optional<std::string> site = variantSite(v);
            std::optional<std::size_t> match;
            if (site) {
                if (const auto it = bySite.find(*site); it != bySite.end()) match = it->second;
                else if (const auto id = byId.find(v.id); id != byId.end() && !sites[id->second]) match = id->second;
            } else if (const auto id = byId.find(v.id); id != byId.end()) {
                match = id->second;
            }
            if (!match) {
                match = all.size();
                all.push_back(v);
                sites.push_back(site);
                firstStudy.push_back(study.study);
                excluded.push_back(0);
            } else if (site && sites[*match] && all[*match].id != v.id) {
                out.renamed.push_back({v.id, all[*match].id, study.study});
            }
            const std::size_t a = *match;
            if (site && !sites[a]) sites[a] = site;
            if (site) bySite.try_emplace(*site, a);
            const auto [named, isNew] = byId.try_emplace(v.id, a);
            const bool otherSite = !isNew && named->second != a && site && sites[named->second];
            if (otherSite && firstStudy[named->second] != study.study) out.sharedIds.push_back({v.id, "", study.study});
            const std::optional<double> o = orientation(all[a], v);
            if (!o && !excluded[a]) {
                excluded[a] = 1;
                out.warnings.push_back(v.id);
            }
            place[s].push_back(a);
            sign[s].push_back(o.value_or(0.0));
        }
    }
    const std::size_t m = all.size();

    DVector U = dvector(0, static_cast<std::int64_t>(m) - 1);
    DMatrix V = dmatrix(0, static_cast<std::int64_t>(m) - 1, 0, static_cast<std::int64_t>(m) - 1);
    U.fill(0.0);
    V.fill(0.0);
    // The pooled frequency as the first study's plus the weighted mean of the
    // differences from it: exactly the study's own when there is one study
    // (or all agree), which the VT thresholds compare for equality.
    std::vector<std::optional<double>> firstFrequency(m);
    std::vector<double> weightedDifference(m, 0.0), called(m, 0.0);
    std::vector<VariantCarriers> carriers(m);
    std::vector<char> flagged(m, 1), anyFlag(m, 0);
    for (std::size_t s = 0; s < studies.size(); ++s) {
        const SummaryBlock& b = *studies[s].block;
        for (std::size_t j = 0; j < place[s].size(); ++j) {
            const std::size_t a = place[s][j];
            const double sj = sign[s][j];
            const SummaryVariant& v = b.variants[j];
            const int jj = static_cast<int>(j);
            U[static_cast<std::int64_t>(a)] += sj * b.U[jj];
            for (std::size_t k = 0; k < place[s].size(); ++k)
                V[static_cast<std::int64_t>(a)][static_cast<std::int64_t>(place[s][k])] +=
                    studies[s].varianceScale * sj * sign[s][k] * b.V[jj][static_cast<int>(k)];
            const double f = sj < 0 ? 1.0 - v.frequency : v.frequency;
            if (!firstFrequency[a]) firstFrequency[a] = f;
            weightedDifference[a] += (f - *firstFrequency[a]) * v.called;
            called[a] += v.called;
            // The carriers of the reference allele and of the other one; a
            // file without the other allele's carriers has those of its
            // counted allele stand in, noted.
            const bool turned = sj < 0;
            AlleleCarriers& counted = turned ? carriers[a].other : carriers[a].reference;
            AlleleCarriers& other = turned ? carriers[a].reference : carriers[a].other;
            counted.count += v.carriers;
            other.count += v.otherCarriers.value_or(v.carriers);
            if (!v.otherCarriers && !other.gap) other.gap = MetaVariantNote{v.id, "", studies[s].study};
            if (!v.vtFlag) flagged[a] = 0;
            else if (*v.vtFlag == 1) anyFlag[a] = 1;
        }
    }

    std::vector<std::size_t> kept;
    std::vector<double> turn;
    for (std::size_t a = 0; a < m; ++a) {
        if (excluded[a] || !(V[static_cast<std::int64_t>(a)][static_cast<std::int64_t>(a)] > 0)) continue;
        SummaryVariant v = all[a];
        v.frequency = firstFrequency[a].value_or(0.0) + (called[a] > 0 ? weightedDifference[a] / called[a] : 0.0);
        v.called = static_cast<int>(called[a]);
        v.vtFlag = flagged[a] ? std::optional<int>(anyFlag[a] ? 1 : 0) : std::nullopt;
        out.flagged = out.flagged && flagged[a];
        // The minor allele is counted: a pooled frequency above 0.5 turns the variant.
        double t = 1.0;
        if (v.frequency > 0.5) {
            t = -1.0;
            v.frequency = 1.0 - v.frequency;
            if (v.counted) v.counted = otherOf(*v.counted);
        }
        const AlleleCarriers& counted = t > 0 ? carriers[a].reference : carriers[a].other;
        const AlleleCarriers& other = t > 0 ? carriers[a].other : carriers[a].reference;
        v.carriers = counted.count;
        v.otherCarriers = other.gap ? std::nullopt : std::optional<int>(other.count);
        if (counted.gap) out.carrierGaps.push_back(*counted.gap);
        kept.push_back(a);
        turn.push_back(t);
        out.variants.push_back(std::move(v));
    }
    const auto n = static_cast<std::int64_t>(kept.size());
    out.U = dvector(0, n - 1);
    out.V = dmatrix(0, n - 1, 0, n - 1);
    for (std::int64_t j = 0; j < n; ++j) {
        const auto a = static_cast<std::int64_t>(kept[static_cast<std::size_t>(j)]);
        const double tj = turn[static_cast<std::size_t>(j)];
        out.U[j] = tj * U[a];
        for (std::int64_t k = 0; k < n; ++k)
            out.V[j][k] = tj * turn[static_cast<std::size_t>(k)] * V[a][static_cast<std::int64_t>(kept[static_cast<std::size_t>(k)])];
    }
    return out;
}

namespace {

// A pooled minor-allele count 2 N f, taken as a whole number when it is one.
double minorAlleleCount(const SummaryVariant& v) {
    const double count = 2.0 * v.called * v.frequency;
    const double whole = std::round(count);
    return std::fabs(count - whole) < kCountTolerance ? whole : count;
}

MetaTestResult singleBurden(WeightRule rule, const MetaGene& g, const std::vector<std::size_t>& used,
                            const MetaTestOptions& options) {
    MetaTestResult r;
    std::vector<double> w(used.size(), 0.0);
    double total = 0.0;
    for (std::size_t a = 0; a < used.size(); ++a) {
        const SummaryVariant& v = g.variants[used[a]];
        if (rule == WeightRule::MadsenBrowning) {
            if (!(v.frequency < options.mafBound)) continue;
            // The Madsen-Browning weight, from the pooled counts when every
            // study observed its frequencies.
            const double t = g.observedFrequency ? madsenBrowningFrequency(minorAlleleCount(v), v.called) : v.frequency;
            w[a] = madsenBrowningWeight(t);
        } else {
            w[a] = inBurden(rule, v.frequency) ? 1.0 : 0.0;
        }
        if (w[a] != 0.0) {
            ++r.variantsUsed;
            r.minorAlleles += minorAlleleCount(v);
        }
        total += w[a];
    }
    if (total == 0) return r;
    r.tested = true;
    int carriers = 0;
    for (std::size_t a = 0; a < used.size(); ++a)
        if (w[a] != 0.0) carriers += g.variants[used[a]].carriers;
    if (carriers < options.macLowerBound) return r;
    const ScoreSet s = weightedSums(g.U, g.V, used, {w});
    if (s.usableColumns == 0) return r;
    r.U = s.U[0];
    r.V = s.V[0][0];
    r.test.statistic = *r.U / std::sqrt(*r.V);
    r.test.pvalue = singleScorePvalue(*r.test.statistic);
    return r;
}

MetaTestResult variableThreshold(const MetaGene& g, const std::vector<std::size_t>& used,
                                 const MetaTestOptions& options) {
    MetaTestResult r;
    const auto m = static_cast<std::int64_t>(used.size());
    DVector maf = dvector(0, m - 1), count = dvector(0, m - 1);
    for (std::int64_t a = 0; a < m; ++a) {
        const SummaryVariant& v = g.variants[used[static_cast<std::size_t>(a)]];
        maf[a] = v.frequency;
        // A mapping file's frequency says nothing of the study's counts:
        // its carriers stand in for the minor alleles observed.
        count[a] = g.observedFrequency ? minorAlleleCount(v) : v.carriers;
    }
    std::vector<double> thresholds;
    if (g.flagged) {
        for (std::int64_t a = 0; a < m; ++a)
            if (g.variants[used[static_cast<std::size_t>(a)]].vtFlag == 1) thresholds.push_back(maf[a]);
    } else {
        const VtThresholds own = vtThresholds(static_cast<int>(m), maf, count, options.macLowerBound);
        for (int t = 0; t < own.count; ++t) thresholds.push_back(own.values[t]);
    }
    if (thresholds.empty()) return r;
    r.tested = true;
    std::vector<std::vector<double>> weights;
    for (double threshold : thresholds) {
        std::vector<double> w(used.size(), 0.0);
        for (std::int64_t a = 0; a < m; ++a)
            if (maf[a] <= threshold) w[static_cast<std::size_t>(a)] = 1.0;
        weights.push_back(std::move(w));
    }
    for (std::int64_t a = 0; a < m; ++a)
        for (double threshold : thresholds)
            if (maf[a] <= threshold) {
                ++r.variantsUsed;
                r.minorAlleles += count[a];
                break;
            }
    ScoreSet columns = weightedSums(g.U, g.V, used, weights);
    // A column with too few carriers is dropped, as the engines drop one.
    for (std::size_t c = 0; c < weights.size(); ++c) {
        int carriers = 0;
        for (std::int64_t a = 0; a < m; ++a)
            if (weights[c][static_cast<std::size_t>(a)] != 0.0)
                carriers += g.variants[used[static_cast<std::size_t>(a)]].carriers;
        const auto k = static_cast<std::int64_t>(c);
        if (carriers >= options.macLowerBound || !(columns.V[k][k] > 0)) continue;
        columns.U[k] = 0.0;
        for (std::int64_t d = 0; d < static_cast<std::int64_t>(weights.size()); ++d) columns.V[k][d] = columns.V[d][k] = 0.0;
        --columns.usableColumns;
    }
    r.test = vtTest(columns);
    return r;
}

}  // namespace

MetaTestResult metaGeneTest(MetaTest test, const MetaGene& g, const MetaTestOptions& options) {
    std::vector<std::size_t> used;
    for (std::size_t j = 0; j < g.variants.size(); ++j) {
        const double f = g.variants[j].frequency;
        if (f >= kFrequencyLowerBound && f <= options.mafBound) used.push_back(j);
    }
    if (used.empty()) return {};
    if (const auto* burden = std::get_if<MetaBurden>(&test)) return singleBurden(burden->rule, g, used, options);
    if (std::holds_alternative<MetaThresholds>(test)) return variableThreshold(g, used, options);
    // A variant of too few carriers is no column of the per-variant tests.
    std::erase_if(used, [&](std::size_t j) { return g.variants[j].carriers < options.macLowerBound; });
    if (used.empty()) return {};
    // The per-variant tests: one column per variant (every pooled variance
    // is positive).
    MetaTestResult r;
    r.tested = true;
    r.variantsUsed = static_cast<int>(used.size());
    const auto m = static_cast<std::int64_t>(used.size());
    ScoreSet s = selectColumns(g.U, g.V, used);
    DVector maf = dvector(0, m - 1);
    for (std::int64_t a = 0; a < m; ++a) {
        const SummaryVariant& v = g.variants[used[static_cast<std::size_t>(a)]];
        maf[a] = v.frequency;
        r.minorAlleles += minorAlleleCount(v);
        s.carrierCounts.push_back(v.carriers);
        s.minorAlleleCounts.push_back(static_cast<int>(minorAlleleCount(v)));
    }
    r.test = std::get<MetaVariantTest>(test).test(s, maf);
    return r;
}
