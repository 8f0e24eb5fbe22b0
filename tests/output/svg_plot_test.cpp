// The pieces of the SVG plots: axis ticks and the thinning of dense points.
#include <gtest/gtest.h>

#include <vector>

#include "output/svg_plot.h"

TEST(SvgPlot, AxisEndsAtTheFirstRoundTickAtOrAboveTheData) {
    struct Case {
        double data, max, step;
    };
    for (const Case c : {Case{7.3, 8, 2}, Case{5.0, 5, 1}, Case{0.35, 0.4, 0.1}, Case{12.2, 15, 5},
                         Case{0, 1, 0.2}, Case{-3, 1, 0.2}}) {
        SCOPED_TRACE(c.data);
        const PlotAxis axis = plotAxis(c.data);
        EXPECT_NEAR(axis.max, c.max, 1e-12);
        EXPECT_NEAR(axis.step, c.step, 1e-12);
        EXPECT_EQ(axis.ticks(), static_cast<int>(c.max / c.step + 0.5));
    }
}

// One point per cell and group, the first of each; the first `keepFirst`
// points whatever their cells; cells split at multiples of the cell size,
// negative coordinates included.
TEST(SvgPlot, ThinningKeepsTheFirstPointOfEachCell) {
    const std::vector<PlotPixel> points = {
        {0.05, 0.05},     // 0: a new cell
        {0.06, 0.09},     // 1: its cell again
        {0.11, 0.05},     // 2: the next cell to the right
        {0.05, 0.05, 1},  // 3: the first cell, another group
        {0.02, 0.01},     // 4: the first cell again
        {-0.01, 0.01},    // 5: left of 0: a cell of its own
        {0.199, 0.099},   // 6: the cell of 2
    };
    struct Case {
        double cell;
        std::size_t keep_first;
        std::vector<std::size_t> kept;
    };
    const std::vector<Case> cases = {
        {0.1, 0, {0, 2, 3, 5}},
        {0.1, 2, {0, 1, 2, 3, 5}},
        {0.1, 7, {0, 1, 2, 3, 4, 5, 6}},
        {1.0, 0, {0, 3, 5}},
        {0.001, 0, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell << ", first " << c.keep_first);
        EXPECT_EQ(thinPlotPoints(points, c.cell, c.keep_first), c.kept);
    }
    EXPECT_TRUE(thinPlotPoints({}, 0.1, 10).empty());
}
