/*
 * Checks normalCdf, normalQuantile and bivariateNormalUpper against GSL's Gaussian functions and,
 * for the bivariate tail, against GSL's adaptive integration of the conditional form in the
 * comment below. normalCdf is compared absolutely everywhere and relatively for negative z, where
 * its value is small.
 */
#include "pvalue/normal.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(NormalCdf, HartAgainstGsl) {
    // The step of 0.37 from -36.5 spans the deep lower tail up to where the CDF is 1 to double
    // precision.
    for (double z = -36.5; z <= 8.5; z += 0.37) {
        const double p = normalCdf(z), ref = gsl_cdf_ugaussian_P(z);
        // About 1e-16 absolute; in the lower tail about 1e-8 relative.
        EXPECT_NEAR(p, ref, 1e-15) << z;
        if (z < 0) {
            EXPECT_NEAR(p / ref, 1, 1e-8) << z;
        }
    }
    // Beyond plus or minus 37.5 the result saturates to exactly 0 and 1.
    EXPECT_EQ(normalCdf(-37.5), 0.0);
    EXPECT_EQ(normalCdf(37.5), 1.0);
}

TEST(NormalQuantile, As241AgainstGsl) {
    // p runs from 1e-300 in steps of 2.9 decades; the ratio test makes the tolerance relative.
    for (double lp = -300; lp < -0.01; lp += 2.9) {
        const double p = std::pow(10.0, lp);
        EXPECT_NEAR(normalQuantile(p) / gsl_cdf_ugaussian_Pinv(p), 1, 1e-14) << p;
    }
    // Upper quantiles stop at 1 - 1e-15, since 1 - p itself loses digits beyond that.
    for (double lp = -15; lp < -0.01; lp += 0.7) {
        const double p = 1 - std::pow(10.0, lp);
        EXPECT_NEAR(normalQuantile(p) / gsl_cdf_ugaussian_Pinv(p), 1, 1e-13) << p;
    }
    EXPECT_NEAR(normalQuantile(0.975), 1.959963984540054, 1e-15);
    EXPECT_EQ(normalQuantile(0.5), 0.0);
    // The quantile is clamped to -9 and 9 at p = 0 and 1 instead of returning infinities.
    EXPECT_EQ(normalQuantile(0.0), -9.0);
    EXPECT_EQ(normalQuantile(1.0), 9.0);
}

// P(X > h, Y > k) = int_h^inf phi(x) Q((k - r x) / sqrt(1 - r^2)) dx.
struct BvArgs {
    double k, r;
};
double bv_integrand(double x, void* p) {
    const BvArgs& a = *static_cast<const BvArgs*>(p);
    // phi(x) times P(Y > k | X = x), with Y given X normal with mean r x and variance 1 - r^2.
    return std::exp(-x * x / 2) / std::sqrt(2 * M_PI) *
           gsl_cdf_ugaussian_Q((a.k - a.r * x) / std::sqrt(1 - a.r * a.r));
}
double bivariate_upper_reference(double h, double k, double r) {
    // With the error handler off, a failing integration returns its estimate instead of aborting;
    // err is ignored.
    gsl_set_error_handler_off();
    BvArgs a{k, r};
    gsl_function f{bv_integrand, &a};
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(2000);
    double res = 0, err = 0;
    gsl_integration_qagiu(&f, h, 1e-15, 1e-12, 2000, w, &res, &err);
    gsl_integration_workspace_free(w);
    return res;
}

TEST(BivariateNormalUpper, AgainstDirectIntegralOverAllRules) {
    // r runs from -0.99 to 0.999, with closely spaced pairs such as 0.3/0.31, 0.74/0.76 and
    // 0.924/0.926.
    const double rs[] = {-0.99, -0.93, -0.8, -0.5, -0.3, 0.0, 0.1, 0.3, 0.31, 0.6, 0.74,
                         0.76, 0.9, 0.924, 0.926, 0.95, 0.999};
    const double hk[][2] = {{0, 0}, {1, -0.5}, {-1.2, 2.0}, {2.5, 2.3}, {-3, -3}, {0.4, 3.1}};
    for (const double r : rs) {
        for (const auto& p : hk) {
            EXPECT_NEAR(bivariateNormalUpper(p[0], p[1], r),
                        bivariate_upper_reference(p[0], p[1], r), 1e-13)
                << "h " << p[0] << " k " << p[1] << " r " << r;
        }
    }
    // Perfect correlation.
    EXPECT_NEAR(bivariateNormalUpper(0.5, 1.0, 1.0), gsl_cdf_ugaussian_Q(1.0), 1e-15);
    // At r = -1, Y = -X, so the event is 0.5 < X < 1, with probability Q(0.5) - Q(1).
    EXPECT_NEAR(bivariateNormalUpper(0.5, -1.0, -1.0),
                gsl_cdf_ugaussian_Q(0.5) - gsl_cdf_ugaussian_Q(1.0), 1e-15);
}

}  // namespace
