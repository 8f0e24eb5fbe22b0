// End-to-end tests of tools/manhattan: the SVG it writes is parsed back and
// its chromosomes, points, significance line and labels are checked against
// the table it was drawn from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tools/svg_reader.h"
#include "tools/tool_runner.h"

namespace {

// The fields of one table row that the tests vary, kept as strings so that "NA" and malformed
// values such as "12x" are written verbatim.
struct TableRow {
    std::string gene, chrom, start;  // "NA" where the table has none
    std::string trait, method, test;
    std::string p;
};

// A results table with the columns a run writes and more after them (read by
// name, so that columns added later change nothing).
std::string table_text(const std::vector<TableRow>& rows) {
    // Every row gets the same values in the columns the plot does not read, and its start doubles
    // as its end.
    std::string text =
        "gene\tchrom\tstart\tend\tn_variants\tmac\tn\ttrait\tmethod\ttest\tstatistic\tp\tbeta\tse\tcarriers\tREF\tALT\n";
    for (const TableRow& r : rows)
        text += r.gene + "\t" + r.chrom + "\t" + r.start + "\t" + r.start + "\t3\t5\t148\t" + r.trait + "\t" + r.method +
                "\t" + r.test + "\t1.0E+00\t" + r.p + "\t1.0E-01\t2.0E-01\t4\tA\tG\n";
    return text;
}

// The points of one chromosome as drawn: its group's colour and circles.
struct PointGroup {
    std::string fill;
    std::vector<std::pair<double, double>> circles;  // cx, cy
};

// Finds each points group by its exact opening text, reads the fill up to the closing quote, and
// takes the circles up to the next "</g>". Groups come back in document order, which the tests
// compare with the chromosome order.
std::vector<PointGroup> point_groups(const std::string& svg) {
    std::vector<PointGroup> groups;
    const std::string open = "<g class=\"points\" fill=\"";
    // Searching again from at + 1 moves past the opening just handled to the next one.
    for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        PointGroup group;
        group.fill = svg.substr(at + open.size(), svg.find('"', at + open.size()) - at - open.size());
        const std::string body = svg.substr(at, svg.find("</g>", at) - at);
        for (const std::string& circle : tags(body, "circle"))
            group.circles.emplace_back(attribute(circle, "cx"), attribute(circle, "cy"));
        groups.push_back(group);
    }
    return groups;
}

// Exactly one significance line is expected. When there is none, NaN is returned so the caller's
// EXPECT_NEAR fails instead of reading past the end.
double significance_y(const std::string& svg) {
    const std::vector<std::string> lines = tags(svg, "line class=\"significance\"");
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? NAN : attribute(lines[0], "y1");
}

// The text of every text element of class `cls`, in document order.
std::vector<std::string> texts(const std::string& svg, const std::string& cls) {
    std::vector<std::string> found;
    for (const TextElement& e : text_elements(svg, "<text class=\"" + cls + "\"")) found.push_back(e.text);
    return found;
}

}  // namespace

