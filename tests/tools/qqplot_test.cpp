// End-to-end tests of tools/qqplot: the SVG it writes is parsed back and its
// points, band and inflation factor are checked against values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <htslib/bgzf.h>

#include "output/results_table.h"
#include "tools/tool_runner.h"

namespace {

std::string fixture(const std::string& name) {
    return std::string(TINDLE_FIXTURES) + "/tools/qqplot/" + name;
}

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

// The non-NA p-values of the `which`-th "P-value" column, read directly.
std::vector<double> column_p_values(const std::string& path, int which) {
    const std::vector<std::string> lines = split(read_file(path), '\n');
    const std::vector<std::string> names = split(lines.at(1), '\t');
    std::size_t col = 0;
    for (int seen = 0; seen < which; ++col)
        if (names.at(col + 1) == "P-value") ++seen;
    std::vector<double> p;
    for (std::size_t r = 2; r < lines.size(); ++r) {
        const std::string field = split(lines[r], '\t').at(col);
        if (field.substr(0, 2) != "NA") p.push_back(std::stod(field));
    }
    return p;
}

// Inflation factor through the normal quantile: the chi-square(1) quantile of
// 1-p is the square of the normal quantile of 1-p/2.
double reference_lambda(std::vector<double> p) {
    std::vector<double> chi2;
    for (double v : p) {
        const double z = gsl_cdf_ugaussian_Qinv(std::max(v, std::numeric_limits<double>::min()) / 2);
        chi2.push_back(z * z);
    }
    std::sort(chi2.begin(), chi2.end());
    const std::size_t n = chi2.size();
    const double median = n % 2 ? chi2[n / 2] : (chi2[n / 2 - 1] + chi2[n / 2]) / 2;
    return median / gsl_cdf_chisq_Qinv(0.5, 1.0);
}

// Every start tag is closed in order or self-closed; one root element <svg>.
void expect_well_formed(const std::string& svg) {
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
std::vector<std::string> tags(const std::string& svg, const std::string& name) {
    std::vector<std::string> found;
    const std::string start = "<" + name + " ";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1))
        found.push_back(svg.substr(at, svg.find('>', at) - at + 1));
    return found;
}

double attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t at = tag.find(key);
    EXPECT_NE(at, std::string::npos) << name << " in " << tag;
    return at == std::string::npos ? NAN : std::stod(tag.substr(at + key.size()));
}

std::string element_text(const std::string& svg, const std::string& open_prefix) {
    const std::size_t at = svg.find(open_prefix);
    if (at == std::string::npos) return "";
    const std::size_t from = svg.find('>', at) + 1;
    return svg.substr(from, svg.find('<', from) - from);
}

// Pixel-to-data map of one axis, from the positions and values of its tick labels.
struct AxisMap {
    double pixel0, value0, pixels_per_unit;
    double value(double pixel) const { return value0 + (pixel - pixel0) / pixels_per_unit; }
    // Coordinates are written to 0.01 px; allow for that at both ends and in the ticks.
    double tolerance() const { return 0.03 / std::fabs(pixels_per_unit); }
};

AxisMap axis_map(const std::string& svg, const std::string& tick_class, const char* coord) {
    const std::string prefix = "<text class=\"" + tick_class + "\"";
    std::vector<std::pair<double, double>> ticks;  // pixel, value
    for (std::size_t at = svg.find(prefix); at != std::string::npos; at = svg.find(prefix, at + 1)) {
        const std::string tag = svg.substr(at, svg.find('>', at) - at + 1);
        double pixel = attribute(tag, coord);
        if (std::string(coord) == "y") pixel -= 4;  // labels sit 4 px below their tick
        ticks.emplace_back(pixel, std::stod(element_text(svg.substr(at), prefix)));
    }
    EXPECT_GE(ticks.size(), 2u);
    if (ticks.size() < 2) return {0, 0, 1};
    const auto& a = ticks.front();
    const auto& b = ticks.back();
    return {a.first, a.second, (b.first - a.first) / (b.second - a.second)};
}

struct Plot {
    std::string svg;
    std::string title;
    std::string note;
    std::vector<std::pair<double, double>> points;  // in -log10 units
    std::vector<std::pair<double, double>> band;    // polygon vertices, -log10 units
    double x_tol = 0, y_tol = 0;                    // resolution of the drawing
};

