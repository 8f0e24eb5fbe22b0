// qqplot: quantile-quantile plot of the p-values of one test in a results file
// or a results table (-table), written as a standalone SVG.
//
//   qqplot RESULTS [-c N] [-o plot.svg]
//   qqplot TABLE [-trait NAME] [-method M] [-test T] [-o plot.svg]
//
// Results file: the N-th column named "P-value" in the second header line
// (default the first). Table (plain or compressed): the "p" column of the rows
// whose trait, method and test are those given; the rows chosen must belong to
// one test. Rows whose p-value is "NA" are skipped. The plot shows observed
// -log10 p against its expectation under the null, -log10(i/(n+1)) for the i-th
// smallest of n p-values (the mean of the uniform order statistic, which follows
// Beta(i, n-i+1)), the diagonal, the pointwise 95 % band between the 2.5 % and
// 97.5 % quantiles of those Beta laws, and the genomic inflation factor
//   lambda = median over the p-values of the chi-square(1) quantile of 1-p / 0.4549364
// (Devlin and Roeder 1999; 0.4549364 is the median of chi-square(1)) in the title.
// A p-value of 0 (an underflow) is drawn at the smallest positive normal double,
// or at the smallest positive p-value of the column when that is smaller still,
// and a note under the title says how many were moved. Of many p-values the
// dense body is thinned without changing the picture (kPointCell below): the
// 1,000 smallest and every point that stands apart are drawn, each exactly
// where it belongs, and a line under the note says how many were drawn.
// Default output name: RESULTS followed by ".qq.svg". The output name is
// checked before the input is read (a regular file or a new name, in a folder
// that can be written, not the input), and the plot is written under its
// unfinished name and renamed onto its name when complete
// (base/unfinished_file.h). Failures print one "Error: ..." line on standard
// error and exit with status 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

#include "base/errors.h"
#include "base/output_paths.h"
#include "base/text_wrap.h"
#include "base/unfinished_file.h"
#include "input/plotted_results.h"
#include "output/svg_plot.h"
#include "study/test_registry.h"

