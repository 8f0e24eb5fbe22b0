// merge: joins the output files written by the parts of a split run (-chunk K/N)
// into the file that one whole run would have written, byte for byte.
//
//   merge [-o OUT] FILE...
//
// The parts are given in part order. A results or log file opens with two header
// lines (the first begins with a tab, the second with "ID" and a tab), a results
// table (-table) with one ("gene", "chrom", "start", "end", ...): the merged file
// carries the first part's header once, then the data rows of every part in
// order; every part must carry the same header. A summary file of -meta opens
// with its lines beginning with "#" (the first "#tindleharrow summary
// statistics"), kept once in the same way. A detail file has no header and
// the parts are simply concatenated. The kind is decided from each file's first
// bytes, never from its name, and all parts must be of one kind. Parts may be
// compressed (gzip or bgzip). The result goes to standard output, or to OUT with
// -o, bgzip-compressed when OUT ends in ".gz".
//
// Gene order: the genes of a run with a burden come in byte order of their IDs,
// each in one part only, so the parts of such a run must continue one another:
// the first gene of a part comes after the last gene of the part before. When
// every part is in gene order by itself (a results or log row per gene in
// strictly increasing order; the rows of a detail file or table in increasing
// order, a gene's rows together), parts that do not continue one another are
// refused. A table without a burden (test "variant") lists variants in genotype
// file order and is not checked. Any failure prints one "Error: ..." line on
// standard error and exits with status 1.
//
// Completeness: every part of a split run writes beside each of its files a
// completion record (FILE.done, base/part_record.h) saying it is part K of N
// and how many lines the file holds. Every part given must have its record,
// the records must name parts 1 to N of one split, in order, and each file
// must hold the lines its record says. Every part is read and checked in
// full before anything is written, so a refused set writes nothing (to
// standard output either). OUT is checked before any part is read: it must be
// a regular file or a new name, in a folder that exists and can be written,
// and no part may be OUT (or its unfinished name); it is written under its
// unfinished name OUT.part and renamed onto OUT when complete
// (base/unfinished_file.h), so OUT holds the merged file or what it held
// before. Nothing else is ever removed or truncated.
#include <htslib/bgzf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/output_paths.h"
#include "base/part_record.h"
#include "base/unfinished_file.h"
#include "study/summary_format.h"

namespace {

const char* const kUsage =
    "Usage: merge [-o OUT] FILE...\n"
    "Joins the results, log, detail, table or summary (-meta) files of the parts of a split run\n"
    "(-chunk K/N), given in part order, into the file one whole run would have written.\n"
    "Each part needs the completion record FILE.done that its part wrote.\n"
    "  -o OUT   write to OUT instead of standard output (bgzip when OUT ends in .gz)\n"
    "  -h       print this help\n";

// The opening of a results table's header line.
const char* const kTableHeaderStart = "gene\tchrom\tstart\tend\t";
// The table's column of the test name (0-based) and its value without a burden.
constexpr std::size_t kTableTestColumn = 9;
const char* const kTableVariantTest = "variant";

struct BgzfCloser {
    void operator()(BGZF* f) const { bgzf_close(f); }
};
using Bgzf = std::unique_ptr<BGZF, BgzfCloser>;

std::string quoted_error(const char* what, const std::string& path) {
    return std::string("Error: ") + what + " '" + path + "'.";
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

enum class Kind { Results, Table, Summary, Detail, Empty };

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Results: return "a results or log file (two header lines)";
        case Kind::Table: return "a results table (one header line)";
        case Kind::Summary: return "a summary file of -meta (header lines beginning with \"#\")";
        case Kind::Detail: return "a detail file (no header lines)";
        case Kind::Empty: return "empty";
    }
    return "";
}

// Header lines of a kind; a summary file has as many as its lines beginning
// with "#" (counted here as one block).
std::size_t header_lines(Kind kind) {
    return kind == Kind::Results ? 2 : (kind == Kind::Table || kind == Kind::Summary ? 1 : 0);
}