Plot parse_plot(const std::string& path) {
    Plot plot;
    plot.svg = read_file(path);
    expect_well_formed(plot.svg);
    plot.title = element_text(plot.svg, "<title>");
    EXPECT_EQ(element_text(plot.svg, "<text class=\"title\""), plot.title);
    plot.note = element_text(plot.svg, "<text class=\"note\"");
    const AxisMap x = axis_map(plot.svg, "xtick", "x");
    const AxisMap y = axis_map(plot.svg, "ytick", "y");
    plot.x_tol = x.tolerance();
    plot.y_tol = y.tolerance();
    for (const std::string& circle : tags(plot.svg, "circle"))
        plot.points.emplace_back(x.value(attribute(circle, "cx")), y.value(attribute(circle, "cy")));
    const std::vector<std::string> polygons = tags(plot.svg, "polygon");
    EXPECT_EQ(polygons.size(), 1u);
    if (polygons.size() == 1) {
        EXPECT_NE(polygons[0].find("class=\"band\""), std::string::npos);
        const std::size_t at = polygons[0].find("points=\"") + 8;
        const std::string list = polygons[0].substr(at, polygons[0].find('"', at) - at);
        for (const std::string& vertex : split(list, ' ')) {
            const std::vector<std::string> xy = split(vertex, ',');
            plot.band.emplace_back(x.value(std::stod(xy.at(0))), y.value(std::stod(xy.at(1))));
        }
    }
    return plot;
}

double title_lambda(const std::string& title) {
    const std::string key = "λ = ";
    const std::size_t at = title.find(key);
    EXPECT_NE(at, std::string::npos) << title;
    return at == std::string::npos ? NAN : std::stod(title.substr(at + key.size()));
}

// True when the q-quantile of Beta(a, b) lies within `tol` of `y` on the
// -log10 scale, judged by the distribution function alone.
bool beta_quantile_near(double y, double q, double a, double b, double tol) {
    return gsl_cdf_beta_P(std::pow(10.0, -(y + tol)), a, b) <= q &&
           gsl_cdf_beta_P(std::pow(10.0, -(y - tol)), a, b) >= q;
}

// The whole check of one plot against the column's p-values: one point per
// p-value at (expected, observed) -log10 p in rank order, lambda in the title,
// and a band whose edges are the 2.5 % and 97.5 % points of Beta(i, n-i+1).
void check_plot(const Plot& plot, std::vector<double> p) {
    std::sort(p.begin(), p.end());
    const double n = static_cast<double>(p.size());
    ASSERT_EQ(plot.points.size(), p.size());
    const double x_tol = plot.x_tol, y_tol = plot.y_tol;
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(plot.points[i].first, -std::log10((i + 1) / (n + 1)), x_tol) << "rank " << i + 1;
        EXPECT_NEAR(plot.points[i].second,
                    -std::log10(std::max(p[i], std::numeric_limits<double>::min())), y_tol)
            << "rank " << i + 1;
    }
    EXPECT_NEAR(title_lambda(plot.title), reference_lambda(p), 5.1e-5);

    ASSERT_GE(plot.band.size(), 2u);
    ASSERT_EQ(plot.band.size() % 2, 0u);
    const std::size_t half = plot.band.size() / 2;
    EXPECT_NEAR(plot.band.front().first, -std::log10(1 / (n + 1)), x_tol);  // starts at rank 1
    for (std::size_t k = 0; k < half; ++k) {
        const auto& upper = plot.band[k];
        const auto& lower = plot.band[plot.band.size() - 1 - k];
        EXPECT_NEAR(upper.first, lower.first, 1e-9);
        const double rank = std::round((n + 1) * std::pow(10.0, -upper.first));
        ASSERT_GE(rank, 1);
        ASSERT_LE(rank, n);
        EXPECT_NEAR(upper.first, -std::log10(rank / (n + 1)), x_tol);
        const double a = rank, b = n - rank + 1;
        EXPECT_TRUE(beta_quantile_near(upper.second, 0.025, a, b, y_tol)) << "rank " << rank;
        EXPECT_TRUE(beta_quantile_near(lower.second, 0.975, a, b, y_tol)) << "rank " << rank;
    }
    // Rank 1 in closed form: Beta(1, n) has quantile 1 - (1 - q)^(1/n).
    EXPECT_NEAR(plot.band.front().second, -std::log10(1 - std::pow(0.975, 1 / n)), y_tol);
    EXPECT_NEAR(plot.band.back().second, -std::log10(1 - std::pow(0.025, 1 / n)), y_tol);
}

}  // namespace

