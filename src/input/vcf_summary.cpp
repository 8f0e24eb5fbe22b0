#include "input/vcf_summary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/console.h"
#include "base/errors.h"

namespace {

// The memory set aside for the genotypes kept by the summary pass, and the
// largest share of the subjects (1 in kKeptShare) that may differ from a
// kept variant's common genotype.
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;
constexpr std::size_t kKeptShare = 16;

// An ALT allele that is a variant: not the deletion placeholder "*", not a
// symbolic allele ("<DEL>", the gVCF "<*>") or breakend ("A[2:321["), not
// REF again.
bool isVariantAllele(std::string_view ref, std::string_view alt) {
    if (alt == "*" || alt == ref) return false;
    return alt.find_first_of("<>[]") == std::string_view::npos;
}

std::string placeOf(const GenoSummary& gs, std::size_t v) {
    return gs.chrom[v] + ":" + std::to_string(gs.pos[v]) + ":" + gs.ref[v] + ":" + gs.alt[v];
}

// Runs of variants that share a key: `order` sorted by (hash, index), then
// the variants of each run of equal hashes grouped by `same`. Calls
// `group` with each group of two or more variants, in file order.
template <typename Hash, typename Same, typename Group>
void forEachSharedKey(std::size_t n, Hash hash, Same same, Group group) {
    std::vector<std::pair<std::size_t, int>> keyed(n);
    for (std::size_t v = 0; v < n; ++v) keyed[v] = {hash(v), static_cast<int>(v)};
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> run, members;
    for (std::size_t k = 0; k < n;) {
        std::size_t j = k + 1;
        while (j < n && keyed[j].first == keyed[k].first) ++j;
        if (j - k > 1) {
            run.clear();
            for (std::size_t m = k; m < j; ++m) run.push_back(keyed[m].second);
            // Equal hashes, different keys: split the run by key.
            while (!run.empty()) {
                members.clear();
                std::vector<int> rest;
                for (int v : run) (same(run.front(), v) ? members : rest).push_back(v);
                if (members.size() > 1) group(members);
                run.swap(rest);
            }
        }
        k = j;
    }
}

template <typename T>
void keepMarked(std::vector<T>& values, const std::vector<char>& keep) {
    std::size_t out = 0;
    for (std::size_t v = 0; v < values.size(); ++v) {
        if (!keep[v]) continue;
        if (out != v) values[out] = std::move(values[v]);
        ++out;
    }
    values.resize(out);
}

// Leaves out every variant that repeats the CHROM, POS, REF and ALT of an
// earlier one, with a warning naming the first.
void dropRepeatedVariants(GenoSummary& gs, const std::string& path) {
    const std::size_t n = gs.geno_snpID.size();
    std::vector<char> keep(n, 1);
    int repeated = 0;
    std::optional<int> first;
    const std::hash<std::string> h;
    forEachSharedKey(
        n,
        [&](std::size_t v) {
            return h(gs.chrom[v]) ^ (std::hash<std::int64_t>()(gs.pos[v]) * 31) ^ (h(gs.ref[v]) * 131) ^
                   (h(gs.alt[v]) * 1313);
        },
        [&](int a, int b) {
            const auto x = static_cast<std::size_t>(a), y = static_cast<std::size_t>(b);
            return gs.pos[x] == gs.pos[y] && gs.chrom[x] == gs.chrom[y] && gs.ref[x] == gs.ref[y] && gs.alt[x] == gs.alt[y];
        },
        [&](const std::vector<int>& members) {
            for (std::size_t m = 1; m < members.size(); ++m) {
                keep[static_cast<std::size_t>(members[m])] = 0;
                ++repeated;
                if (!first || members[m] < *first) first = members[m];
            }
        });
    if (repeated == 0) return;
    const std::string name = placeOf(gs, static_cast<std::size_t>(*first));
    if (gs.otherAllele.size() == n)
        for (std::size_t v = 0; v < n; ++v)
            if (!keep[v] && gs.otherAllele[v]) --gs.countedOnOther;
    keepMarked(gs.lineOffset, keep);
    keepMarked(gs.geno_snpID, keep);
    keepMarked(gs.geno_AVC, keep);
    keepMarked(gs.geno_MAC, keep);
    keepMarked(gs.geno_maf, keep);
    keepMarked(gs.geno_singular, keep);
    keepMarked(gs.chrom, keep);
    keepMarked(gs.pos, keep);
    keepMarked(gs.altAllele, keep);
    keepMarked(gs.ref, keep);
    keepMarked(gs.alt, keep);
    keepMarked(gs.alleleCount, keep);
    keepMarked(gs.otherAllele, keep);
    keepMarked(gs.kept.variants, keep);
    printMessage(formatText("Warning: %d variant(s) of '%s' repeat the CHROM, POS, REF and ALT of an earlier record "
                            "(first: %s); each is used once, from its first record.\n",
                            repeated, path.c_str(), name.c_str()));
}

// Names CHROM:POS:REF:ALT every variant whose ID (its record's) names other
// variants too, as the records of a split multi-allelic site share theirs,
// keeping which variants each such ID named; warns with the first IDs.
void renameSharedIDs(GenoSummary& gs, const std::string& path) {
    std::vector<SharedVariantID> shared;
    const std::hash<std::string> h;
    forEachSharedKey(
        gs.geno_snpID.size(), [&](std::size_t v) { return h(gs.geno_snpID[v]); },
        [&](int a, int b) { return gs.geno_snpID[static_cast<std::size_t>(a)] == gs.geno_snpID[static_cast<std::size_t>(b)]; },
        [&](const std::vector<int>& members) {
            shared.push_back({gs.geno_snpID[static_cast<std::size_t>(members.front())], members});
        });
    if (shared.empty()) return;
    std::sort(shared.begin(), shared.end(),
              [](const SharedVariantID& a, const SharedVariantID& b) { return a.variants.front() < b.variants.front(); });
    std::string first;
    for (std::size_t k = 0; k < shared.size() && k < 3; ++k) first += (k ? ", " : "") + shared[k].id;
    for (const SharedVariantID& s : shared)
        for (int v : s.variants) gs.geno_snpID[static_cast<std::size_t>(v)] = placeOf(gs, static_cast<std::size_t>(v));
    printMessage(formatText("Warning: %d ID(s) of '%s' name several variants each (first: %s); those variants are "
                            "named CHROM:POS:REF:ALT, and a mapping row naming such an ID stands for all of them.\n",
                            static_cast<int>(shared.size()), path.c_str(), first.c_str()));
    gs.sharedIDs = std::move(shared);
}

// The summaries of one ALT allele over the subjects, as a text genotype
// line with its genotypes would give them.
struct AlleleSummary {
    bool other = false;  // counted on the other alleles
    double called = 0, mac = 0, alleles = 0, lo = 0, hi = 0;
};

AlleleSummary summariseAllele(VcfFile& file, int alt, bool dosage, std::vector<double>& genotypes,
                              std::vector<int>& ploidy) {
    AlleleSummary sum;
    AlleleTally t;
    if (!dosage && file.tally(alt, t)) {
        // Whole counts: the sums are exact in any order.
        sum.other = 2.0 * t.copies > t.alleles;
        sum.called = t.called;
        sum.alleles = t.alleles;
        sum.mac = sum.other ? t.alleles - t.copies : t.copies;
        sum.lo = sum.other ? t.otherLo : t.countLo;
        sum.hi = sum.other ? t.otherHi : t.countHi;
        return sum;
    }
    file.alleleCounts(alt, dosage, genotypes, ploidy);
    double copies = 0.0;
    for (std::size_t i = 0; i < genotypes.size(); ++i) {
        if (std::isnan(genotypes[i])) continue;
        copies += genotypes[i];
        sum.alleles += ploidy[i];
    }
    sum.other = 2.0 * copies > sum.alleles;
    if (sum.other)
        for (std::size_t i = 0; i < genotypes.size(); ++i) genotypes[i] = ploidy[i] - genotypes[i];
    for (double g : genotypes) {
        if (std::isnan(g)) continue;
        if (sum.called == 0.0) {
            sum.lo = g;
            sum.hi = g;
        } else {
            if (g < sum.lo) sum.lo = g;
            if (g > sum.hi) sum.hi = g;
        }
        sum.called += 1.0;
        sum.mac += g;
    }
    return sum;
}

}  // namespace

