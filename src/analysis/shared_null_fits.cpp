#include "analysis/shared_null_fits.h"

std::shared_ptr<const PrimaryFullFit> primaryFullFitFor(const TdsSample& sample, const DVector& g,
                                                        SecondaryNullFits* shared) {
    // The fit's sample is the full design (g, z): the key of the shared fits.
    FullDesignKey key{withBurdenColumn(sample, g)};
    if (shared) return shared->get(key, [&key](int) { return fitPrimaryFullDesign(key.sample); });
    return std::make_shared<const PrimaryFullFit>(fitPrimaryFullDesign(key.sample));
}