TEST(QQPlot, PointsBandAndLambdaMatchTheColumn) {
    struct Case {
        const char* file;
        int column;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"single_score_two_traits.txt", 1, "sec1_LS-M"},  // 216 of 263 rows are NA
        {"single_score_two_traits.txt", 2, "sec1_LS-C"},
        {"multi_score.txt", 1, "sec1_LS-M"},  // the title sits above "Statistic"
        {"multi_score.txt", 4, "sec2_LS-C"},
        {"zeros.txt", 1, "bmi_MLE"},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -c " + std::to_string(c.column));
        const std::string svg_path = (scratch / "plot.svg").string();
        const ToolRun run = run_tool("qqplot", {fixture(c.file), "-c", std::to_string(c.column),
                                                "-o", svg_path}, scratch);
        ASSERT_EQ(run.status, 0) << run.err;
        const Plot plot = parse_plot(svg_path);
        const std::vector<double> p = column_p_values(fixture(c.file), c.column);
        check_plot(plot, p);
        EXPECT_EQ(plot.title.rfind(std::string("Q-Q plot of ") + c.label + " (P-value column " +
                                       std::to_string(c.column) + " of ", 0),
                  0u)
            << plot.title;
        EXPECT_NE(plot.note.find(std::to_string(p.size()) + " p-values"), std::string::npos);
    }
}

// Two underflowed p-values of 0 are drawn at the smallest normal double and the
// note says so; the NA and undefined rows are left out; p = 1 sits at zero.
TEST(QQPlot, ZeroPValuesAreClampedAndNoted) {
    ScratchDir scratch;
    const std::string svg_path = (scratch / "zeros.svg").string();
    const ToolRun run = run_tool("qqplot", {fixture("zeros.txt"), "-o", svg_path}, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const Plot plot = parse_plot(svg_path);
    ASSERT_EQ(plot.points.size(), 8u);
    EXPECT_NEAR(plot.points[0].second, 307.6526555685888, 2e-2);
    EXPECT_NEAR(plot.points[1].second, 307.6526555685888, 2e-2);
    EXPECT_NEAR(plot.points[7].second, 0.0, 2e-3);
    EXPECT_NE(plot.note.find("2 p-value(s) of 0 drawn at p = 2.2251E-308"), std::string::npos)
        << plot.note;
}

TEST(QQPlot, DefaultOutputNameFollowsTheResultsFile) {
    ScratchDir scratch;
    const std::string results = (scratch / "output.txt").string();
    write_file(results, read_file(fixture("multi_score.txt")));
    const ToolRun run = run_tool("qqplot", {results}, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("written to '" + results + ".qq.svg'"), std::string::npos) << run.out;
    EXPECT_EQ(parse_plot(results + ".qq.svg").points.size(), 13u);
}

// The help names every method and every test a results table (of the
// program or of tools/meta) can hold, each as a word of its own.
TEST(QQPlot, HelpListsEveryMethodAndTest) {
    ScratchDir scratch;
    const ToolRun run = run_tool("qqplot", {"-help"}, scratch);
    ASSERT_EQ(run.status, 0);
    const std::size_t method = run.out.find("\n  -method M"), test = run.out.find("\n  -test T"),
                      output = run.out.find("\n  -o plot.svg");
    ASSERT_TRUE(method < test && test < output) << run.out;
    const auto hasWord = [](const std::string& text, const std::string& word) {
        const auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            if ((at == 0 || !inWord(text[at - 1])) &&
                (at + word.size() == text.size() || !inWord(text[at + word.size()])))
                return true;
        return false;
    };
    const std::string methods = run.out.substr(method, test - method), tests = run.out.substr(test, output - test);
    for (int m = 0; m <= static_cast<int>(TableMethod::MetaConditional); ++m) {
        const std::string name = tableMethodName(static_cast<TableMethod>(m));
        EXPECT_TRUE(hasWord(methods, name)) << name;
    }
    for (int b = 0; b <= static_cast<int>(BurdenType::ACATO); ++b) {
        const std::string name = tableTestName(static_cast<BurdenType>(b));
        EXPECT_TRUE(hasWord(tests, name)) << name;
    }
}

TEST(QQPlot, ErrorsStopWithStatusOne) {
    ScratchDir scratch;
    const std::string unwritable = (scratch / "no_such_dir" / "plot.svg").string();
    const std::string input = (scratch / "input.txt").string();
    write_file(input, read_file(fixture("zeros.txt")));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{fixture("missing.txt")}, "Error: cannot read '" + fixture("missing.txt") + "'.\n"},
        {{fixture("multi_score.txt"), "-c", "5"},
         "Error: '" + fixture("multi_score.txt") + "' has no column 5 named \"P-value\" (it has 4).\n"},
        {{fixture("not_results.txt")},
         "Error: '" + fixture("not_results.txt") +
             "' is neither a results file (second header line beginning with \"ID\") nor a results table "
             "(header line beginning with \"gene\").\n"},
        {{fixture("zeros.txt"), "-test", "T1"},
         "Error: '" + fixture("zeros.txt") +
             "' is a results file; -trait, -method and -test choose rows of a results table (use -c here).\n"},
        {{fixture("all_na.txt")},
         "Error: '" + fixture("all_na.txt") + "' has no usable p-value in \"P-value\" column 1.\n"},
        {{fixture("bad_value.txt")},
         "Error: line 4 of '" + fixture("bad_value.txt") + "': '1.2.3' is not a p-value.\n"},
        {{fixture("zeros.txt"), "-o", unwritable},
         "Error: cannot create '" + unwritable + "': No such file or directory.\n"},
        // The plot never replaces its input.
        {{input, "-o", input}, "Error: -o '" + input + "' is the input file.\n"},
        {{fixture("zeros.txt"), "-c", "0"}, "Error: -c needs a positive whole number.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = run_tool("qqplot", c.args, scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
    }
    EXPECT_EQ(read_file(input), read_file(fixture("zeros.txt")));
}

