#include "pvalue/mvn_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<double> lower, upper;
    std::vector<int> infin;
    std::vector<double> correl;  // packed strict lower triangle
};

// The block evaluation is an optimisation of the point-by-point integrand:
// the same value, bit for bit, at every point of a block of any size, with
// the points spaced wider than the dimension, for every kind of limit and
// for a variable whose conditional variance is zero.
TEST(MvnProblem, BlockIntegrandEqualsPointIntegrand) {
    const std::vector<Case> cases = {
        {"tail first, box after", {-1, -2.5, -2.5, -2.5, -2.5}, {-2.5, 2.5, 2.5, 2.5, 2.5},
         {0, 2, 2, 2, 2}, {0.9, 0.8, 0.85, 0.3, 0.2, 0.1, -0.4, 0.5, 0.6, 0.7}},
        {"every code", {-1, 0.5, 0, -0.7, 0, -1.2}, {1.5, 0, 0.8, 0, 0, 2},
         {2, 1, 0, 2, -1, 2}, {0.2, -0.3, 0.4, 0.1, 0.5, 0.3, 0.2, 0.2, 0.1, 0.3, -0.2, 0.4, 0.1, 0.2, 0.25}},
        // The first variable is the second one again: once that is drawn, it
        // has no variance left and its factor is 0 or 1.
        {"degenerate", {-2, -1, -2}, {2, 1.5, 2}, {2, 2, 2}, {1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MvnProblem problem(StandardRectangle{c.lower, c.upper, c.infin, c.correl});
        const int ndim = static_cast<int>(c.lower.size()) - problem.infis() - 1;
        ASSERT_GE(ndim, 1);
        const int stride = ndim + 3;
        std::vector<double> w(static_cast<std::size_t>(MvnProblem::kBlock) * stride, -1.0);
        for (int p = 0; p < MvnProblem::kBlock; ++p)
            for (int i = 0; i < ndim; ++i) {
                const double u = (p + 1) * std::sqrt(2.0 + i) + 0.37 * i;
                w[static_cast<std::size_t>(p) * stride + i] = u - std::floor(u);
            }
        w[0] = 0;  // the edges of the cube
        w[stride] = 1;
        for (int count = 1; count <= MvnProblem::kBlock; ++count) {
            std::vector<double> out(MvnProblem::kBlock, -1.0);
            problem.integrandBlock(ndim, count, w.data(), stride, out.data());
            for (int p = 0; p < count; ++p)
                EXPECT_EQ(out[p], problem.integrand(ndim, &w[static_cast<std::size_t>(p) * stride]))
                    << "count " << count << " point " << p;
            for (int p = count; p < MvnProblem::kBlock; ++p) EXPECT_EQ(out[p], -1.0);
        }
    }
}

}  // namespace
