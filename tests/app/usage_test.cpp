/*
 * Checks the program's help and version texts and how a help or version request is picked out of
 * the command line. `findInfoRequest` is fed argument lists and must return the expected request
 * kind, while `usageText` and `versionText` are compared against fixed strings. One test reads the
 * README from the source tree and requires the numbers in its `-secvar` row to equal those in the
 * help's `-secvar` paragraph.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

// A request counts only where an option may stand: after `-ofile` or `-msglog` the next word is
// taken as their value, but `-log` takes none, so `-help` after it still counts. Matching is
// case-sensitive, and `-version` is expected even when `-help` follows it.
TEST(Usage, InfoRequestsAreFoundOnlyInOptionPlaces) {
    struct Case {
        std::vector<std::string> args;
        InfoRequest expected;
    } cases[] = {
        {{}, InfoRequest::None},
        {{"-help"}, InfoRequest::Help},
        {{"--help"}, InfoRequest::Help},
        {{"-burden", "T1", "-h"}, InfoRequest::Help},
        {{"-version"}, InfoRequest::Version},
        {{"-version", "-help"}, InfoRequest::Version},
        {{"-ofile", "-h"}, InfoRequest::None},         // in a value's place: the option check stops it
        {{"-msglog", "-version"}, InfoRequest::None},
        {{"-Help"}, InfoRequest::None},
        {{"-log", "-help"}, InfoRequest::Help},
    };
    for (const Case& c : cases) EXPECT_EQ(findInfoRequest(c.args), c.expected);
}

TEST(Usage, TextNamesEveryOptionWithItsDefault) {
    const std::string& text = usageText();
    // Only the presence of each item is checked, not its order or place; the bracketed items are
    // the defaults shown in the text.
    const char* expected[] = {"-sampling TYPE", "-dominant", "-recessive", "-pfile_seq FILE", "-pfile_nonseq FILE",
                              "-cov FILE", "-rounding N", "-gfile FILE", "-ofile FILE", "-msglog FILE", "-MAC N",
                              "-MAF X", "-log", "-method M", "-nsec N", "-mfile FILE", "-wfile FILE",
                              "-burden TYPE", "-CR X", "-threads N", "-genes FILE", "-chunk K/N", "-table FILE",
                              "-primary NAME", "-secondary A,B,...", "-covariates A,B,...", "-id NAME", "-vcf FILE",
                              "-dosage", "-regions FILE", "-meta FILE", "[pheno_seq.txt]", "[pheno_nonseq.txt]",
                              "[geno.txt]", "[mapping.txt]", "[wfile.txt]", "[output.txt]", "[log.out]", "[TDS]",
                              "[MLE]", "[500]", "[0.05]", "SKATO", "ACATV", "ACATO", "Examples:"};
    for (const char* item : expected) EXPECT_NE(text.find(item), std::string::npos) << item;
    EXPECT_EQ(versionText(), "Tindleharrow v3.0");
}

// The help's paragraph on -secvar and the README's row of the option state the
// same measured figures (make validate's), and some.
TEST(Usage, SecvarFiguresAreThoseOfTheReadme) {
    const std::string& help = usageText();
    // The paragraph runs to the next option line or the first blank line, whichever comes first;
    // `find` gives npos when either is absent, so `std::min` keeps the nearer one, and npos for
    // both makes `substr` take the rest of the text.
    const std::size_t begin = help.find("  -secvar V");
    ASSERT_NE(begin, std::string::npos);
    std::size_t end = help.find("\n  -", begin + 1);
    end = std::min(end, help.find("\n\n", begin));
    std::ifstream in(std::string(TINDLE_SOURCE_DIR) + "/README.md");
    std::ostringstream readme;
    readme << in.rdbuf();
    const std::string text = readme.str();
    // The leading newline and backquotes tie the match to the table row itself, not to a mention
    // of the option elsewhere in the README.
    const std::size_t row = text.find("\n| `-secvar` |");
    ASSERT_NE(row, std::string::npos);
    // Only numbers with a decimal point are collected, and the set drops repeats and order, so the
    // same figures in another wording still match.
    const auto figures = [](const std::string& part) {
        static const std::regex kNumber("[0-9]+\\.[0-9]+");
        std::set<std::string> found;
        for (auto it = std::sregex_iterator(part.begin(), part.end(), kNumber); it != std::sregex_iterator(); ++it)
            found.insert(it->str());
        return found;
    };
    const std::set<std::string> inHelp = figures(help.substr(begin, end - begin));
    // Requiring four distinct figures stops the test from passing when both sides yield nothing.
    EXPECT_GE(inHelp.size(), 4u);
    // Starting at `row + 1` skips the row's own leading newline, so the slice ends at the row's
    // end.
    EXPECT_EQ(inHelp, figures(text.substr(row, text.find('\n', row + 1) - row)));
}

// The paragraphs composed from the test registry (the tests, the tests that
// are always additive, those with detail files, those logged), as they read.
TEST(Usage, ParagraphsComposedFromTheRegistryAsTheyRead) {
    // Each entry must appear verbatim, with its wrapping and column spaces, so rewording or
    // rewrapping the registry's text fails here. The second entry runs across the end of the tests
    // section into the Filters heading, and the third stops partway through the `-table` line.
    const char* paragraphs[] = {
        "\nTests:\n"
        "  -burden TYPE         T1, T5, MB, VT, SKAT, customized, or the omnibus tests\n"
        "                       of SKAT's scores SKATO (SKAT-O, exact p-value), ACATV\n"
        "                       (ACAT-V) or ACATO (ACAT-O: burden, SKAT and ACAT-V)\n"
        "                       [none: every variant of the genotype file is tested\n"
        "                       by itself]\n"
        "  -dominant            dominant genetic model [additive]\n",
        "  -recessive           recessive genetic model [additive]; -dominant wins when\n"
        "                       both are given; MB and customized are always additive\n"
        "\nFilters:\n",
        "\nOutput:\n"
        "  -ofile FILE          results file; the detail files of the multi-score tests\n"
        "                       (VT, SKAT, customized, SKATO, ACATV, ACATO) are named\n"
        "                       FILE followed by the trait name; bgzip-compressed\n"
        "                       when FILE ends in .gz (the trait name then goes\n"
        "                       before the .gz) [output.txt]\n"
        "  -msglog FILE         log of minor-allele counts and warnings of the T1, T5,\n"
        "                       MB and single-variant tests; bgzip-compressed when\n"
        "                       FILE ends in .gz [log.out]\n"
        "  -table FILE ",
    };
    for (const char* paragraph : paragraphs)
        EXPECT_NE(usageText().find(paragraph), std::string::npos) << paragraph << "\nnot in\n" << usageText();
}
