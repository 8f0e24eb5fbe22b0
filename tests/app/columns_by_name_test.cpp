// End-to-end runs with the phenotype file's columns chosen by header name:
// the same study with its columns shuffled, an ID column and a column left
// unused gives the positional run's files byte for byte, and the data summary
// names the columns of each role.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/temp_files.h"
#include "support/timestamps.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

RunResult runProgram(const ScratchDir& dir, const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " + args +
                                " > stdout.txt 2>&1";
    const int raw = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = maskTimestamps(readWholeFile(dir.file("stdout.txt")), "TIME");
    return r;
}

const std::string kStudy = std::string(TINDLE_FIXTURES) + "/app/tds";

std::vector<std::vector<std::string>> tabRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        while (true) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

// The study's phenotype file (y1, sec1, sec2, age, sex) rewritten as
// sex, sec2, iid, note, y1, age, sec1: every role out of its place, the
// secondary traits and the covariates in reverse order, an ID and a text
// column that must not be read.
std::string shuffledPhenotypes() {
    const auto rows = tabRows(readWholeFile(kStudy + "/pheno_seq.txt"));
    std::string out = "sex\tsec2\tiid\tnote\ty1\tage\tsec1\n";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        out += r[4] + "\t" + r[2] + "\tS" + std::to_string(1000 + i) + "\t" + (i % 2 ? "smoker" : "n/a") + "\t" + r[0] +
               "\t" + r[3] + "\t" + r[1] + "\n";
    }
    return out;
}

// The DATA SUMMARY block of a run's console text.
std::string summaryOf(const std::string& out) {
    const std::size_t from = out.find("\nDATA SUMMARY:");
    const std::size_t to = out.find("*---------------- START SCORE TEST");
    if (from == std::string::npos || to == std::string::npos) return "";
    return out.substr(from, to - from);
}

const char* const kNamed = "-id iid -primary y1 -secondary sec1,sec2 -covariates age,sex";

}  // namespace

TEST(ColumnsByName, ShuffledColumnsGiveThePositionalRunsFiles) {
    struct Case {
        const char* options;
        std::vector<std::string> files;
    } cases[] = {
        // The covariate assignment file follows the order named (the study's
        // own order), not the shuffled file's: its lines differ per trait.
        {"-cov cov.txt -burden T1", {"output.txt", "log.out"}},
        {"-cov cov.txt -burden VT -method LS", {"output.txt", "output.txtsec1", "output.txtsec2"}},
    };
    for (const Case& c : cases) {
        ScratchDir positional, named;
        positional.copyFrom(kStudy);
        named.copyFrom(kStudy);
        named.write("pheno_seq.txt", shuffledPhenotypes());
        const RunResult a = runProgram(positional, std::string("-nsec 2 ") + c.options);
        const RunResult b = runProgram(named, std::string(kNamed) + " " + c.options);
        ASSERT_EQ(a.status, 0) << a.out;
        ASSERT_EQ(b.status, 0) << b.out;
        for (const std::string& file : c.files) {
            const std::string want = readWholeFile(positional.file(file));
            EXPECT_FALSE(want.empty()) << c.options << ": " << file;
            EXPECT_EQ(readWholeFile(named.file(file)), want) << c.options << ": " << file;
        }
        const std::string roles = "#Covariates = 2\n"
                                  "        -- Primary trait: y1\n"
                                  "        -- Secondary traits: sec1, sec2\n"
                                  "        -- Covariates: age, sex\n\n";
        EXPECT_NE(summaryOf(a.out).find(roles), std::string::npos) << a.out;
        EXPECT_EQ(summaryOf(b.out), summaryOf(a.out));
    }
}

TEST(ColumnsByName, RolesNotNamedAreEmpty) {
    ScratchDir dir;
    dir.copyFrom(kStudy);
    // Without -primary the first column is the primary trait; without
    // -secondary there is none, and the columns not named are not used.
    const RunResult r = runProgram(dir, "-covariates sex -burden T1 -method LS");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(summaryOf(r.out).find("#SEQ_Subjects = 150\n#Covariates = 1\n"
                                    "        -- Primary trait: y1\n"
                                    "        -- Secondary traits: none\n"
                                    "        -- Covariates: sex\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(summaryOf(r.out).find("#SEC_Traits"), std::string::npos);
}

TEST(ColumnsByName, BadNamesAndDuplicateIDsStopTheRun) {
    struct Case {
        const char* args;
        std::string tail;
    } cases[] = {
        {"-id iid -primary y1 -covariates age,weight",
         "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\nfail\nError: 'pheno_seq.txt' has no column named "
         "'weight'.\n"},
        {"-id iid -primary y1 -secondary sec1,iid", "\nfail\nError: column 'iid' is named twice.\n"},
        {"-primary y1 -secondary sec1 -covariates age,sec1", "\nfail\nError: column 'sec1' is named twice.\n"},
        {"-id note -primary y1", "\nfail\nError: subject ID 'smoker' is on lines 2 and 4 of 'pheno_seq.txt'.\n"},
        {"-covariates age -nsec 1", "Error: -nsec 1 disagrees with the 0 secondary trait(s) named with -secondary.\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.copyFrom(kStudy);
        dir.write("pheno_seq.txt", shuffledPhenotypes());
        const RunResult r = runProgram(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        const std::string want = c.tail + "\nTindleharrow was stopped due to error(s) listed above.\n\n";
        EXPECT_TRUE(r.out.size() >= want.size() && r.out.compare(r.out.size() - want.size(), want.size(), want) == 0)
            << c.args << "\n" << r.out;
    }
}
