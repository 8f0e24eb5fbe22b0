// Pieces of the SVG plots the tools draw (tools/qqplot, tools/manhattan):
// numbers as text, XML escaping, axes with round ticks, and the thinning of
// the points of a dense plot.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One double formatted by printf's `format` ("%.2f").
std::string formatPlotNumber(const char* format, double value);

// The text with &, <, >, " and ' written as XML entities.
std::string xmlEscape(const std::string& text);

// An axis from 0 to `max`, with ticks every `step`: a step of 1, 2 or 5 times
// a power of ten giving about five ticks, `max` the first tick at or above
// the largest value (1 when that is not positive).
struct PlotAxis {
    double max;
    double step;
    int ticks() const;  // the number of steps from 0 to max
};
PlotAxis plotAxis(double dataMax);

// A point as drawn, in pixels; points of different groups (colours) never
// stand for one another.
struct PlotPixel {
    double x, y;
    int group = 0;
};

// The points to draw of a dense plot, as their indices in increasing order:
// the first `keepFirst` points, and each further point whose cell of the
// grid of `cell` x `cell` pixels holds no point kept before it of its group.
// The points come in order of importance (a plot of p-values: the smallest
// first), so that of the points sharing a cell the most important is drawn;
// every point left out lies within cell * sqrt(2) pixels of one drawn, and a
// point alone in its cell is always drawn.
std::vector<std::size_t> thinPlotPoints(const std::vector<PlotPixel>& points, double cell, std::size_t keepFirst);
