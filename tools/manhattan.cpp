// manhattan: Manhattan plot of the p-values of one test in a results table
// (-table), written as a standalone SVG.
//
//   manhattan TABLE [-trait NAME] [-method M] [-test T] [-labels N] [-o plot.svg]
//
// The table (plain or compressed) is read by column names: gene, chrom,
// start, trait, method, test and p. The rows drawn are those of the trait,
// method and test given, which must belong to one test (as tools/qqplot
// chooses them). Each row is a point at its chromosome and position (chrom and
// start) and at -log10 p. Rows whose p-value is NA and rows without a position
// (chrom or start NA: a run on a text genotype file) are left out and counted
// on the console and in the plot (a line under its note).
//
// Chromosomes are laid out from left to right in their natural order, a "chr"
// prefix set aside: 1, 2, ... 22 (any number, by value), X, Y, M or MT, then
// the others by name; each takes the width of the stretch its rows cover,
// plus a margin shared equally (a quarter of the average stretch) so that a
// chromosome of one gene still shows. Chromosome labels are the table's own
// names. A dashed line marks genome-wide significance: p = 2.5e-6 for gene
// tests (0.05 over 20,000 genes), 5e-8 for single variants (test "variant").
// The `-labels` rows of smallest p (default 10) are labelled with their gene
// (or variant) name, placed beside the point where it does not cover an
// earlier label.
//
// A p-value of 0 (an underflow) is drawn at the smallest positive normal
// double, or at the smallest positive p-value when that is smaller still, and
// counted there too. A dense plot is thinned (kPointCell below). Default
// output name: TABLE followed by ".manhattan.svg". The output name is checked
// before the table is read, and the plot is written under its unfinished name
// and renamed onto its name when complete (base/unfinished_file.h). Failures
// print one "Error: ..." line on standard error and exit with status 1.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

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
    "Usage: manhattan TABLE [-trait NAME] [-method M] [-test T] [-labels N] [-o plot.svg]\n"
    "Draws a Manhattan plot of one test's rows of a results table (-table) as an SVG:\n"
    "-log10 p at each gene's (or variant's) chromosome and position (chrom and start),\n"
    "with the genome-wide significance line (2.5e-6 for genes, 5e-8 for variants).\n"
    "  -trait NAME   the rows of this trait\n"
    "  -method M     the rows of this method (MLE, LS, LS-M, LS-C, META or META-C)\n"
    ) + wrapWords("  -test T", "the rows of this test (" + joinItems(tableTestNames(), ", ", " or ") + ")", {16, 79}) +
    "  -labels N     name the N genes of smallest p on the plot (default 10; 0: none)\n"
    "  -o plot.svg   output file (default TABLE.manhattan.svg)\n"
    "  -h            print this help\n";
}


// Genome-wide significance: 0.05 over some 20,000 genes, or over the about
// one million independent common variants of a genome.
constexpr double kGeneSignificance = 2.5e-6;
constexpr double kVariantSignificance = 5e-8;

// Thinning of a dense plot (a scan of millions of variants): the points of
// the kExactPoints smallest p-values are all drawn; of the others, one per
// cell of kPointCell x kPointCell pixels and chromosome, the one of smallest
// p. A point left out lies within 0.71 px of one drawn of its own colour
// (circles of radius 2 px); a point alone in its cell is always drawn.
constexpr double kPointCell = 0.5;
constexpr std::size_t kExactPoints = 1000;

// One row drawn.
struct Row {
    std::string name;  // the gene (or variant)
    std::size_t chrom;  // index into the chromosome names, in order of appearance
    long long position;
    double p;
};

// Where a chromosome goes in the natural order.
struct ChromosomeKey {
    int kind;            // 0 numbered, 1 X, 2 Y, 3 M or MT, 4 any other
    unsigned long long number;
    std::string rest;    // the name without its "chr" prefix
    std::string name;    // the name as written, the last tie-break
    bool operator<(const ChromosomeKey& other) const {
        return std::tie(kind, number, rest, name) < std::tie(other.kind, other.number, other.rest, other.name);
    }
};

ChromosomeKey chromosome_key(const std::string& name) {
    std::string rest = name;
    if (rest.size() > 3 && (rest[0] == 'c' || rest[0] == 'C') && (rest[1] == 'h' || rest[1] == 'H') &&
        (rest[2] == 'r' || rest[2] == 'R'))
        rest = rest.substr(3);
    std::string upper = rest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool digits = !rest.empty() && rest.size() <= 18 &&
                        std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) return {0, std::stoull(rest), rest, name};
    if (upper == "X") return {1, 0, rest, name};
    if (upper == "Y") return {2, 0, rest, name};
    if (upper == "M" || upper == "MT") return {3, 0, rest, name};
    return {4, 0, rest, name};
}

