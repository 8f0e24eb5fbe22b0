#include "analysis/shared_null_fits.h"

std::shared_ptr<const PrimaryFullFit> primaryFullFitFor(const TdsSample& sample, const DVector& g,
                                                        SharedNullFits<PrimaryFullFit>* shared) {
    // The fit's sample is the full design (g, z): the key of the shared fits.
    const TdsSample full = withBurdenColumn(sample, g);
    const auto build = [](const TdsSample& s, int) { return fitPrimaryFullDesign(s); };
    if (shared) return shared->get(full, build);
    return std::make_shared<const PrimaryFullFit>(build(full, 1));
}
