// End-to-end tests of tools/qqplot: the SVG it writes is parsed back and its
// points, band and inflation factor are checked against values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <htslib/bgzf.h>

#include "output/results_table.h"
#include "tools/svg_reader.h"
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

struct Plot {
    std::string svg;
    std::string title;
    std::string note;
    std::vector<std::pair<double, double>> points;  // in -log10 units
    std::vector<std::pair<double, double>> band;    // polygon vertices, -log10 units
    std::vector<std::pair<double, double>> pixels;  // the points as drawn
    AxisMap x_map{0, 0, 1}, y_map{0, 0, 1};
    double x_tol = 0, y_tol = 0;                    // resolution of the drawing
};

Plot parse_plot(const std::string& path) {
    Plot plot;
    plot.svg = read_file(path);
    expect_well_formed(plot.svg);
    plot.title = element_text(plot.svg, "<title>");
    EXPECT_EQ(element_text(plot.svg, "<text class=\"title\""), plot.title);
    plot.note = element_text(plot.svg, "<text class=\"note\"");
    const AxisMap x = plot.x_map = axis_map(plot.svg, "xtick", "x");
    const AxisMap y = plot.y_map = axis_map(plot.svg, "ytick", "y");
    plot.x_tol = x.tolerance();
    plot.y_tol = y.tolerance();
    for (const std::string& circle : tags(plot.svg, "circle")) {
        plot.pixels.emplace_back(attribute(circle, "cx"), attribute(circle, "cy"));
        plot.points.emplace_back(x.value(plot.pixels.back().first), y.value(plot.pixels.back().second));
    }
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
void check_band(const Plot& plot, double n);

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
    check_band(plot, n);
}

