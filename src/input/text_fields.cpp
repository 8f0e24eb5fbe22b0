/*
 * Splits tab-separated lines, parses fields as strict finite decimal numbers, tests for
 * missing-value codes and builds the "fail\nError: ..." messages shared by the input readers.
 * splitTabs fills the caller's vector with views into the line itself, so the fields are valid
 * only while that line's buffer is. parseNumber first takes a one-digit shortcut, then checks the
 * characters, then uses from_chars, and falls back to strtod only when from_chars reports the
 * value out of range. isMissingEntry builds on parseNumber, and the messages build on
 * printableField.
 */
#include "input/text_fields.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

void splitTabs(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    // Dropping the "\r" of a CRLF line ending keeps it out of the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A byte loop: genotype fields are a character or two, too short for
    // a library search per field to pay.
    const char* start = line.data();
    const char* const end = start + line.size();
    for (const char* p = start; p != end; ++p) {
        if (*p == '\t') {
            fields.emplace_back(start, static_cast<std::size_t>(p - start));
            start = p + 1;
        }
    }
    // The text after the last tab is always added as a field, so "a\tb\t" gives three fields, the
    // last empty, and an empty line gives one empty field.
    fields.emplace_back(start, static_cast<std::size_t>(end - start));
}

namespace {

// strtod on a private copy; the slow path for values out of from_chars' range.
bool parseWithStrtod(std::string_view field, double& value) {
    // strtod needs NUL-terminated text, which a string_view need not be, so the field is copied.
    std::string text(field);
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // Rejects the field when nothing was parsed or text is left after the number.
    if (end == text.c_str() || *end != '\0') return false;
    // An overflow such as "1e999" comes back as HUGE_VAL and is refused here, while an underflow
    // such as "1e-400" gives a finite value (zero or denormal) that is kept; errno is not
    // consulted.
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace

bool parseNumber(std::string_view field, double& value) {
    // Genotype files are mostly one-digit fields; take them directly.
    if (field.size() == 1) {
        // A single character must be a digit, so ".", "-" or "+" alone is not a number.
        if (field[0] < '0' || field[0] > '9') return false;
        value = field[0] - '0';
        return true;
    }
    // An empty field, or one longer than 4096 bytes, is refused before any parsing or copying.
    if (field.empty() || field.size() > 4096) return false;
    // Only the characters of a decimal number; rules out "nan", "inf", hex
    // floats and blanks, which strtod would take.
    for (char ch : field) {
        // Only the allowed characters are checked here, not their order; "1-2" passes this loop
        // and is then refused by from_chars.
        bool ok = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' ||
                  ch == 'E';
        if (!ok) return false;
    }
    // from_chars parses the strtod syntax without the leading '+' and gives the
    // same correctly rounded value.
    std::string_view body = field;
    if (body[0] == '+') {
        body.remove_prefix(1);
        // After a leading '+' is stripped, a sign must not follow, since from_chars would accept
        // "-5" left over from "+-5". A lone "+" is refused too.
        if (body.empty() || body[0] == '-' || body[0] == '+') return false;
    }
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    // from_chars reports out of range for both "1e400" and "1e-400"; strtod then gives infinity,
    // which is refused, or a finite underflowed value, which is kept.
    if (ec == std::errc::result_out_of_range) return parseWithStrtod(field, value);
    // A partly parsed field is refused: from_chars reads "1.5" from "1.5e" and stops before the
    // 'e'.
    if (ec != std::errc() || ptr != body.data() + body.size()) return false;
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

std::string notANumberMessage(int line, int column, const std::string& file, std::string_view field) {
    return "fail\nError: line " + std::to_string(line) + ", column " + std::to_string(column) +
           " of '" + file + "': '" + printableField(field) + "' is not a number.";
}

std::string notAValueMessage(int line, int column, const std::string& file, std::string_view field) {
    std::string message = notANumberMessage(line, column, file, field);
    // Only an empty field gets the extra hint, because an empty field is not a missing code to
    // isMissingEntry's callers.
    if (field.empty()) message += "\nThe field is empty; write NA for a missing value.";
    return message;
}

bool isMissingEntry(std::string_view field) {
    if (field.empty() || isNAField(field)) return true;
    double value = 0.0;
    // Any spelling that parses to -999 counts as missing, for example "-999.0" or "-9.99e2".
    return parseNumber(field, value) && value == kMissingNumber;
}

std::string primaryMissingMessage(int line, int column, const std::string& file) {
    return "fail\nError: line " + std::to_string(line) + ", column " + std::to_string(column) + " of '" + file +
           "': the primary trait is missing; every subject needs one.";
}

std::string tooLargeMessage(int line, int column, const std::string& file, std::string_view field) {
    return "fail\nError: line " + std::to_string(line) + ", column " + std::to_string(column) + " of '" + file +
           "': '" + std::string(field) + "' is out of range; a trait or covariate must lie between -1e50 and 1e50.";
}

std::string printableField(std::string_view field) {
    std::string out;
    for (char ch : field) {
        // A NUL byte is written as the two characters backslash and zero, so the message is not
        // cut short wherever it is printed.
        if (ch == '\0') out += "\\0";
        else out += ch;
    }
    return out;
}

std::string nulByteMessage(int line, int column, const std::string& file, std::string_view field) {
    return "fail\nError: line " + std::to_string(line) + ", column " + std::to_string(column) + " of '" + file +
           "': '" + printableField(field) + "' holds a NUL byte.";
}

bool spaceSeparated(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A tab anywhere means the line is tab-separated, whatever spaces it also holds.
    if (line.find('\t') != std::string_view::npos) return false;
    const std::size_t first = line.find_first_not_of(' ');
    // An empty line, or one made only of spaces, is not counted as space-separated.
    if (first == std::string_view::npos) return false;
    const std::size_t gap = line.find(' ', first);
    // A space must follow the first word and a non-space must come after it: "a b" is true, while
    // "a " and "  a" are false.
    return gap != std::string_view::npos && line.find_first_not_of(' ', gap) != std::string_view::npos;
}

std::string spaceSeparatedMessage(int line, const std::string& file) {
    return "fail\nError: line " + std::to_string(line) + " of '" + file +
           "' has no tab but spaces; fields must be separated by tabs.";
}

std::string fieldCountMessage(int line, const std::string& file, int fields, int firstFields) {
    return "fail\nError: line " + std::to_string(line) + " of '" + file + "' has " +
           std::to_string(fields) + " fields, but its first line has " + std::to_string(firstFields) +
           ".";
}

std::string emptyFileMessage(const std::string& file) { return "fail\nError: '" + file + "' is empty."; }