// Chromosomes in their natural order ("chr" set aside, kept in the names),
// each chromosome's points in one colour, alternating, at -log10 p, left to
// right by position and evenly scaled, its name under the middle of its
// points; the gene-wide line at 2.5e-6; the genes of smallest p labelled; the
// rows of another trait, a p-value of NA and a row without a position left out.
TEST(Manhattan, ChromosomesInNaturalOrderPointsAtTheirPlaces) {
    // 21 rows of sec1 in shuffled order. G1d has no position and G3 has no p-value, so 19 are
    // drawn. G3 is chr3's only row, so chr3 drops out and 9 of the 10 chromosomes remain.
    const std::vector<TableRow> sec1 = {
        {"G10a", "chr10", "5000", "sec1", "MLE", "T1", "1.0000E-03"},
        {"G2a", "chr2", "3000", "sec1", "MLE", "T1", "2.0000E-01"},
        {"GXa", "chrX", "100", "sec1", "MLE", "T1", "5.0000E-07"},
        {"G1a", "chr1", "1000000", "sec1", "MLE", "T1", "5.0000E-01"},
        {"GMa", "chrMT", "50", "sec1", "MLE", "T1", "9.0000E-01"},
        {"GYa", "chrY", "700", "sec1", "MLE", "T1", "4.0000E-02"},
        {"GB", "B2", "9", "sec1", "MLE", "T1", "3.0000E-01"},
        {"G22a", "chr22", "400", "sec1", "MLE", "T1", "1.0000E-09"},
        {"GAa", "chrA1", "1", "sec1", "MLE", "T1", "6.0000E-01"},
        {"G1b", "chr1", "2000000", "sec1", "MLE", "T1", "7.0000E-01"},
        {"G1c", "chr1", "1500000", "sec1", "MLE", "T1", "7.0000E-02"},
        {"G1d", "chr1", "NA", "sec1", "MLE", "T1", "1.0000E-10"},  // no position
        {"G3", "chr3", "777", "sec1", "MLE", "T1", "NA"},           // no p-value
        {"G10b", "chr10", "805000", "sec1", "MLE", "T1", "3.5000E-01"},
        {"G2b", "chr2", "1003000", "sec1", "MLE", "T1", "1.0000E-02"},
        {"G22b", "chr22", "900400", "sec1", "MLE", "T1", "8.0000E-01"},
        {"GXb", "chrX", "1000100", "sec1", "MLE", "T1", "6.5000E-01"},
        {"GYb", "chrY", "800700", "sec1", "MLE", "T1", "4.5000E-01"},
        {"GMb", "chrMT", "900050", "sec1", "MLE", "T1", "2.5000E-01"},
        {"GAb", "chrA1", "1000001", "sec1", "MLE", "T1", "1.5000E-01"},
        {"GB2", "B2", "700009", "sec1", "MLE", "T1", "5.5000E-01"},
    };
    std::vector<TableRow> rows = sec1;
    // sec2's p-values of 1e-20 would take every label and stretch the y axis if -trait sec1 did
    // not filter them out.
    for (TableRow r : sec1) {  // another trait's rows, interleaved by gene as a run writes them
        r.trait = "sec2";
        r.p = "1.0000E-20";
        rows.push_back(r);
    }
    ScratchDir scratch;
    const std::string table = (scratch / "table.tsv").string();
    write_file(table, table_text(rows));
    const std::string svg_path = (scratch / "m.svg").string();
    const ToolRun run = run_tool("manhattan", {table, "-trait", "sec1", "-labels", "3", "-o", svg_path}, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    // The counts cover sec1's 21 rows only, so the sec2 rows are filtered out before any counting.
    EXPECT_EQ(run.out, "Note: 2 of the 21 rows of sec1 MLE T1 are left out: 1 with p-value NA, 1 without a position "
                       "(chrom or start NA).\nManhattan plot of 19 p-values of sec1 MLE T1 on 9 chromosome(s), "
                       "written to '" + svg_path + "'.\n");
    const std::string svg = read_file(svg_path);
    expect_well_formed(svg);
    EXPECT_EQ(element_text(svg, "<title>"), "Manhattan plot of sec1 MLE T1 (" + table + ")");
    EXPECT_EQ(element_text(svg, "<text class=\"note\""),
              "19 genes on 9 chromosomes; dashed: genome-wide significance, p = 2.5E-06");
    EXPECT_EQ(element_text(svg, "<text class=\"detail\""), "2 row(s) without a p-value or position left out");

    // Numbered chromosomes by value, so 2 comes before 10. Then X, Y and MT, then the names that
    // are not numbers, here A1 before B2.
    const std::vector<std::string> order = {"chr1", "chr2", "chr10", "chr22", "chrX", "chrY", "chrMT", "chrA1", "B2"};
    EXPECT_EQ(texts(svg, "chrom"), order);
    const std::vector<TextElement> names = text_elements(svg, "<text class=\"chrom\"");
    const std::vector<PointGroup> groups = point_groups(svg);
    ASSERT_EQ(groups.size(), order.size());
    ASSERT_EQ(names.size(), order.size());
    // Maps y pixels to -log10 p through the tick labels, so heights are checked in data units.
    const AxisMap y = axis_map(svg, "ytick", "y");
    // Starts below any x a circle can have, so the first chromosome passes the left-to-right
    // check.
    double right_of_last = -1;
    for (std::size_t c = 0; c < order.size(); ++c) {
        SCOPED_TRACE(order[c]);
        // The chromosome's rows by position, against its circles left to right.
        std::vector<std::pair<long, double>> expected;  // position, -log10 p
        for (const TableRow& r : sec1)
            if (r.chrom == order[c] && r.start != "NA" && r.p != "NA")
                expected.emplace_back(std::stol(r.start), -std::log10(std::stod(r.p)));
        // Sorting the rows by position and the circles by x pairs the k-th of each. This holds
        // only if x increases with position within the chromosome.
        std::sort(expected.begin(), expected.end());
        std::vector<std::pair<double, double>> drawn = groups[c].circles;
        std::sort(drawn.begin(), drawn.end());
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t k = 0; k < drawn.size(); ++k) EXPECT_NEAR(y.value(drawn[k].second), expected[k].second, y.tolerance());
        // Groups 0 and 1 set the two colours. Each later group matches the one of its parity and
        // differs from its neighbour.
        EXPECT_EQ(groups[c].fill, groups[c % 2].fill);
        if (c > 0) {
            EXPECT_NE(groups[c].fill, groups[c - 1].fill);
        }
        // Each chromosome starts to the right of the previous one's last circle, so chromosomes
        // never overlap.
        EXPECT_GT(drawn.front().first, right_of_last);
        right_of_last = drawn.back().first;
        // The name sits midway between the chromosome's first and last circles, within 0.02 px.
        EXPECT_NEAR(attribute(names[c].tag, "x"), (drawn.front().first + drawn.back().first) / 2, 0.02);
        if (order[c] == "chr1") {  // 1,000,000, 1,500,000 and 2,000,000: the middle one halfway
            ASSERT_EQ(drawn.size(), 3u);
            // Positions 1,000,000, 1,500,000 and 2,000,000 leave equal gaps of 500,000, so the
            // pixel gaps must match.
            EXPECT_NEAR(drawn[1].first - drawn[0].first, drawn[2].first - drawn[1].first, 0.02);
        }
    }
    // For a gene table the line is at -log10(2.5e-6), about 5.60.
    EXPECT_NEAR(y.value(significance_y(svg)), -std::log10(2.5e-6), y.tolerance());
    // Of the drawn rows, the three smallest p-values are G22a (1e-9), GXa (5e-7) and G10a (1e-3),
    // labelled in that order. G1d's 1e-10 does not count because that row has no position.
    EXPECT_EQ(texts(svg, "label"), (std::vector<std::string>{"G22a", "GXa", "G10a"}));
}