// Lines of a part, plain or compressed, each with its line end when it has one.
class PartReader {
public:
    explicit PartReader(const std::string& path) : path_(path), file_(bgzf_open(path.c_str(), "r")) {
        if (!file_) throw FatalError(quoted_error("cannot read", path_));
    }

    // False at the end of the part.
    bool line(std::string& out) {
        out.clear();
        for (;;) {
            if (pos_ == end_) {
                const ssize_t got = bgzf_read(file_.get(), buffer_.data(), buffer_.size());
                if (got < 0) throw FatalError(quoted_error("cannot read", path_));
                if (got == 0) return !out.empty();
                pos_ = 0;
                end_ = static_cast<std::size_t>(got);
            }
            const char* start = buffer_.data() + pos_;
            const void* newline = std::memchr(start, '\n', end_ - pos_);
            const std::size_t take =
                newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : end_ - pos_;
            out.append(start, take);
            pos_ += take;
            if (newline) return true;
        }
    }

private:
    std::string path_;
    Bgzf file_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::size_t pos_ = 0, end_ = 0;
};

// The kind shown by a part's first two lines. A results or log header: the
// first line begins with a tab (the group titles after the empty ID column) and
// the second with "ID" and a tab, both complete. A table header begins with the
// table's first column names. Detail lines begin with a row identifier, which is
// never empty, followed by a number or a variant ID and a number, so a detail
// file cannot look like either, even for a gene named "ID..." or "gene".
Kind classify(const std::string& line1, const std::string& line2) {
    if (line1.empty()) return Kind::Empty;
    if (line1.rfind(kTableHeaderStart, 0) == 0 && line1.back() == '\n') return Kind::Table;
    if (line1.rfind(kSummaryMagic, 0) == 0 && line1.back() == '\n') return Kind::Summary;
    const bool results = line1.front() == '\t' && line1.back() == '\n' && line2.rfind("ID\t", 0) == 0 &&
                         line2.back() == '\n';
    return results ? Kind::Results : Kind::Detail;
}

class Output {
public:
    // Standard output when `path` is empty.
    explicit Output(const std::string& path) : path_(path) {
        int fd = STDOUT_FILENO;
        if (!path_.empty()) {
            file_.emplace(path_);
            fd = file_->duplicateDescriptor();
        }
        file_bgzf_.reset(bgzf_dopen(fd, !path_.empty() && ends_with(path_, ".gz") ? "w" : "wu"));
        if (!file_bgzf_) {
            if (!path_.empty()) ::close(fd);
            throw write_error();
        }
    }

