// A tab-separated input file read line by line, with the checks that every
// reader of the tabular input files makes the same way: the file opens, every
// line has as many fields as the first, no field holds a NUL byte, the first
// data line is not separated by spaces instead of tabs, a field read as a
// number is one, and the file is not empty. Each check throws FatalError with the program's
// message for it; what the first line must hold is left to the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/line_reader.h"

// Whether the file's first line is a header of names or already data.
enum class FirstLine { Data, Header };

class TabFile {
public:
    // Throws FatalError(openFailMessage) when the file cannot be opened.
    TabFile(const std::string& path, const std::string& openFailMessage, FirstLine first = FirstLine::Data);

    // Splits the next line into fields(); false at end of file. A line after
    // the first with another field count than the first line throws.
    bool next();
    // The next line unsplit, for a reader that splits its lines itself (a
    // genotype line of thousands of fields); false at end of file. The
    // reader then hands the line's field count to checkFieldCount.
    bool nextLine(std::string_view& line);
    // The field-count check of next(): the first line's count is the file's,
    // another count on a later line throws.
    void checkFieldCount(int count);
    // Throws the empty-file message when the file had no line at all (call
    // after the last next()).
    void requireLines() const;

    const std::vector<std::string_view>& fields() const { return fields_; }
    int fieldCount() const { return static_cast<int>(fields_.size()); }
    // Field count of the first line (0 before it is read).
    int firstCount() const { return firstCount_; }
    // 1-based number of the current line.
    int lineNumber() const { return reader_.lineNumber(); }
    // Byte offset (virtual offset when compressed) of the current line.
    std::int64_t offset() const { return reader_.offset(); }
    Compression compression() const { return reader_.compression(); }
    const std::string& path() const { return path_; }

    // The field in 0-based `column` as a number; throws the program's
    // not-a-number message (with the 1-based column) when it is not one.
    double number(int column) const { return number(fields_[static_cast<std::size_t>(column)], column); }
    // The same for a field taken from fields() (column tells where it is).
    double number(std::string_view field, int column) const;
    // A field that may be missing ("NA..." or -999, giving kMissingValue);
    // otherwise as number(), an empty field being told to write NA.
    double value(std::string_view field, int column) const;

private:
    std::string path_;
    LineReader reader_;
    std::vector<std::string_view> fields_;
    int firstCount_ = 0;
    int firstDataLine_ = 1;
};
