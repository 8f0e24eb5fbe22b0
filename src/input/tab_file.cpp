#include "input/tab_file.h"

#include "base/errors.h"
#include "input/text_fields.h"

TabFile::TabFile(const std::string& path, const std::string& openFailMessage) : path_(path), reader_(path) {
    if (!reader_.isOpen()) throw FatalError(openFailMessage);
}

bool TabFile::next() {
    std::string_view line;
    if (!reader_.next(line)) return false;
    splitTabs(line, fields_);
    checkFieldCount(fieldCount());
    return true;
}

bool TabFile::nextLine(std::string_view& line) { return reader_.next(line); }

void TabFile::checkFieldCount(int count) {
    if (reader_.lineNumber() == 1)
        firstCount_ = count;
    else if (count != firstCount_)
        throw FatalError(fieldCountMessage(reader_.lineNumber(), path_, count, firstCount_));
}

void TabFile::requireLines() const {
    if (reader_.lineNumber() == 0) throw FatalError(emptyFileMessage(path_));
}

double TabFile::number(std::string_view field, int column) const {
    double value = 0.0;
    if (!parseNumber(field, value)) throw FatalError(notANumberMessage(reader_.lineNumber(), column + 1, path_, field));
    return value;
}
