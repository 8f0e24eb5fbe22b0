// Reading the program's results back, for the tools that draw them
// (tools/qqplot, tools/manhattan): the lines of a results file or table, plain
// or compressed, their p-value fields, and the rows of one test of a results
// table (-table), whose columns are found by their names in its header line,
// so that columns added to the table change nothing here.
//
// Failures throw FatalError with a tool's message ("Error: ...", no "fail"
// line: the tools print it and exit with status 1).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Lines of a plain, gzip or bgzip file, without their line ends (a "\r"
// before the "\n" is dropped). A file that cannot be opened or read stops
// with "Error: cannot read 'PATH'.".
class ResultLines {
public:
    explicit ResultLines(const std::string& path);
    ~ResultLines();
    ResultLines(const ResultLines&) = delete;
    ResultLines& operator=(const ResultLines&) = delete;

    const std::string& path() const { return path_; }
    // The next line into `out`; false at the end of the file.
    bool line(std::string& out);
    // 1-based number of the line last read.
    long lineNumber() const { return lineNumber_; }

private:
    struct State;
    std::string path_;
    void* file_;  // BGZF*, kept opaque to keep htslib out of the header
    std::unique_ptr<State> state_;
    long lineNumber_ = 0;
};

// The tab-separated fields of a line; an empty line gives one empty field.
std::vector<std::string> splitResultFields(const std::string& line);

// "line N of 'PATH'", how a message names a line.
std::string resultLinePlace(long lineNumber, const std::string& path);

// A p-value field: absent for one beginning with "NA"; anything else must be a
// number in [0, 1], else "Error: line N of 'PATH': 'FIELD' is not a p-value.".
std::optional<double> parsePValueField(const std::string& field, long lineNumber, const std::string& path);

// The opening of a results table's header line: "gene\tchrom\tstart\tend\t".
extern const char* const kResultsTableHeaderStart;

// The rows of a table to draw: those of this trait, method and test; an empty
// value chooses any.
struct TableChoice {
    std::string trait, method, test;
    bool any() const { return !trait.empty() || !method.empty() || !test.empty(); }
};

// The position of the column named `name` among the header's `names`; none:
// "Error: the table 'PATH' has no column "NAME".".
std::size_t tableColumn(const std::vector<std::string>& names, const std::string& name, const std::string& path);

// Reads the rows of a table whose header line (`names`) is read, and hands each
// row of the chosen test to `take` with its fields (at least `width` of them)
// and its line number, in the order of the file. The rows chosen must belong
// to one test (trait, method and test); its label, "TRAIT METHOD TEST", is
// returned. Errors:
//   "Error: line N of 'PATH' has too few fields."
//   "Error: the table 'PATH' has no rows."
//   "Error: no row of the table 'PATH' has trait 'A', method 'B' and test 'C'."
//   "Error: the rows chosen from 'PATH' hold 2 tests (A B C, A B D); choose one
//    with -trait, -method and -test."
std::string readTableTest(ResultLines& in, const std::vector<std::string>& names, const TableChoice& choice,
                          std::size_t width,
                          const std::function<void(const std::vector<std::string>& fields, long lineNumber)>& take);
