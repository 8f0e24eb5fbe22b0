#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/vector_exp.h"

namespace {

const std::vector<ExpVariant> kVariants = {ExpVariant::Scalar, ExpVariant::Sse2, ExpVariant::Avx2};

// Arguments over the range of the E-step, with the edges of the double range:
// underflow to subnormals and to zero, overflow, and the special values.
std::vector<double> arguments() {
    std::vector<double> x;
    for (int k = 0; k <= 4000; k++) x.push_back(-750.0 + 0.1875 * k);  // -750 .. 0
    for (double v : {1e-300, -1e-300, 0.0, -0.0, 1.0, 0.5, 3.25, 700.0, 709.7, 710.0, -708.4,
                     -708.5, -745.0, -746.0, -1e6, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        x.push_back(v);
    return x;
}

}  // namespace

TEST(VectorExp, EveryVariantAgreesWithStdExpToAFewUlp) {
    const std::vector<double> x = arguments();
    for (ExpVariant v : kVariants) {
        if (!expVariantAvailable(v)) continue;
        std::vector<double> out(x.size());
        expArrayBy(v, x.data(), out.data(), static_cast<std::int64_t>(x.size()));
        for (size_t k = 0; k < x.size(); k++) {
            const double ref = std::exp(x[k]);
            if (ref == 0.0 || std::isinf(ref)) {
                EXPECT_EQ(out[k], ref) << expVariantName(v) << " x = " << x[k];
            } else if (ref < std::numeric_limits<double>::min()) {
                // Subnormal results keep fewer bits: compare absolutely.
                EXPECT_NEAR(out[k], ref, 4 * std::numeric_limits<double>::denorm_min())
                    << expVariantName(v) << " x = " << x[k];
            } else {
                // libmvec's documented bound: 4 ulp.
                EXPECT_NEAR(out[k], ref, 4 * std::numeric_limits<double>::epsilon() * ref)
                    << expVariantName(v) << " x = " << x[k];
            }
        }
    }
    std::vector<double> nan = {std::nan("")}, out(1);
    expArray(nan.data(), out.data(), 1);
    EXPECT_TRUE(std::isnan(out[0]));
}

TEST(VectorExp, ResultDoesNotDependOnPositionOrLengthAndMayBeInPlace) {
    // Each length from 0 to 9 puts the last elements in partly filled vectors;
    // every element must equal the one computed inside a long array.
    const std::vector<double> x = {-0.3, -1.7, -12.5, -80.25, -0.001, -3.0, -700.5, -5.5, -2.25};
    for (ExpVariant v : kVariants) {
        if (!expVariantAvailable(v)) continue;
        std::vector<double> longArray;
        for (int rep = 0; rep < 5; rep++) longArray.insert(longArray.end(), x.begin(), x.end());
        std::vector<double> full(longArray.size());
        expArrayBy(v, longArray.data(), full.data(), static_cast<std::int64_t>(full.size()));
        for (size_t len = 0; len <= x.size(); len++) {
            std::vector<double> inPlace(x.begin(), x.begin() + static_cast<long>(len));
            expArrayBy(v, inPlace.data(), inPlace.data(), static_cast<std::int64_t>(len));
            for (size_t k = 0; k < len; k++)
                EXPECT_EQ(inPlace[k], full[k]) << expVariantName(v) << " len " << len << " k " << k;
        }
    }
    EXPECT_TRUE(expVariantAvailable(expArrayVariant()));
}
