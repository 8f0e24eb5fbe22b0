// Which fit a gene's secondary-trait likelihood test used, for its summary
// statistics to take the same one.
#pragma once

#include <optional>
#include <vector>

#include "numeric/containers.h"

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