namespace {

std::string usageText() {
    return std::string(
    "Usage: qqplot RESULTS [-c N] [-o plot.svg]\n"
    "       qqplot TABLE [-trait NAME] [-method M] [-test T] [-o plot.svg]\n"
    "Draws a Q-Q plot of the p-values in the N-th \"P-value\" column of a results file,\n"
    "or of one test's rows of a results table (-table), as an SVG, with the 95 % band\n"
    "and the genomic inflation factor lambda.\n"
    "  -c N          results file: use the N-th column named \"P-value\" (default 1)\n"
    "  -trait NAME   table: the rows of this trait\n"
    "  -method M     table: the rows of this method (MLE, LS, LS-M, LS-C, or META or\n"
    "                META-C in a table of tools/meta)\n"
    ) + wrapWords("  -test T", "table: the rows of this test (" + joinItems(tableTestNames(), ", ", ", or ") + ": each variant by itself)",
                  {16, 79}) +
    "  -o plot.svg   output file (default RESULTS.qq.svg or TABLE.qq.svg)\n"
    "  -h            print this help\n";
}


// Median of the chi-square distribution with one degree of freedom.
constexpr double kChiSquareMedian = 0.4549364;

// Thinning of the dense body of a plot of many p-values: the points of the
// kExactPoints smallest p-values are all drawn; of the others, one per cell
// of kPointCell x kPointCell pixels, the first in rank order. The points
// rise with the rank on both axes, so the cells they meet lie along one
// monotone path across the plot (530 by 500 pixels): at most
// (530 + 500) / kPointCell + 1 cells, some 10,300, whatever the number of
// p-values, which keeps a plot of a million p-values under 1 MB. A point left
// out lies within 0.15 px of one drawn (circles of radius 2.2 px), and a
// point alone in its cell, as every p-value that stands out, is drawn.
constexpr double kPointCell = 0.1;
constexpr std::size_t kExactPoints = 1000;

// The p-values of one column, as read.
struct Column {
    std::string label;   // group title of the column, e.g. "BMI_MLE", or a table's test
    std::string source;  // where it comes from, e.g. "P-value column 2 of output.txt"
    std::vector<double> p;
};

// Reads the `which`-th (1-based) "P-value" column of a results file, whose
// header lines are already read. The group title sits in the first header line
// above the column (single-score files) or above a column to its left
// (multi-score files: above "Statistic"); the placeholders "------" are skipped.
Column read_results_column(ResultLines& in, const std::string& titles_line, const std::vector<std::string>& names,
                           int which) {
    const std::string& path = in.path();
    int found = 0;
    std::size_t col = 0;
    for (std::size_t j = 0; j < names.size(); ++j)
        if (names[j] == "P-value" && ++found == which) {
            col = j;
            break;
        }
    if (col == 0)
        throw FatalError("Error: '" + path + "' has no column " + std::to_string(which) +
                         " named \"P-value\" (it has " + std::to_string(found) + ").");

    Column column;
    column.source = "P-value column " + std::to_string(which) + " of " + path;
    const std::vector<std::string> titles = splitResultFields(titles_line);
    for (std::size_t j = std::min(col, titles.size() - 1) + 1; j-- > 1;)
        if (!titles[j].empty() && titles[j] != "------") {
            column.label = titles[j];
            break;
        }
    if (column.label.empty()) column.label = "P-value column " + std::to_string(which);

    std::string line;
    while (in.line(line)) {
        if (line.empty()) continue;
        const std::vector<std::string> fields = splitResultFields(line);
        if (fields.size() <= col)
            throw FatalError("Error: " + resultLinePlace(in.lineNumber(), path) + " has no field under \"P-value\".");
        if (const std::optional<double> p = parsePValueField(fields[col], in.lineNumber(), path))
            column.p.push_back(*p);
    }
    if (column.p.empty())
        throw FatalError("Error: '" + path + "' has no usable p-value in \"P-value\" column " +
                         std::to_string(which) + ".");
    return column;
}

// Reads the p-values of the chosen rows of a results table, whose header line
// is already read; the rows must belong to one test (trait, method, test).
Column read_table_rows(ResultLines& in, const std::vector<std::string>& names, const TableChoice& choice) {
    const std::string& path = in.path();
    const std::size_t p_col = tableColumn(names, "p", path);
    Column column;
    column.source = path;
    column.label = readTableTest(in, names, choice, p_col + 1, [&](const std::vector<std::string>& fields, long line) {
        if (const std::optional<double> p = parsePValueField(fields[p_col], line, path)) column.p.push_back(*p);
    });
    if (column.p.empty()) throw FatalError("Error: the rows of " + column.label + " in '" + path +
                                           "' have no usable p-value.");
    return column;
}

// The p-values to plot: a column of a results file (-c) or the rows of one
// test of a results table (-trait, -method, -test).
Column read_p_values(const std::string& path, int which, bool which_given, const TableChoice& choice) {
    ResultLines in(path);
    std::string first_line, second_line;
    if (in.line(first_line) && first_line.rfind(kResultsTableHeaderStart, 0) == 0) {
        if (which_given)
            throw FatalError("Error: '" + path +
                             "' is a results table; choose its rows with -trait, -method and -test, not -c.");
        return read_table_rows(in, splitResultFields(first_line), choice);
    }
    const bool have_header = in.line(second_line);
    const std::vector<std::string> names = splitResultFields(second_line);
    if (!have_header || names.empty() || names[0] != "ID")
        throw FatalError("Error: '" + path +
                         "' is neither a results file (second header line beginning with \"ID\") nor a "
                         "results table (header line beginning with \"gene\").");
    if (choice.any())
        throw FatalError("Error: '" + path +
                         "' is a results file; -trait, -method and -test choose rows of a results table "
                         "(use -c here).");
    return read_results_column(in, first_line, names, which);
}

// q-quantile of Beta(a, b). GSL's inversion fails for some large parameters; the
// fallback bisects the distribution function, whose accuracy there is ample.
double beta_quantile(double q, double a, double b) {
    const double x = gsl_cdf_beta_Pinv(q, a, b);
    if (std::isfinite(x) && std::fabs(gsl_cdf_beta_P(x, a, b) - q) < 1e-6 * q) return x;
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        if (gsl_cdf_beta_P(mid, a, b) < q) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

// Genomic inflation factor: median chi-square(1) statistic over its null median.
// The statistic falls as p rises, so the median statistic is that of the median
// p-value (the mean of the two middle ones for an even count): two inversions
// instead of one per p-value.
double inflation_factor(const std::vector<double>& sorted_p) {
    const std::size_t n = sorted_p.size();
    auto chi2 = [&](std::size_t i) { return gsl_cdf_chisq_Qinv(sorted_p[i], 1.0); };
    const double median = n % 2 == 1 ? chi2(n / 2) : 0.5 * (chi2(n / 2 - 1) + chi2(n / 2));
    return median / kChiSquareMedian;
}

// Ranks at which the band is drawn: every rank up to 50, then about 5 % apart,
// and the last; the band is smooth, and this keeps it small for a million p-values.
std::vector<long> band_ranks(long n) {
    std::vector<long> ranks;
    for (long i = 1; i <= n;) {
        ranks.push_back(i);
        i = i < 50 ? i + 1 : std::max(i + 1, static_cast<long>(std::ceil(i * 1.05)));
    }
    if (ranks.back() != n) ranks.push_back(n);
    return ranks;
}

std::string build_svg(const Column& column, const std::vector<double>& p, int zeros, double zero_value, double lambda) {
    const long n = static_cast<long>(p.size());
    const double width = 640, height = 640;
    const double left = 80, right = 610, top = 80, bottom = 580;

    std::vector<double> expected(n), observed(n);
    for (long i = 0; i < n; ++i) {
        expected[i] = -std::log10((i + 1.0) / (n + 1.0));
        observed[i] = -std::log10(p[i]);
    }
    const std::vector<long> ranks = band_ranks(n);
    std::vector<double> band_x, band_upper, band_lower;
    for (long i : ranks) {
        const double a = static_cast<double>(i), b = static_cast<double>(n - i + 1);
        band_x.push_back(-std::log10(a / (n + 1.0)));
        band_upper.push_back(-std::log10(beta_quantile(0.025, a, b)));
        band_lower.push_back(-std::log10(beta_quantile(0.975, a, b)));
    }

    const PlotAxis x_axis = plotAxis(expected.front());
    const PlotAxis y_axis = plotAxis(std::max({observed.front(), band_upper.front(), expected.front()}));
    auto px = [&](double x) { return left + x / x_axis.max * (right - left); };
    auto py = [&](double y) { return bottom - y / y_axis.max * (bottom - top); };
    auto coord = [](double v) { return formatPlotNumber("%.2f", v); };

    const std::string lambda_text = formatPlotNumber("%.4f", lambda);
    const std::string title = "Q-Q plot of " + column.label + " (" + column.source + "), λ = " + lambda_text;
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"640\" "
           "viewBox=\"0 0 640 640\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + xmlEscape(title) + "</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + coord(width) + "\" height=\"" + coord(height) +
           "\" fill=\"white\"/>\n";
    svg += "<text class=\"title\" x=\"320\" y=\"30\" text-anchor=\"middle\" font-size=\"14\">" +
           xmlEscape(title) + "</text>\n";
    // The points drawn, in rank order: the dense body thinned (see kPointCell).
    std::vector<PlotPixel> pixels(n);
    for (long i = 0; i < n; ++i) pixels[i] = {px(expected[i]), py(observed[i])};
    const std::vector<std::size_t> drawn = thinPlotPoints(pixels, kPointCell, kExactPoints);

    std::string note = std::to_string(n) + " p-values; shaded: pointwise 95 % band";
    if (zeros > 0)
        note += "; " + std::to_string(zeros) + " p-value(s) of 0 drawn at p = " +
                formatPlotNumber("%.4E", zero_value);
    svg += "<text class=\"note\" x=\"320\" y=\"52\" text-anchor=\"middle\">" + xmlEscape(note) +
           "</text>\n";
    if (static_cast<long>(drawn.size()) < n)
        svg += "<text class=\"detail\" x=\"320\" y=\"68\" text-anchor=\"middle\" font-size=\"11\">" +
               std::to_string(drawn.size()) + " of the " + std::to_string(n) +
               " points drawn; each of the others lies within 0.15 px of one drawn</text>\n";

    // Band: upper edge left to right, then lower edge right to left.
    svg += "<polygon class=\"band\" fill=\"#d6d6d6\" stroke=\"none\" points=\"";
    for (std::size_t k = 0; k < band_x.size(); ++k)
        svg += coord(px(band_x[k])) + "," + coord(py(band_upper[k])) + " ";
    for (std::size_t k = band_x.size(); k-- > 0;)
        svg += coord(px(band_x[k])) + "," + coord(py(band_lower[k])) + (k > 0 ? " " : "");
    svg += "\"/>\n";

    const double diagonal_end = std::min(x_axis.max, y_axis.max);
    svg += "<line class=\"diagonal\" x1=\"" + coord(px(0)) + "\" y1=\"" + coord(py(0)) +
           "\" x2=\"" + coord(px(diagonal_end)) + "\" y2=\"" + coord(py(diagonal_end)) +
           "\" stroke=\"#c0392b\" stroke-width=\"1.2\"/>\n";

    // Axes with their ticks; each tick label holds its value, at its position.
    svg += "<g class=\"axes\" stroke=\"black\" stroke-width=\"1\">\n";
    svg += "<line x1=\"" + coord(left) + "\" y1=\"" + coord(bottom) + "\" x2=\"" + coord(right) +
           "\" y2=\"" + coord(bottom) + "\"/>\n";
    svg += "<line x1=\"" + coord(left) + "\" y1=\"" + coord(bottom) + "\" x2=\"" + coord(left) +
           "\" y2=\"" + coord(top) + "\"/>\n";
    const int x_ticks = x_axis.ticks();
    const int y_ticks = y_axis.ticks();
    for (int k = 0; k <= x_ticks; ++k)
        svg += "<line x1=\"" + coord(px(k * x_axis.step)) + "\" y1=\"" + coord(bottom) +
               "\" x2=\"" + coord(px(k * x_axis.step)) + "\" y2=\"" + coord(bottom + 5) + "\"/>\n";
    for (int k = 0; k <= y_ticks; ++k)
        svg += "<line x1=\"" + coord(left - 5) + "\" y1=\"" + coord(py(k * y_axis.step)) +
               "\" x2=\"" + coord(left) + "\" y2=\"" + coord(py(k * y_axis.step)) + "\"/>\n";
    svg += "</g>\n";
    for (int k = 0; k <= x_ticks; ++k)
        svg += "<text class=\"xtick\" x=\"" + coord(px(k * x_axis.step)) + "\" y=\"" +
               coord(bottom + 18) + "\" text-anchor=\"middle\">" + formatPlotNumber("%g", k * x_axis.step) +
               "</text>\n";
    for (int k = 0; k <= y_ticks; ++k)
        svg += "<text class=\"ytick\" x=\"" + coord(left - 8) + "\" y=\"" +
               coord(py(k * y_axis.step) + 4) + "\" text-anchor=\"end\">" +
               formatPlotNumber("%g", k * y_axis.step) + "</text>\n";
    svg += "<text class=\"xlabel\" x=\"" + coord(0.5 * (left + right)) + "\" y=\"" +
           coord(bottom + 40) + "\" text-anchor=\"middle\">Expected -log10(p)</text>\n";
    svg += "<text class=\"ylabel\" x=\"" + coord(left - 50) + "\" y=\"" +
           coord(0.5 * (top + bottom)) + "\" text-anchor=\"middle\" transform=\"rotate(-90 " +
           coord(left - 50) + " " + coord(0.5 * (top + bottom)) +
           ")\">Observed -log10(p)</text>\n";

    svg += "<g class=\"points\" fill=\"#1f4e9c\" stroke=\"none\">\n";
    for (std::size_t i : drawn)
        svg += "<circle cx=\"" + coord(pixels[i].x) + "\" cy=\"" + coord(pixels[i].y) + "\" r=\"2.2\"/>\n";
    svg += "</g>\n</svg>\n";
    return svg;
}

int run(int argc, char** argv) {
    std::string results_path, out_path;
    int which = 1;
    bool which_given = false;
    TableChoice choice;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "-help" || arg == "--help") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        } else if (arg == "-c") {
            char* end = nullptr;
            const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || value < 1 ||
                value > std::numeric_limits<int>::max())
                throw FatalError("Error: -c needs a positive whole number.");
            which = static_cast<int>(value);
            which_given = true;
            ++i;
        } else if (arg == "-trait" || arg == "-method" || arg == "-test") {
            if (i + 1 >= argc || *argv[i + 1] == '\0') throw FatalError("Error: " + arg + " needs a value.");
            std::string& value = arg == "-trait" ? choice.trait : (arg == "-method" ? choice.method : choice.test);
            value = argv[++i];
        } else if (arg == "-o") {
            if (i + 1 >= argc || *argv[i + 1] == '\0')
                throw FatalError("Error: -o needs a file name.");
            out_path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw FatalError("Error: unknown option '" + arg + "'.\n" + usageText());
        } else if (results_path.empty()) {
            results_path = arg;
        } else {
            throw FatalError("Error: one results file only ('" + arg + "' is a second).\n" +
                             usageText());
        }
    }
    if (results_path.empty()) throw FatalError(std::string("Error: no results file.\n") + usageText());
    if (out_path.empty()) out_path = results_path + ".qq.svg";
    checkOutputPaths({{results_path, "the input file"}}, {{out_path, "-o"}}, OutputRules{});

    gsl_set_error_handler_off();
    const Column column = read_p_values(results_path, which, which_given, choice);
    std::vector<double> p = column.p;
    std::sort(p.begin(), p.end());
    // Zeros are underflows; they sort first and take the smallest drawable value.
    const auto first_positive = std::upper_bound(p.begin(), p.end(), 0.0);
    const int zeros = static_cast<int>(first_positive - p.begin());
    double zero_value = std::numeric_limits<double>::min();
    if (first_positive != p.end()) zero_value = std::min(zero_value, *first_positive);
    std::fill(p.begin(), first_positive, zero_value);

    const double lambda = inflation_factor(p);
    const std::string svg = build_svg(column, p, zeros, zero_value, lambda);

    UnfinishedFile out(out_path);
    out.write(svg);
    out.finish();
    std::printf("Q-Q plot of %zu p-values of %s, lambda = %s, written to '%s'.\n", p.size(),
                column.label.c_str(), formatPlotNumber("%.4f", lambda).c_str(), out_path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return runReportingFatalError([&] { return run(argc, argv); });
}