    void write(const std::string& text) {
        if (!text.empty() &&
            bgzf_write(file_bgzf_.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw write_error();
    }

    void finish() {
        BGZF* f = file_bgzf_.release();
        if (bgzf_close(f) != 0) throw write_error();
        if (file_) file_->finish();
    }

    // Called after a failure: a half-written OUT must not pass for a merged
    // file; its unfinished file goes, OUT stays as it was.
    void discard() {
        file_bgzf_.reset();
        if (file_) file_->discard();
    }

private:
    FatalError write_error() const {
        if (path_.empty()) return FatalError("Error: cannot write to standard output.");
        return FatalError(quoted_error("cannot write", path_));
    }

    std::string path_;
    std::optional<UnfinishedFile> file_;
    Bgzf file_bgzf_;  // after file_: closed first
};

// Every part's completion record, checked as a set: parts 1 to N of one
// split, in order.
std::vector<PartRecord> read_records(const std::vector<std::string>& parts) {
    std::vector<PartRecord> records;
    for (const std::string& path : parts) {
        PartReader readable(path);
        const std::optional<PartRecord> record = readPartRecord(path);
        if (!record)
            throw FatalError("Error: '" + path + "' has no completion record '" + partRecordName(path) +
                             "': its part did not finish, or it is not a file of a part of a split run (-chunk K/N).");
        records.push_back(*record);
    }
    const PartRecord& first = records.front();
    for (std::size_t k = 0; k < records.size(); ++k) {
        const PartRecord& r = records[k];
        const std::string& path = parts[k];
        const std::string place = std::to_string(k + 1);
        if (r.parts != first.parts)
            throw FatalError("Error: '" + path + "' is part " + std::to_string(r.part) + " of " +
                             std::to_string(r.parts) + ", but '" + parts.front() + "' is part " +
                             std::to_string(first.part) + " of " + std::to_string(first.parts) +
                             "; the parts come from different splits.");
        if (r.part > static_cast<int>(k) + 1)
            throw FatalError("Error: part " + place + " of " + std::to_string(r.parts) + " is missing: '" + path +
                             "' is part " + std::to_string(r.part) + ".");
        if (r.part < static_cast<int>(k) + 1)
            throw FatalError("Error: '" + path + "' is part " + std::to_string(r.part) + " of " +
                             std::to_string(r.parts) + " but comes in place " + place +
                             "; give each part once, in part order.");
    }
    if (static_cast<int>(records.size()) < first.parts)
        throw FatalError("Error: part " + std::to_string(records.size() + 1) + " of " + std::to_string(first.parts) +
                         " is missing: the last file given, '" + parts.back() + "', is part " +
                         std::to_string(records.size()) + ".");
    return records;
}

// The first field of a row (its gene or variant ID).
std::string row_key(const std::string& line) {
    std::string key = line.substr(0, line.find('\t'));
    if (!key.empty() && key.back() == '\n') key.pop_back();
    return key;
}

std::string field(const std::string& line, std::size_t column) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < column; ++k) {
        start = line.find('\t', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    std::string value = line.substr(start, line.find('\t', start) - start);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// The gene order of one part's rows.
struct PartOrder {
    std::string path;
    bool rows = false;     // the part has data rows
    bool ordered = true;   // its rows are in gene order by themselves
    bool variants = false; // a table of a run without a burden
    std::string first, last;
};

// Refuses parts that do not continue one another, when every part is in gene
// order by itself.
void check_gene_order(const std::vector<PartOrder>& parts) {
    for (const PartOrder& part : parts)
        if (part.rows && (!part.ordered || part.variants)) return;
    const PartOrder* previous = nullptr;
    for (const PartOrder& part : parts) {
        if (!part.rows) continue;
        if (previous && !(previous->last < part.first))
            throw FatalError("Error: '" + part.path + "' is out of gene order after '" + previous->path +
                             "': its first gene, '" + part.first + "', does not come after '" + previous->last +
                             "'; give the parts in part order.");
        previous = &part;
    }
}

// Checks the parts and, with `out`, writes the merged file to it.
void merge_parts(const std::vector<std::string>& parts, const std::vector<PartRecord>& records, Output* out) {
    std::string first_header[2];
    Kind first_kind = Kind::Empty;
    std::string first_path;
    std::vector<PartOrder> order;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string& path = parts[k];
        PartReader in(path);
        std::string line1, line2;
        long long lines = 0;
        if (in.line(line1)) ++lines;
        if (in.line(line2)) ++lines;
        const Kind kind = classify(line1, line2);
        // A summary file's header is every line beginning with "#" at its
        // top; line2 becomes the first data row (empty when there is none).
        if (kind == Kind::Summary) {
            while (!line2.empty() && line2[0] == '#') {
                line1 += line2;
                if (in.line(line2)) ++lines;
                else line2.clear();
            }
        }

        if (k == 0) {
            first_kind = kind;
            first_path = path;
            first_header[0] = line1;
            first_header[1] = kind == Kind::Results ? line2 : "";
        } else {
            // An empty part is a detail file of a part without genes; a results,
            // log or table part always has its header, even without genes.
            const bool headers = header_lines(first_kind) > 0 || header_lines(kind) > 0;
            if (headers && kind != first_kind)
                throw FatalError("Error: '" + path + "' is " + kind_name(kind) + " but '" + first_path + "' is " +
                                 kind_name(first_kind) + ".");
            if (kind == Kind::Results && (line1 != first_header[0] || line2 != first_header[1]))
                throw FatalError("Error: the header lines of '" + path + "' differ from those of '" + first_path +
                                 "'.");
            if (kind == Kind::Summary && line1 != first_header[0])
                throw FatalError("Error: the header lines of '" + path + "' differ from those of '" + first_path +
                                 "'.");
            if (kind == Kind::Table && line1 != first_header[0])
                throw FatalError("Error: the header line of '" + path + "' differs from that of '" + first_path +
                                 "'.");
        }

        // The part's lines after its header, the header itself from the first part only.
        std::vector<std::string> pending;
        if (header_lines(kind) == 0) {
            pending = {line1, line2};
        } else {
            if (k == 0 && out) out->write(line1);
            if (kind == Kind::Results) {
                if (k == 0 && out) out->write(line2);
            } else {
                pending = {line2};
            }
        }

        PartOrder part;
        part.path = path;
        const bool strict = kind == Kind::Results;
        std::string line, last_line;
        std::size_t next = 0;
        auto next_line = [&]() {
            if (next < pending.size()) {
                line = pending[next++];
                return !line.empty();
            }
            if (!in.line(line)) return false;
            ++lines;
            return true;
        };
        while (next_line()) {
            if (out) out->write(line);
            const std::string key = row_key(line);
            if (!part.rows) {
                part.rows = true;
                part.first = key;
                if (kind == Kind::Table) part.variants = field(line, kTableTestColumn) == kTableVariantTest;
            } else if (strict ? !(part.last < key) : key < part.last) {
                part.ordered = false;
            }
            part.last = key;
            last_line = line;
        }
        // A part cut off in the middle of a row would glue that row to the next
        // part's first row.
        const std::string& final_line = part.rows ? last_line : (kind == Kind::Results ? line2 : line1);
        if (!final_line.empty() && final_line.back() != '\n')
            throw FatalError("Error: '" + path + "' does not end with a line end; the part may be incomplete.");
        if (lines != records[k].lines)
            throw FatalError("Error: '" + path + "' has " + std::to_string(lines) +
                             " lines, but its completion record says " + std::to_string(records[k].lines) +
                             "; the file is incomplete or was changed after its part finished.");
        order.push_back(part);
    }
    check_gene_order(order);
}

int run(int argc, char** argv) {
    std::string out_path;
    std::vector<std::string> parts;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && (arg == "-h" || arg == "-help" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!options_done && arg == "-o") {
            if (i + 1 >= argc) throw FatalError("Error: -o needs a file name.");
            out_path = argv[++i];
            if (out_path.empty()) throw FatalError("Error: -o needs a file name.");
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            throw FatalError("Error: unknown option '" + arg + "'.\n" + kUsage);
        } else {
            parts.push_back(arg);
        }
    }
    if (parts.empty()) throw FatalError(std::string("Error: no files to merge.\n") + kUsage);
    if (!out_path.empty()) {
        std::vector<InputName> inputs;
        for (const std::string& part : parts) inputs.push_back({part, "also one of the files to merge"});
        checkOutputPaths(inputs, {{out_path, "the output file"}}, OutputRules{});
    }

    // Every part checked in full before the output is opened.
    const std::vector<PartRecord> records = read_records(parts);
    merge_parts(parts, records, nullptr);

    Output out(out_path);
    try {
        merge_parts(parts, records, &out);
        out.finish();
    } catch (const FatalError&) {
        out.discard();
        throw;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return runReportingFatalError([&] { return run(argc, argv); });
}