// A start field: a whole number of at least 1.
long long parse_position(const std::string& field, long line, const std::string& path) {
    char* end = nullptr;
    const long long value = std::strtoll(field.c_str(), &end, 10);
    if (field.empty() || *end != '\0' || value < 1 || (value == std::numeric_limits<long long>::max()))
        throw FatalError("Error: " + resultLinePlace(line, path) + ": '" + field + "' is not a position.");
    return value;
}

// The rows of one test of the table, those with a p-value and a position.
struct Rows {
    std::string label;  // "TRAIT METHOD TEST"
    std::string test;
    std::vector<std::string> chromosomes;  // names, in order of appearance
    std::vector<Row> rows;
    long without_p = 0;         // p NA
    long without_position = 0;  // a p-value, but chrom or start NA
};

Rows read_rows(const std::string& path, const TableChoice& choice) {
    ResultLines in(path);
    std::string header;
    if (!in.line(header) || header.rfind(kResultsTableHeaderStart, 0) != 0)
        throw FatalError("Error: '" + path +
                         "' is not a results table (header line beginning with \"gene\"); a Manhattan plot "
                         "needs the chrom and start of a table written with -table.");
    const std::vector<std::string> names = splitResultFields(header);
    const std::size_t gene_col = tableColumn(names, "gene", path);
    const std::size_t chrom_col = tableColumn(names, "chrom", path);
    const std::size_t start_col = tableColumn(names, "start", path);
    const std::size_t p_col = tableColumn(names, "p", path);
    const std::size_t test_col = tableColumn(names, "test", path);
    const std::size_t width = std::max({gene_col, chrom_col, start_col, p_col}) + 1;

    Rows rows;
    std::map<std::string, std::size_t> chromosome_index;
    rows.label = readTableTest(in, names, choice, width, [&](const std::vector<std::string>& fields, long line) {
        if (rows.test.empty()) rows.test = fields[test_col];
        const std::optional<double> p = parsePValueField(fields[p_col], line, path);
        if (!p) {
            ++rows.without_p;
            return;
        }
        const std::string& chrom = fields[chrom_col];
        const std::string& start = fields[start_col];
        if (chrom == "NA" || start == "NA") {
            ++rows.without_position;
            return;
        }
        if (chrom.empty()) throw FatalError("Error: " + resultLinePlace(line, path) + ": the chromosome is empty.");
        const long long position = parse_position(start, line, path);
        const auto [at, added] = chromosome_index.emplace(chrom, rows.chromosomes.size());
        if (added) rows.chromosomes.push_back(chrom);
        rows.rows.push_back({fields[gene_col], at->second, position, *p});
    });
    if (rows.rows.empty() && rows.without_position == 0)
        throw FatalError("Error: the rows of " + rows.label + " in '" + path + "' have no usable p-value.");
    if (rows.rows.empty())
        throw FatalError("Error: no row of " + rows.label + " in '" + path +
                         "' has a position (chrom and start are NA, as in the table of a run on a text "
                         "genotype file); a Manhattan plot needs a run on VCF/BCF genotypes or with -regions.");
    return rows;
}

// The horizontal layout: each chromosome's stretch of positions, in order.
struct Layout {
    std::vector<std::size_t> order;     // chromosome indices, left to right
    std::vector<double> offset;         // by chromosome index: where its first position goes
    std::vector<long long> first;       // by chromosome index: its smallest position
    std::vector<double> begin, end;     // by chromosome index: its band
    double total = 0;
};