GenoSummary readVcfSummary(const Settings& settings, const PhenoSeq& pheno) {
    printMessage("\nGENOTYPE FILE ..........");
    const std::string& path = *settings.vcfFile;
    VcfFile file(path);
    // htslib could parse only these samples (bcf_hdr_set_samples), but its
    // parser (1.16) then overruns a buffer on some malformed records; every
    // sample is parsed.
    const std::vector<int> columns =
        matchSubjectsToSamples(pheno.subjectIDs, file.samples(), settings.seqPheno(), path);
    const std::size_t n1 = columns.size();

    file.setSubjects(columns);
    GenoSummary gs;
    std::vector<double> genotypes(n1);
    std::vector<int> ploidy(n1);
    int notVariants = 0;
    for (;;) {
        const std::int64_t position = file.tell();
        if (!file.next()) break;
        for (int alt = 1; alt <= file.altCount(); ++alt) {
            if (!isVariantAllele(file.allele(0), file.allele(alt))) {
                ++notVariants;
                continue;
            }
            const AlleleSummary sum = summariseAllele(file, alt, settings.dosage, genotypes, ploidy);
            gs.lineOffset.push_back(position);
            gs.geno_snpID.push_back(file.variantID(alt));
            gs.geno_AVC.push_back(sum.called);
            gs.geno_MAC.push_back(sum.mac);
            // The counted allele's frequency among the called alleles: two
            // per diploid call, one per haploid call.
            gs.geno_maf.push_back(sum.called > 0.0 ? sum.mac / sum.alleles : 0.0);
            gs.geno_singular.push_back(sum.called == 0.0 || sum.lo == sum.hi ? 1 : 0);
            gs.chrom.push_back(file.chrom());
            gs.pos.push_back(file.pos());
            gs.altAllele.push_back(alt);
            gs.ref.push_back(file.allele(0));
            gs.alt.push_back(file.allele(alt));
            gs.alleleCount.push_back(file.altCount() + 1);
            gs.otherAllele.push_back(sum.other ? 1 : 0);
            if (sum.other) ++gs.countedOnOther;
            // The genes read a rarer variant's genotypes from memory.
            if (!settings.dosage &&
                !(gs.kept.bytes() < kKeptBytes && file.keep(alt, sum.other, n1 / kKeptShare, gs.kept)))
                gs.kept.variants.emplace_back();
        }
    }
    if (!file.endMarkerPresent())
        throw FatalError(
            formatText("fail\nError: '%s' is cut short: its bgzip end-of-file block is missing.", path.c_str()));
    if (gs.geno_AVC.empty() && notVariants > 0)
        throw FatalError(formatText("fail\nError: '%s' holds no variant: its %d ALT allele(s) are all *, symbolic "
                                    "alleles or REF again.",
                                    path.c_str(), notVariants));
    if (gs.geno_AVC.empty())
        throw FatalError(formatText("fail\nError: '%s' holds no variant (no record with an ALT allele).", path.c_str()));
    printMessage("successful");
    std::vector<char> matched(file.samples().size(), 0);
    for (int c : columns) matched[static_cast<std::size_t>(c)] = 1;
    const auto unmatched = std::count(matched.begin(), matched.end(), 0);
    if (unmatched > 0)
        printMessage(formatText("Note: %d sample(s) of '%s' have no line in '%s'; they are left out.\n",
                                static_cast<int>(unmatched), path.c_str(), settings.seqPheno().c_str()));
    if (notVariants > 0)
        printMessage(formatText("Note: %d ALT allele(s) of '%s' are not variants (*, a symbolic allele such as <DEL>, "
                                "or REF again); they are left out.\n",
                                notVariants, path.c_str()));
    dropRepeatedVariants(gs, path);
    renameSharedIDs(gs, path);
    gs.N_SNP_ALL = static_cast<int>(gs.geno_AVC.size());
    return gs;
}
