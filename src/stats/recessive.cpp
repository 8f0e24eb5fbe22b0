/*
 * Gives one subject's recessive score. It is 1 when two rare alleles are seen, 0 when fewer are
 * seen and no genotype is missing, and otherwise the chance that the missing genotypes supply the
 * rest.
 */
#include "stats/recessive.h"

#include "base/errors.h"

// Type 1 needs one more allele (1 - P(none)); type 0 needs two
// (1 - P(none) - P(exactly one)).
double probabilityAtLeastTwoRareAlleles(double observed, int nMissing,
                                        const DVector& majorFrequency) {
    const DVector& q = majorFrequency;
    if (observed != 0.0 && observed != 1.0)
        throw NumericalExit(NumericalExit::Kind::RecessiveType, NumericalExit::Stream::Stdout,
                            "Only type=0 or 1 is acceptable\n", "");

    // P0 is the chance that every missing genotype is homozygous major, q_k^2 each; for q = (0.9)
    // it is 0.81, so type 1 gives 0.19.
    double P0 = 1.0;
    for (int k = 0; k < nMissing; ++k) P0 *= q[k] * q[k];
    double impute = 1.0 - P0;
    if (observed == 1.0) return impute;

    // Continuing q = (0.9) with type 0: exactly_one is 2 * 0.1 * 0.9 = 0.18, leaving 0.19 - 0.18 =
    // 0.01, the chance of two rare alleles.
    for (int k = 0; k < nMissing; ++k) {
        double exactly_one = 2.0 * (1.0 - q[k]) * q[k];
        for (int l = 0; l < nMissing; ++l)
            if (l != k) exactly_one *= q[l] * q[l];
        impute -= exactly_one;
    }
    return impute;
}

double recessiveScore(double observed, int nMissing, const DVector& majorFrequency) {
    if (observed >= 2) return 1.0;
    if (nMissing == 0) return 0.0;
    return probabilityAtLeastTwoRareAlleles(observed, nMissing, majorFrequency);
}