Layout lay_out(const Rows& rows) {
    const std::size_t k = rows.chromosomes.size();
    Layout layout;
    layout.first.assign(k, std::numeric_limits<long long>::max());
    std::vector<long long> last(k, 0);
    for (const Row& row : rows.rows) {
        layout.first[row.chrom] = std::min(layout.first[row.chrom], row.position);
        last[row.chrom] = std::max(last[row.chrom], row.position);
    }
    std::vector<ChromosomeKey> keys;
    for (const std::string& name : rows.chromosomes) keys.push_back(chromosome_key(name));
    layout.order.resize(k);
    for (std::size_t c = 0; c < k; ++c) layout.order[c] = c;
    std::sort(layout.order.begin(), layout.order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    double stretches = 0;
    for (std::size_t c = 0; c < k; ++c) stretches += static_cast<double>(last[c] - layout.first[c]);
    const double margin = stretches > 0 ? stretches / (4.0 * static_cast<double>(k)) : 1.0;
    layout.offset.assign(k, 0);
    layout.begin.assign(k, 0);
    layout.end.assign(k, 0);
    double at = 0;
    for (std::size_t c : layout.order) {
        layout.begin[c] = at;
        layout.offset[c] = at + margin / 2;
        at += static_cast<double>(last[c] - layout.first[c]) + margin;
        layout.end[c] = at;
    }
    layout.total = at;
    return layout;
}

// A label's box, for keeping labels apart.
struct Box {
    double x0, y0, x1, y1;
    // With 2 px to spare around each.
    bool overlaps(const Box& o) const { return x0 < o.x1 + 2 && o.x0 < x1 + 2 && y0 < o.y1 + 2 && o.y0 < y1 + 2; }
};

std::string build_svg(const Rows& rows, const std::string& source, int labels, int zeros, double zero_value,
                      const std::vector<double>& p) {
    const double width = 960, height = 480;
    const double left = 70, right = 940, top = 80, bottom = 410;
    const bool variants = rows.test == "variant";
    const double significance = variants ? kVariantSignificance : kGeneSignificance;
    const Layout layout = lay_out(rows);

    const std::size_t n = rows.rows.size();
    std::vector<double> observed(n);
    double highest = -std::log10(significance);
    for (std::size_t i = 0; i < n; ++i) {
        observed[i] = -std::log10(p[i]);
        highest = std::max(highest, observed[i]);
    }
    const PlotAxis y_axis = plotAxis(highest);
    auto px = [&](std::size_t chrom, long long position) {
        const double x = layout.offset[chrom] + static_cast<double>(position - layout.first[chrom]);
        return left + x / layout.total * (right - left);
    };
    auto band_px = [&](double x) { return left + x / layout.total * (right - left); };
    auto py = [&](double y) { return bottom - y / y_axis.max * (bottom - top); };
    auto coord = [](double v) { return formatPlotNumber("%.2f", v); };

    // The rows by importance: smallest p first, ties in table order.
    std::vector<std::size_t> by_p(n);
    for (std::size_t i = 0; i < n; ++i) by_p[i] = i;
    std::stable_sort(by_p.begin(), by_p.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<PlotPixel> pixels(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Row& row = rows.rows[by_p[k]];
        pixels[k] = {px(row.chrom, row.position), py(observed[by_p[k]]), static_cast<int>(row.chrom)};
    }
    const std::vector<std::size_t> drawn = thinPlotPoints(pixels, kPointCell, kExactPoints);

    const std::string title = "Manhattan plot of " + rows.label + " (" + source + ")";
    const std::string unit = variants ? " variants" : " genes";
    const std::string note = std::to_string(n) + unit + " on " + std::to_string(rows.chromosomes.size()) +
                             (rows.chromosomes.size() == 1 ? " chromosome" : " chromosomes") +
                             "; dashed: genome-wide significance, p = " + formatPlotNumber("%.1E", significance);
    // What is drawn otherwise than the table has it, on a line of its own.
    std::vector<std::string> details;
    if (drawn.size() < n)
        details.push_back(std::to_string(drawn.size()) + " of the " + std::to_string(n) +
                          " points drawn; each of the others lies within 0.71 px of one drawn");
    if (zeros > 0)
        details.push_back(std::to_string(zeros) + " p-value(s) of 0 drawn at p = " +
                          formatPlotNumber("%.4E", zero_value));
    const long left_out = rows.without_p + rows.without_position;
    if (left_out > 0)
        details.push_back(std::to_string(left_out) + " row(s) without a p-value or position left out");
    std::string detail;
    for (const std::string& d : details) detail += (detail.empty() ? "" : "; ") + d;

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"480\" "
           "viewBox=\"0 0 960 480\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + xmlEscape(title) + "</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + coord(width) + "\" height=\"" + coord(height) +
           "\" fill=\"white\"/>\n";
    svg += "<text class=\"title\" x=\"505\" y=\"28\" text-anchor=\"middle\" font-size=\"14\">" + xmlEscape(title) +
           "</text>\n";
    svg += "<text class=\"note\" x=\"505\" y=\"46\" text-anchor=\"middle\" font-size=\"11\">" + xmlEscape(note) +
           "</text>\n";
    if (!detail.empty())
        svg += "<text class=\"detail\" x=\"505\" y=\"62\" text-anchor=\"middle\" font-size=\"11\">" +
               xmlEscape(detail) + "</text>\n";

    // The y axis with its ticks; each tick label holds its value, at its position.
    svg += "<g class=\"axes\" stroke=\"black\" stroke-width=\"1\">\n";
    svg += "<line x1=\"" + coord(left) + "\" y1=\"" + coord(bottom) + "\" x2=\"" + coord(right) + "\" y2=\"" +
           coord(bottom) + "\"/>\n";
    svg += "<line x1=\"" + coord(left) + "\" y1=\"" + coord(bottom) + "\" x2=\"" + coord(left) + "\" y2=\"" +
           coord(top) + "\"/>\n";
    for (int k = 0; k <= y_axis.ticks(); ++k)
        svg += "<line x1=\"" + coord(left - 5) + "\" y1=\"" + coord(py(k * y_axis.step)) + "\" x2=\"" + coord(left) +
               "\" y2=\"" + coord(py(k * y_axis.step)) + "\"/>\n";
    svg += "</g>\n";
    for (int k = 0; k <= y_axis.ticks(); ++k)
        svg += "<text class=\"ytick\" x=\"" + coord(left - 8) + "\" y=\"" + coord(py(k * y_axis.step) + 4) +
               "\" text-anchor=\"end\">" + formatPlotNumber("%g", k * y_axis.step) + "</text>\n";
    svg += "<text class=\"ylabel\" x=\"" + coord(left - 45) + "\" y=\"" + coord(0.5 * (top + bottom)) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 " + coord(left - 45) + " " +
           coord(0.5 * (top + bottom)) + ")\">-log10(p)</text>\n";

    // Chromosome names under the middle of their bands, in order; a name that
    // would run into the one before it is left out.
    const double char_width = 7;  // at most, of the 11-px labels
    double free_from = -1e9;
    for (std::size_t c : layout.order) {
        const double middle = 0.5 * (band_px(layout.begin[c]) + band_px(layout.end[c]));
        const double half = 0.5 * char_width * static_cast<double>(rows.chromosomes[c].size());
        if (middle - half < free_from) continue;
        svg += "<text class=\"chrom\" x=\"" + coord(middle) + "\" y=\"" + coord(bottom + 16) +
               "\" text-anchor=\"middle\" font-size=\"11\">" + xmlEscape(rows.chromosomes[c]) + "</text>\n";
        free_from = middle + half + 3;
    }
    svg += "<text class=\"xlabel\" x=\"" + coord(0.5 * (left + right)) + "\" y=\"" + coord(bottom + 40) +
           "\" text-anchor=\"middle\">Chromosome</text>\n";

    // The points, by chromosome in alternating colours, in order of position.
    std::vector<std::vector<std::size_t>> by_chromosome(rows.chromosomes.size());
    for (std::size_t k : drawn) by_chromosome[rows.rows[by_p[k]].chrom].push_back(k);
    for (std::size_t place = 0; place < layout.order.size(); ++place) {
        std::vector<std::size_t>& points = by_chromosome[layout.order[place]];
        std::stable_sort(points.begin(), points.end(), [&](std::size_t a, std::size_t b) {
            return rows.rows[by_p[a]].position < rows.rows[by_p[b]].position;
        });
        svg += "<g class=\"points\" fill=\"" + std::string(place % 2 == 0 ? "#1f4e9c" : "#7a9fd4") +
               "\" stroke=\"none\">\n";
        for (std::size_t k : points)
            svg += "<circle cx=\"" + coord(pixels[k].x) + "\" cy=\"" + coord(pixels[k].y) + "\" r=\"2\"/>\n";
        svg += "</g>\n";
    }

    const double line_y = py(-std::log10(significance));
    svg += "<line class=\"significance\" x1=\"" + coord(left) + "\" y1=\"" + coord(line_y) + "\" x2=\"" +
           coord(right) + "\" y2=\"" + coord(line_y) + "\" stroke=\"#c0392b\" stroke-width=\"1\" "
           "stroke-dasharray=\"6 4\"/>\n";

    // Labels of the rows of smallest p, most significant first: right of the
    // point, else left, above or below, wherever it covers no earlier label.
    std::vector<Box> placed;
    const std::size_t label_count = std::min(n, static_cast<std::size_t>(std::max(labels, 0)));
    for (std::size_t k = 0; k < label_count; ++k) {
        const double x = pixels[k].x, y = pixels[k].y;
        const std::string& name = rows.rows[by_p[k]].name;
        const double w = char_width * static_cast<double>(name.size()), h = 11;
        struct Spot {
            double x, y;
            const char* anchor;
            Box box;
        };
        const Spot spots[] = {
            {x + 4, y + 4, "start", {x + 4, y - 7, x + 4 + w, y + 4}},
            {x - 4, y + 4, "end", {x - 4 - w, y - 7, x - 4, y + 4}},
            {x, y - 5, "middle", {x - w / 2, y - 5 - h, x + w / 2, y - 5}},
            {x, y + 14, "middle", {x - w / 2, y + 3, x + w / 2, y + 14}},
        };
        const Spot* chosen = &spots[0];
        for (const Spot& spot : spots) {
            const bool inside = spot.box.x0 >= left && spot.box.x1 <= width - 2 && spot.box.y0 >= top - 12;
            const bool clear = std::none_of(placed.begin(), placed.end(), [&](const Box& b) { return b.overlaps(spot.box); });
            if (inside && clear) {
                chosen = &spot;
                break;
            }
        }
        placed.push_back(chosen->box);
        svg += "<text class=\"label\" x=\"" + coord(chosen->x) + "\" y=\"" + coord(chosen->y) + "\" text-anchor=\"" +
               chosen->anchor + "\" font-size=\"11\">" + xmlEscape(name) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

int run(int argc, char** argv) {
    std::string table_path, out_path;
    TableChoice choice;
    int labels = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "-help" || arg == "--help") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        } else if (arg == "-trait" || arg == "-method" || arg == "-test") {
            if (i + 1 >= argc || *argv[i + 1] == '\0') throw FatalError("Error: " + arg + " needs a value.");
            std::string& value = arg == "-trait" ? choice.trait : (arg == "-method" ? choice.method : choice.test);
            value = argv[++i];
        } else if (arg == "-labels") {
            char* end = nullptr;
            const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || value < 0 || value > 1000)
                throw FatalError("Error: -labels needs a whole number from 0 to 1000.");
            labels = static_cast<int>(value);
            ++i;
        } else if (arg == "-o") {
            if (i + 1 >= argc || *argv[i + 1] == '\0') throw FatalError("Error: -o needs a file name.");
            out_path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw FatalError("Error: unknown option '" + arg + "'.\n" + usageText());
        } else if (table_path.empty()) {
            table_path = arg;
        } else {
            throw FatalError("Error: one results table only ('" + arg + "' is a second).\n" + usageText());
        }
    }
    if (table_path.empty()) throw FatalError(std::string("Error: no results table.\n") + usageText());
    if (out_path.empty()) out_path = table_path + ".manhattan.svg";
    checkOutputPaths({{table_path, "the input file"}}, {{out_path, "-o"}}, OutputRules{});

    const Rows rows = read_rows(table_path, choice);
    const long left_out = rows.without_p + rows.without_position;
    if (left_out > 0)
        std::printf("Note: %ld of the %ld rows of %s are left out: %ld with p-value NA, %ld without a position "
                    "(chrom or start NA).\n",
                    left_out, static_cast<long>(rows.rows.size()) + left_out, rows.label.c_str(), rows.without_p,
                    rows.without_position);
    // Zeros are underflows; they take the smallest drawable value.
    std::vector<double> p;
    double smallest_positive = 1.0;
    for (const Row& row : rows.rows) {
        p.push_back(row.p);
        if (row.p > 0) smallest_positive = std::min(smallest_positive, row.p);
    }
    const double zero_value = std::min(std::numeric_limits<double>::min(), smallest_positive);
    int zeros = 0;
    for (double& value : p)
        if (value == 0) {
            value = zero_value;
            ++zeros;
        }
    const std::string svg = build_svg(rows, table_path, labels, zeros, zero_value, p);

    UnfinishedFile out(out_path);
    out.write(svg);
    out.finish();
    std::printf("Manhattan plot of %zu p-values of %s on %zu chromosome(s), written to '%s'.\n", rows.rows.size(),
                rows.label.c_str(), rows.chromosomes.size(), out_path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return runReportingFatalError([&] { return run(argc, argv); });
}
