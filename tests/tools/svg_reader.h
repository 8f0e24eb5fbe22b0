// Reading back the SVG plots the tools write, for their end-to-end tests:
// the elements by name, their attributes and text, and a check that the file
// is well-formed XML of one <svg> root.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Every start tag is closed in order or self-closed; one root element <svg>.
inline void expect_well_formed(const std::string& svg) {
    ASSERT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    std::vector<std::string> open;
    int roots = 0;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        const std::size_t end = svg.find('>', at);
        ASSERT_NE(end, std::string::npos);
        const std::string tag = svg.substr(at + 1, end - at - 1);
        ASSERT_EQ(tag.find('<'), std::string::npos) << tag;
        if (tag.front() == '?') continue;
        if (tag.front() == '/') {
            ASSERT_FALSE(open.empty()) << tag;
            EXPECT_EQ(open.back(), tag.substr(1));
            open.pop_back();
            continue;
        }
        const std::string name = tag.substr(0, tag.find_first_of(" />"));
        if (open.empty()) ++roots;
        if (tag.back() != '/') open.push_back(name);
    }
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(roots, 1);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    // Text content carries no bare ampersand.
    for (std::size_t at = svg.find('&'); at != std::string::npos; at = svg.find('&', at + 1))
        EXPECT_NE(svg.find(';', at), std::string::npos);
}

// All start tags of an element, e.g. every "<circle ...>".
inline std::vector<std::string> tags(const std::string& svg, const std::string& name) {
    std::vector<std::string> found;
    const std::string start = "<" + name + " ";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1))
        found.push_back(svg.substr(at, svg.find('>', at) - at + 1));
    return found;
}

inline double attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t at = tag.find(key);
    EXPECT_NE(at, std::string::npos) << name << " in " << tag;
    return at == std::string::npos ? NAN : std::stod(tag.substr(at + key.size()));
}

// The text of the first element whose start tag begins with `open_prefix`.
inline std::string element_text(const std::string& svg, const std::string& open_prefix) {
    const std::size_t at = svg.find(open_prefix);
    if (at == std::string::npos) return "";
    const std::size_t from = svg.find('>', at) + 1;
    return svg.substr(from, svg.find('<', from) - from);
}

// The texts of every element whose start tag begins with `open_prefix`, with
// their start tags.
struct TextElement {
    std::string tag;
    std::string text;
};
inline std::vector<TextElement> text_elements(const std::string& svg, const std::string& open_prefix) {
    std::vector<TextElement> found;
    for (std::size_t at = svg.find(open_prefix); at != std::string::npos; at = svg.find(open_prefix, at + 1)) {
        const std::size_t from = svg.find('>', at) + 1;
        found.push_back({svg.substr(at, from - at), svg.substr(from, svg.find('<', from) - from)});
    }
    return found;
}

// Pixel-to-data map of one axis, from the positions and values of its tick labels.
struct AxisMap {
    double pixel0, value0, pixels_per_unit;
    double value(double pixel) const { return value0 + (pixel - pixel0) / pixels_per_unit; }
    double pixel(double value) const { return pixel0 + (value - value0) * pixels_per_unit; }
    // Coordinates are written to 0.01 px; allow for that at both ends and in the ticks.
    double tolerance() const { return 0.03 / std::fabs(pixels_per_unit); }
};

// `coord` is "x" or "y"; y labels sit 4 px below their tick.
inline AxisMap axis_map(const std::string& svg, const std::string& tick_class, const char* coord) {
    std::vector<std::pair<double, double>> ticks;  // pixel, value
    for (const TextElement& tick : text_elements(svg, "<text class=\"" + tick_class + "\"")) {
        double pixel = attribute(tick.tag, coord);
        if (std::string(coord) == "y") pixel -= 4;
        ticks.emplace_back(pixel, std::stod(tick.text));
    }
    EXPECT_GE(ticks.size(), 2u);
    if (ticks.size() < 2) return {0, 0, 1};
    const auto& a = ticks.front();
    const auto& b = ticks.back();
    return {a.first, a.second, (b.first - a.first) / (b.second - a.second)};
}