// A table of single variants: the line at 5e-8; a p-value of 0 drawn at the
// smallest normal double and noted; -labels: every row up to its count, or none.
TEST(Manhattan, VariantsZeroPValuesAndLabels) {
    ScratchDir scratch;
    // The .gz name makes the tool read gzip input.
    const std::string table = (scratch / "variants.tsv.gz").string();
    {
        const std::string text = table_text({
            {"1:100:A:G", "1", "100", "bmi", "LS", "variant", "3.0000E-02"},
            {"1:900:C:T", "1", "900", "bmi", "LS", "variant", "0.0000E+00"},
            {"2:50:G:A", "2", "50", "bmi", "LS", "variant", "4.0000E-01"},
        });
        write_file(scratch / "plain.tsv", text);
        // shell_quote protects the temp paths from the shell.
        ASSERT_EQ(std::system(("gzip -c " + shell_quote((scratch / "plain.tsv").string()) + " > " + shell_quote(table))
                                  .c_str()),
                  0);
    }
    struct Case {
        std::vector<std::string> labels_option;
        std::vector<std::string> labels;
    };
    // With no option every row is labelled, smallest p first: 0, then 0.03, then 0.4. -labels 0
    // leaves no label.
    const std::vector<Case> cases = {
        {{}, {"1:900:C:T", "1:100:A:G", "2:50:G:A"}},
        {{"-labels", "1"}, {"1:900:C:T"}},
        {{"-labels", "0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.size());
        std::vector<std::string> args = {table};
        args.insert(args.end(), c.labels_option.begin(), c.labels_option.end());
        const ToolRun run = run_tool("manhattan", args, scratch);
        ASSERT_EQ(run.status, 0) << run.err;
        // Without -o the plot goes next to the table with ".manhattan.svg" appended, and each case
        // rewrites it.
        const std::string svg = read_file(table + ".manhattan.svg");
        expect_well_formed(svg);
        const AxisMap y = axis_map(svg, "ytick", "y");
        // For single variants the line is at -log10(5e-8), about 7.30.
        EXPECT_NEAR(y.value(significance_y(svg)), -std::log10(5e-8), y.tolerance());
        EXPECT_EQ(element_text(svg, "<text class=\"note\""),
                  "3 variants on 2 chromosomes; dashed: genome-wide significance, p = 5.0E-08");
        EXPECT_EQ(element_text(svg, "<text class=\"detail\""), "1 p-value(s) of 0 drawn at p = 2.2251E-308");
        const std::vector<PointGroup> groups = point_groups(svg);
        ASSERT_EQ(groups.size(), 2u);
        ASSERT_EQ(groups[0].circles.size(), 2u);
        // Chromosome 1's second circle is the row at position 900, whose p of 0 is drawn at -log10
        // of the smallest normal double, about 307.65.
        EXPECT_NEAR(y.value(groups[0].circles[1].second), -std::log10(std::numeric_limits<double>::min()), 2e-2);
        EXPECT_EQ(texts(svg, "label"), c.labels);
    }
}

// Many rows on one chromosome: the dense body thinned as in the Q-Q plot. The
// 1,000 rows of smallest p are drawn exactly; every row lies within 0.71 px
// of a point drawn.
TEST(Manhattan, ThinsADensePlot) {
    const int n = 3000;
    std::vector<TableRow> rows;
    std::vector<double> p(n + 1);
    for (int pos = 1; pos <= n; ++pos) {
        // The ends first (they fix the scale below), then a slow wave.
        const double value = pos == 1 ? 1e-12 : pos == n ? 1e-11 : 0.5 + 0.3 * std::sin(pos * 0.002);
        char text[32];
        // Rounding through "%.6E" makes p[] hold exactly the value the tool parses from the table.
        std::snprintf(text, sizeof text, "%.6E", value);
        p[pos] = std::stod(text);
        rows.push_back({"V" + std::to_string(pos), "7", std::to_string(pos), "t", "LS", "variant", text});
    }
    ScratchDir scratch;
    const std::string table = (scratch / "dense.tsv").string();
    write_file(table, table_text(rows));
    const std::string svg_path = (scratch / "dense.svg").string();
    const ToolRun run = run_tool("manhattan", {table, "-o", svg_path}, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = read_file(svg_path);
    const std::vector<PointGroup> groups = point_groups(svg);
    ASSERT_EQ(groups.size(), 1u);
    const std::vector<std::pair<double, double>>& drawn = groups[0].circles;
    // Thinning must drop some points yet keep more than the 1,000 drawn exactly.
    ASSERT_LT(drawn.size(), static_cast<std::size_t>(n));
    ASSERT_GT(drawn.size(), 1000u);
    EXPECT_EQ(element_text(svg, "<text class=\"note\""),
              "3000 variants on 1 chromosome; dashed: genome-wide significance, p = 5.0E-08");
    EXPECT_EQ(element_text(svg, "<text class=\"detail\""),
              std::to_string(drawn.size()) + " of the 3000 points drawn; each of the others lies within 0.71 px of one "
                                            "drawn");

    // Drawn in order of position: the first and last are the ends.
    const AxisMap y = axis_map(svg, "ytick", "y");
    // Positions are spaced 1 apart, so a row's expected x interpolates linearly between the
    // circles of positions 1 and n.
    const double x1 = drawn.front().first, xn = drawn.back().first;
    auto at = [&](int pos) {
        return std::make_pair(x1 + (pos - 1) * (xn - x1) / (n - 1), y.pixel(-std::log10(p[pos])));
    };
    std::vector<int> by_p(n);
    for (int k = 0; k < n; ++k) by_p[k] = k + 1;
    // stable_sort breaks ties in p by position, and the first 1,000 entries after sorting are the
    // rows that must be drawn exactly.
    std::stable_sort(by_p.begin(), by_p.end(), [&](int a, int b) { return p[a] < p[b]; });
    std::vector<bool> top(n + 1, false);
    for (int k = 0; k < 1000; ++k) top[by_p[k]] = true;
    for (int pos = 1; pos <= n; ++pos) {
        const auto place = at(pos);
        double nearest = 1e9;
        for (const auto& circle : drawn)
            nearest = std::min(nearest, std::hypot(circle.first - place.first, circle.second - place.second));
        // Rows among the top 1,000 must fall on a circle. Every other row must lie within the 0.71
        // px the detail text states, plus 0.03 px of slack.
        ASSERT_LE(nearest, top[pos] ? 0.03 : 0.7072 + 0.03) << "position " << pos;
    }
}

TEST(Manhattan, ErrorsStopWithStatusOne) {
    ScratchDir scratch;
    auto table = [&](const std::string& name, const std::vector<TableRow>& rows) {
        const std::string path = (scratch / name).string();
        write_file(path, table_text(rows));
        return path;
    };
    // chrom and start are NA in both rows, as in a table from a text genotype file.
    const std::string text_run = table("text.tsv", {{"G1", "NA", "NA", "s", "MLE", "T1", "1.0E-01"},
                                                    {"G2", "NA", "NA", "s", "MLE", "T1", "2.0E-01"}});
    const std::string bad_start = table("bad.tsv", {{"G1", "1", "100", "s", "MLE", "T1", "1.0E-01"},
                                                    {"G2", "1", "12x", "s", "MLE", "T1", "2.0E-01"}});
    // One gene under two tests of the same trait and method, so no single test is chosen.
    const std::string two_tests = table("two.tsv", {{"G1", "1", "100", "s", "MLE", "T1", "1.0E-01"},
                                                    {"G1", "1", "100", "s", "MLE", "SKAT", "2.0E-01"}});
    const std::string no_p = table("nop.tsv", {{"G1", "1", "100", "s", "MLE", "T1", "NA"}});
    // A fixture whose header line does not begin with "gene".
    const std::string results = std::string(TINDLE_FIXTURES) + "/tools/qqplot/zeros.txt";
    // Never created, so reading it fails.
    const std::string missing = (scratch / "missing.tsv").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{missing}, "Error: cannot read '" + missing + "'.\n"},
        {{results, "-o", (scratch / "r.svg").string()},
         "Error: '" + results + "' is not a results table (header line beginning with \"gene\"); a Manhattan plot "
                                "needs the chrom and start of a table written with -table.\n"},
        {{text_run}, "Error: no row of s MLE T1 in '" + text_run +
                         "' has a position (chrom and start are NA, as in the table of a run on a text genotype "
                         "file); a Manhattan plot needs a run on VCF/BCF genotypes or with -regions.\n"},
        {{bad_start}, "Error: line 3 of '" + bad_start + "': '12x' is not a position.\n"},
        {{two_tests}, "Error: the rows chosen from '" + two_tests +
                          "' hold 2 tests (s MLE T1, s MLE SKAT); choose one with -trait, -method and -test.\n"},
        {{two_tests, "-test", "VT"}, "Error: no row of the table '" + two_tests + "' has test 'VT'.\n"},
        {{no_p}, "Error: the rows of s MLE T1 in '" + no_p + "' have no usable p-value.\n"},
        {{no_p, "-labels", "-1"}, "Error: -labels needs a whole number from 0 to 1000.\n"},
        {{no_p, "-o", no_p}, "Error: -o '" + no_p + "' is the input file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = run_tool("manhattan", c.args, scratch);
        // Every error stops with status 1 and exactly the expected message on standard error.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
    }
    // Nothing written for a failed plot, and the input untouched.
    EXPECT_FALSE(std::filesystem::exists(text_run + ".manhattan.svg"));
    // No partial output file is left behind either.
    EXPECT_FALSE(std::filesystem::exists(text_run + ".manhattan.svg.part"));
    // The table still holds its NA field, so -o naming the input did not overwrite it.
    EXPECT_NE(read_file(no_p).find("\tNA\t"), std::string::npos);
}