// The band's edges are the 2.5 % and 97.5 % points of Beta(i, n-i+1).
void check_band(const Plot& plot, double n) {
    const double x_tol = plot.x_tol, y_tol = plot.y_tol;
    ASSERT_GE(plot.band.size(), 2u);
    ASSERT_EQ(plot.band.size() % 2, 0u);
    const std::size_t half = plot.band.size() / 2;
    EXPECT_NEAR(plot.band.front().first, -std::log10(1 / (n + 1)), x_tol);  // starts at rank 1
    for (std::size_t k = 0; k < half; ++k) {
        const auto& upper = plot.band[k];
        const auto& lower = plot.band[plot.band.size() - 1 - k];
        EXPECT_NEAR(upper.first, lower.first, 1e-9);
        // The rank from the drawing; of many p-values the last ranks lie closer
        // together than the drawing's resolution, hence the clamp.
        const double rank = std::clamp(std::round((n + 1) * std::pow(10.0, -upper.first)), 1.0, n);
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

// Many p-values: the dense body is thinned without changing the picture. The
// 1,000 smallest are drawn exactly; every other p-value lies within 0.15 px of
// a point drawn (circles of 2.2 px), each point drawn is a p-value's own, a
// point set apart from its neighbours is always drawn, and the file stays
// small; the band and lambda are those of all the p-values. Up to 1,000
// p-values, however crowded, every one is drawn and the note is unchanged.
TEST(QQPlot, ThinsTheDenseBodyKeepingEveryPointThatStandsOut) {
    struct Case {
        int n;
        bool thinned;
    };
    for (const Case c : {Case{1000, false}, Case{100000, true}}) {
        SCOPED_TRACE(c.n);
        ScratchDir scratch;
        // Uniform p-values with every 997th far smaller (the tail that stands
        // out), all crowded into [0.5, 1] for the small case.
        std::mt19937_64 random(17);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::string text = "\tassoc\nID\tP-value\n";
        std::vector<double> p;
        for (int i = 0; i < c.n; ++i) {
            double value = uniform(random);
            if (!c.thinned) value = 0.5 + value / 2;
            else if (i % 997 == 0) value *= 1e-5;
            char line[64];
            std::snprintf(line, sizeof line, "V%d\t%.6E\n", i, value);
            text += line;
            p.push_back(std::stod(std::strchr(line, '\t') + 1));
        }
        const std::string results = (scratch / "many.txt").string();
        write_file(results, text);
        const std::string svg_path = (scratch / "many.svg").string();
        const ToolRun run = run_tool("qqplot", {results, "-o", svg_path}, scratch);
        ASSERT_EQ(run.status, 0) << run.err;
        const Plot plot = parse_plot(svg_path);
        EXPECT_EQ(plot.note, std::to_string(c.n) + " p-values; shaded: pointwise 95 % band");
        const std::string detail = element_text(plot.svg, "<text class=\"detail\"");
        if (!c.thinned) {
            check_plot(plot, p);
            EXPECT_EQ(detail, "");
            continue;
        }
        EXPECT_LT(plot.svg.size(), 2000000u);
        EXPECT_EQ(detail, std::to_string(plot.pixels.size()) + " of the " + std::to_string(c.n) +
                              " points drawn; each of the others lies within 0.15 px of one drawn");
        EXPECT_NEAR(title_lambda(plot.title), reference_lambda(p), 5.1e-5);
        check_band(plot, c.n);

        // Where each p-value belongs, in pixels, by rank.
        std::sort(p.begin(), p.end());
        const double n = c.n;
        std::vector<std::pair<double, double>> at(p.size());
        for (std::size_t i = 0; i < p.size(); ++i)
            at[i] = {plot.x_map.pixel(-std::log10((i + 1) / (n + 1))), plot.y_map.pixel(-std::log10(p[i]))};
        auto distance = [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
            return std::hypot(a.first - b.first, a.second - b.second);
        };
        const double placed = 0.02;  // the drawing's rounding, and the axis map's
        // The circles in rank order, each at the place of a p-value: the first
        // 1,000 at ranks 1 to 1,000.
        std::vector<std::size_t> drawn_rank;
        std::size_t rank = 0;
        for (const auto& circle : plot.pixels) {
            while (rank < at.size() && distance(at[rank], circle) > placed) ++rank;
            ASSERT_LT(rank, at.size()) << "a circle at no p-value's place: " << circle.first << "," << circle.second;
            if (drawn_rank.size() < 1000) {
                ASSERT_EQ(rank, drawn_rank.size());
            }
            drawn_rank.push_back(rank++);
        }
        ASSERT_GT(drawn_rank.size(), 1000u);
        EXPECT_LT(drawn_rank.size(), p.size() / 5);
        // Every p-value near a circle; one apart from its neighbours drawn.
        std::size_t next = 0;  // the first drawn rank above i
        for (std::size_t i = 0; i < at.size(); ++i) {
            while (next < drawn_rank.size() && drawn_rank[next] <= i) ++next;
            double nearest = distance(at[i], at[drawn_rank[next - 1]]);
            if (next < drawn_rank.size()) nearest = std::min(nearest, distance(at[i], at[drawn_rank[next]]));
            ASSERT_LE(nearest, 0.1415 + placed) << "rank " << i + 1;
            const bool apart = (i == 0 || distance(at[i], at[i - 1]) > 0.1415 + placed) &&
                               (i + 1 == at.size() || distance(at[i], at[i + 1]) > 0.1415 + placed);
            if (apart) {
                ASSERT_EQ(drawn_rank[next - 1], i) << "rank " << i + 1 << " stands apart but is not drawn";
            }
        }
    }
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
// program or of tools/meta) can hold, each as a word of its own; so does the
// help of tools/manhattan, which chooses its rows alike.
TEST(QQPlot, HelpListsEveryMethodAndTest) {
    for (const char* tool : {"qqplot", "manhattan"}) {
        SCOPED_TRACE(tool);
        ScratchDir scratch;
        const ToolRun run = run_tool(tool, {"-help"}, scratch);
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
