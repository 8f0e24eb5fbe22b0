/*
 * Formats numbers for SVG text, escapes XML text, picks round axis ranges and thins dense point
 * sets to one point per grid cell and group. plotAxis takes its step from tickStep and rounds the
 * top up to a whole number of steps; thinPlotPoints walks the points in input order and keeps each
 * one whose cell is still free.
 */
#include "output/svg_plot.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <unordered_set>

std::string formatPlotNumber(const char* format, double value) {
    // Measures the formatted length with a null buffer first; the string gets one extra byte for
    // the terminator snprintf writes, which resize then drops.
    const int size = std::snprintf(nullptr, 0, format, value);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

std::string xmlEscape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

namespace {

// Tick spacing of 1, 2 or 5 times a power of ten giving about five ticks.
double tickStep(double max) {
    // For a maximum of 37, raw is 7.4 and magnitude 1, so the first factor reaching 7.4 is 10 and
    // the step is 10; for 100, magnitude is 10 and the step is 20.
    const double raw = max / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= raw) return factor * magnitude;
    return 10.0 * magnitude;
}

}  // namespace

int PlotAxis::ticks() const { return static_cast<int>(std::lround(max / step)); }

PlotAxis plotAxis(double dataMax) {
    // The negated test also sends NaN to 1.
    if (!(dataMax > 0.0)) dataMax = 1.0;
    const double step = tickStep(dataMax);
    // The 1e-9 keeps an exact multiple from gaining an extra step: 100 with step 20 gives max 100
    // and five ticks, 37 with step 10 gives 40 and four.
    return {std::ceil(dataMax / step - 1e-9) * step, step};
}

std::vector<std::size_t> thinPlotPoints(const std::vector<PlotPixel>& points, double cell, std::size_t keepFirst) {
    struct CellHash {
        std::size_t operator()(const std::tuple<std::int64_t, std::int64_t, int>& c) const {
            const std::uint64_t h = static_cast<std::uint64_t>(std::get<0>(c)) * 0x9E3779B97F4A7C15ULL ^
                                    static_cast<std::uint64_t>(std::get<1>(c)) * 0xC2B2AE3D27D4EB4FULL ^
                                    static_cast<std::uint64_t>(std::get<2>(c)) * 0x165667B19E3779F9ULL;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_set<std::tuple<std::int64_t, std::int64_t, int>, CellHash> taken;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // floor rather than truncation, so points at -0.5 and 0.5 pixels fall in different cells.
        const auto key = std::make_tuple(static_cast<std::int64_t>(std::floor(points[i].x / cell)),
                                         static_cast<std::int64_t>(std::floor(points[i].y / cell)), points[i].group);
        // Every point claims its cell whether kept or not, so the first keepFirst points also
        // block later points of their group.
        const bool fresh = taken.insert(key).second;
        if (fresh || i < keepFirst) kept.push_back(i);
    }
    return kept;
}
