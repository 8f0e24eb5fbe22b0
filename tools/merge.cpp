// merge: joins the output files written by the parts of a split run (-chunk K/N)
// into the file that one whole run would have written, byte for byte.
//
//   merge [-o OUT] FILE...
//
// The parts are given in part order. A results or log file opens with two header
// lines (the first begins with a tab, the second with "ID" and a tab): the merged
// file carries the first part's header once, then the data rows of every part in
// order; every part must carry the same header. A detail file has no header and
// the parts are simply concatenated. The kind is decided from each file's first
// bytes, never from its name, and all parts must be of one kind. The result goes
// to standard output, or to OUT with -o. Any failure prints one "Error: ..." line
// on standard error and exits with status 1 (a partial OUT is removed).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"

namespace {

const char* const kUsage =
    "Usage: merge [-o OUT] FILE...\n"
    "Joins the results, log or detail files of the parts of a split run (-chunk K/N),\n"
    "given in part order, into the file one whole run would have written.\n"
    "  -o OUT   write to OUT instead of standard output\n"
    "  -h       print this help\n";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string quoted_error(const char* what, const std::string& path) {
    return std::string("Error: ") + what + " '" + path + "'.";
}

enum class Kind { Table, Detail, Empty };

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Table: return "a results or log file (two header lines)";
        case Kind::Detail: return "a detail file (no header lines)";
        case Kind::Empty: return "empty";
    }
    return "";
}

// The start of one part: its first two lines (each with its line end when it has
// one) and the kind they show.
struct PartStart {
    std::string line1;
    std::string line2;
    Kind kind = Kind::Empty;
};

// Reads one line, line end included; false at a read error.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(in)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !std::ferror(in);
}

// A results or log header: the first line begins with a tab (the group titles
// after the empty ID column) and the second with "ID" and a tab, both complete.
// Detail lines begin with a row identifier, which is never empty, so a detail
// file cannot look like this even for a gene named "ID...".
Kind classify(const PartStart& start) {
    if (start.line1.empty()) return Kind::Empty;
    const bool table = start.line1.front() == '\t' && start.line1.back() == '\n' &&
                       start.line2.rfind("ID\t", 0) == 0 && start.line2.back() == '\n';
    return table ? Kind::Table : Kind::Detail;
}

class Output {
public:
    explicit Output(const std::string& path) : path_(path) {
        if (path_.empty()) {
            out_ = stdout;
        } else {
            owned_.reset(std::fopen(path_.c_str(), "wb"));
            if (!owned_) throw FatalError(quoted_error("cannot write", path_));
            out_ = owned_.get();
        }
    }

    void write(const char* data, std::size_t size) {
        if (size > 0 && std::fwrite(data, 1, size, out_) != size) throw write_error();
    }
    void write(const std::string& text) { write(text.data(), text.size()); }

    void finish() {
        if (std::fflush(out_) != 0 || std::ferror(out_)) throw write_error();
        if (owned_) {
            std::FILE* f = owned_.release();
            if (std::fclose(f) != 0) throw write_error();
        }
    }

    // Called after a failure: a half-written OUT must not pass for a merged file.
    void discard() {
        if (path_.empty()) return;
        owned_.reset();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

private:
    FatalError write_error() const {
        if (path_.empty()) return FatalError("Error: cannot write to standard output.");
        return FatalError(quoted_error("cannot write", path_));
    }

    std::string path_;
    File owned_;
    std::FILE* out_ = nullptr;
};

// Copies the rest of `in` to `out`; returns the last byte copied, or EOF when
// there was nothing left.
int copy_rest(std::FILE* in, const std::string& path, Output& out) {
    std::vector<char> buffer(1 << 16);
    int last = EOF;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        out.write(buffer.data(), got);
        last = static_cast<unsigned char>(buffer[got - 1]);
    }
    if (std::ferror(in)) throw FatalError(quoted_error("cannot read", path));
    return last;
}

void merge_parts(const std::vector<std::string>& parts, Output& out) {
    PartStart first;
    std::string first_path;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string& path = parts[k];
        File in(std::fopen(path.c_str(), "rb"));
        if (!in) throw FatalError(quoted_error("cannot read", path));
        PartStart start;
        if (!read_line(in.get(), start.line1) || !read_line(in.get(), start.line2))
            throw FatalError(quoted_error("cannot read", path));
        start.kind = classify(start);

        if (k == 0) {
            first = start;
            first_path = path;
        } else {
            // An empty part is a detail file of a part without genes; a results
            // or log part always has its header, even without genes.
            const bool detail_like = first.kind != Kind::Table && start.kind != Kind::Table;
            if (!detail_like && start.kind != first.kind)
                throw FatalError("Error: '" + path + "' is " + kind_name(start.kind) +
                                 " but '" + first_path + "' is " + kind_name(first.kind) + ".");
            if (start.kind == Kind::Table &&
                (start.line1 != first.line1 || start.line2 != first.line2))
                throw FatalError("Error: the header lines of '" + path +
                                 "' differ from those of '" + first_path + "'.");
        }

        int last = EOF;
        if (start.kind != Kind::Table || k == 0) {
            out.write(start.line1);
            out.write(start.line2);
            if (!start.line2.empty()) last = static_cast<unsigned char>(start.line2.back());
            else if (!start.line1.empty()) last = static_cast<unsigned char>(start.line1.back());
        }
        if (start.kind == Kind::Table) last = '\n';
        const int rest_last = copy_rest(in.get(), path, out);
        if (rest_last != EOF) last = rest_last;
        // A part cut off in the middle of a row would glue that row to the next
        // part's first row.
        if (last != EOF && last != '\n')
            throw FatalError("Error: '" + path +
                             "' does not end with a line end; the part may be incomplete.");
    }
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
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
    if (!out_path.empty())
        for (const std::string& part : parts)
            if (same_file(part, out_path))
                throw FatalError("Error: the output file '" + out_path +
                                 "' is also one of the files to merge.");

    Output out(out_path);
    try {
        merge_parts(parts, out);
        out.finish();
    } catch (const FatalError&) {
        out.discard();
        throw;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const FatalError& error) {
        std::fflush(stdout);
        const std::string message = error.what();
        std::fputs(message.c_str(), stderr);
        if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
        return 1;
    }
}
