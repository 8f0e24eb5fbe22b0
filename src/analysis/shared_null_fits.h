// The secondary traits' null fits shared by the workers of a run. The
// secondary-trait likelihood tests fit the primary trait with the gene's
// count as a design column (their null fit, the costly part of a gene under
// trait-dependent sampling): the sample of such a fit holds that column, so
// its key is the sample's values, and a fit is shared wherever the count and
// the subjects agree (the tests and the summary statistics of a gene, traits
// whose subjects come in the same order). The store is the one of the
// primary trait's engine (stats/shared_fits.h), keyed by these values.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "numeric/containers.h"
#include "stats/em_tds.h"
#include "stats/shared_fits.h"

// The full design of a secondary trait's null fit: the primary sample with
// the gene's count as its first design column, compared value by value.
struct FullDesignKey {
    TdsSample sample;
    friend bool operator==(const FullDesignKey& a, const FullDesignKey& b) { return sameTdsSample(a.sample, b.sample); }
};
inline bool moreSubjects(const FullDesignKey& a, const FullDesignKey& b) { return a.sample.n1 > b.sample.n1; }

using SecondaryNullFits = SharedFits<PrimaryFullFit, FullDesignKey>;

// The primary fit with the burden or count column g (n1 entries) that the
// secondary-trait likelihood tests of `sample` start from
// (fitPrimaryWithBurden): the run's shared one, or one fitted here.
std::shared_ptr<const PrimaryFullFit> primaryFullFitFor(const TdsSample& sample, const DVector& g,
                                                        SecondaryNullFits* shared);

// The genotype covariate each secondary trait's likelihood test of one gene
// fitted the primary trait with: the burden score of a T1, T5 or MB test, the
// all-variant count of the test's variants otherwise; over every sequenced
// subject, in the trait's frame order. The gene's summary statistics take
// the same fit, so a gene and trait cost one EM (and a single study's
// meta-analysis reproduces its tests). A trait the test fitted on fewer
// subjects, or did not fit, has none.
class SecondaryFitCovariates {
public:
    void set(int trait, const DVector& g) {
        if (static_cast<int>(byTrait_.size()) < trait) byTrait_.resize(static_cast<std::size_t>(trait));
        byTrait_[static_cast<std::size_t>(trait - 1)] = g;
    }
    // The covariate of secondary trait `trait` (1-based), if the test fitted one.
    const DVector* of(int trait) const {
        if (trait < 1 || static_cast<int>(byTrait_.size()) < trait) return nullptr;
        const auto& g = byTrait_[static_cast<std::size_t>(trait - 1)];
        return g ? &*g : nullptr;
    }

private:
    std::vector<std::optional<DVector>> byTrait_;
};