// A results table, plain or bgzip-compressed: the rows of the test chosen
// with -trait, -method and -test (NA p-values left out), the test named in
// the title; a choice that leaves several tests, or none, is refused.
TEST(QQPlot, TableRowsOfOneTest) {
    ScratchDir scratch;
    std::string text = "gene\tchrom\tstart\tend\tn_variants\tmac\tn\ttrait\tmethod\ttest\tstatistic\tp\tbeta\tse\t"
                       "carriers\tref\talt\tcounted\tfreq\n";
    const std::string tail = "\t4\tNA\tNA\tNA\tNA\n";  // carriers ref alt counted freq
    std::vector<double> marginal, conditional;
    for (int g = 0; g < 40; ++g) {
        const double pm = std::pow(0.83, g), pc = 1.0 - g / 41.0;
        const std::string gene = "G" + std::to_string(g);
        const std::string common = gene + "\tchr1\t" + std::to_string(100 * g) + "\t" + std::to_string(100 * g + 50) +
                                   "\t3\t5\t148\tsec1\t";
        const bool na = g % 7 == 3;
        char p_text[32];
        std::snprintf(p_text, sizeof p_text, "%.4E", pm);
        text += common + "LS-M\tT1\t1.0E+00\t" + (na ? std::string("NA") : p_text) + "\t1.0E-01\t2.0E-01" + tail;
        if (!na) marginal.push_back(std::stod(p_text));
        std::snprintf(p_text, sizeof p_text, "%.4E", pc);
        text += common + "LS-C\tT1\t1.0E+00\t" + p_text + "\t1.0E-01\t2.0E-01" + tail;
        conditional.push_back(std::stod(p_text));
    }
    const std::string plain = (scratch / "table.txt").string();
    write_file(plain, text);
    const std::string compressed = (scratch / "table.txt.gz").string();
    BGZF* gz = bgzf_open(compressed.c_str(), "w");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(bgzf_write(gz, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(bgzf_close(gz), 0);

    struct Case {
        std::string table;
        std::vector<std::string> choice;
        const std::vector<double>* p;
        std::string label;
    };
    const std::vector<Case> cases = {
        {plain, {"-method", "LS-M"}, &marginal, "sec1 LS-M T1"},
        {compressed, {"-trait", "sec1", "-method", "LS-C", "-test", "T1"}, &conditional, "sec1 LS-C T1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " " + c.label);
        const std::string svg_path = (scratch / "plot.svg").string();
        std::vector<std::string> args = {c.table, "-o", svg_path};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        const ToolRun run = run_tool("qqplot", args, scratch);
        ASSERT_EQ(run.status, 0) << run.err;
        const Plot plot = parse_plot(svg_path);
        check_plot(plot, *c.p);
        EXPECT_EQ(plot.title.rfind("Q-Q plot of " + c.label + " (" + c.table + "), ", 0), 0u) << plot.title;
    }

    const ToolRun both = run_tool("qqplot", {compressed, "-trait", "sec1"}, scratch);
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "Error: the rows chosen from '" + compressed +
                            "' hold 2 tests (sec1 LS-M T1, sec1 LS-C T1); choose one with -trait, -method and -test.\n");
    const ToolRun none = run_tool("qqplot", {plain, "-trait", "sec2", "-method", "MLE"}, scratch);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Error: no row of the table '" + plain + "' has trait 'sec2' and method 'MLE'.\n");
    const ToolRun column = run_tool("qqplot", {plain, "-c", "2"}, scratch);
    EXPECT_EQ(column.status, 1);
    EXPECT_EQ(column.err, "Error: '" + plain + "' is a results table; choose its rows with -trait, -method and -test, not -c.\n");
}
