/*
 * Wraps a LineReader as a tab-separated table. next() splits each line into fields, refuses a
 * space-separated first data line and any NUL byte, and holds every line to the field count of the
 * file's first line. value() and number() parse a field, and their errors name the line and the
 * 1-based column.
 */
#include "input/tab_file.h"

#include <cstring>

#include "base/errors.h"
#include "input/text_fields.h"

TabFile::TabFile(const std::string& path, const std::string& openFailMessage, FirstLine first)
    : path_(path), reader_(path), firstDataLine_(first == FirstLine::Header ? 2 : 1) {
    if (!reader_.isOpen()) throw FatalError(openFailMessage);
}

bool TabFile::next() {
    std::string_view line;
    if (!reader_.next(line)) return false;
    const int lineNo = reader_.lineNumber();
    if (lineNo == firstDataLine_ && spaceSeparated(line)) throw FatalError(spaceSeparatedMessage(lineNo, path_));
    splitTabs(line, fields_);
    // One memchr over the whole line keeps the per-field search for lines that actually hold a
    // NUL.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
        for (std::size_t c = 0; c < fields_.size(); ++c)
            if (fields_[c].find('\0') != std::string_view::npos)
                throw FatalError(nulByteMessage(lineNo, static_cast<int>(c) + 1, path_, fields_[c]));
    }
    checkFieldCount(fieldCount());
    return true;
}

bool TabFile::nextLine(std::string_view& line) { return reader_.next(line); }

void TabFile::checkFieldCount(int count) {
    // The first line, header or data, sets the count every later line must match.
    if (reader_.lineNumber() == 1)
        firstCount_ = count;
    else if (count != firstCount_)
        throw FatalError(fieldCountMessage(reader_.lineNumber(), path_, count, firstCount_));
}

void TabFile::requireLines() const {
    // A line number of 0 means nothing was read.
    if (reader_.lineNumber() == 0) throw FatalError(emptyFileMessage(path_));
}

double TabFile::value(std::string_view field, int column) const {
    // value() turns NA fields into the missing value; number() below accepts no NA.
    if (isNAField(field)) return kMissingValue;
    double v = 0.0;
    if (!parseNumber(field, v)) throw FatalError(notAValueMessage(reader_.lineNumber(), column + 1, path_, field));
    return recordedValue(v);
}

double TabFile::number(std::string_view field, int column) const {
    double value = 0.0;
    if (!parseNumber(field, value)) throw FatalError(notANumberMessage(reader_.lineNumber(), column + 1, path_, field));
    return value;
}
