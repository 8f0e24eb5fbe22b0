/*
 * Splits tab-separated lines into views and turns fields into finite numbers, with the error
 * message for a field that is not one.
 */
#include "driver/text_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

void splitTabs(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    // A trailing carriage return is dropped so CRLF line ends stay out of the last field; an empty
    // line still yields one empty field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

bool parseNumber(std::string_view field, double& value) {
    if (field.empty() || field.size() > 4096) return false;
    // Only the characters of a decimal number; rules out "nan", "inf", hex
    // floats and blanks, which strtod would take.
    for (char ch : field) {
        bool ok = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' ||
                  ch == 'E';
        if (!ok) return false;
    }
    std::string text(field);
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // The whole field must be consumed, so "1-2", where strtod stops at '-', is refused; a value
    // that overflows to infinity fails the next check.
    if (end == text.c_str() || *end != '\0') return false;
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

std::string notANumberMessage(int line, int column, const std::string& file, std::string_view field) {
    return "fail\nError: line " + std::to_string(line) + ", column " + std::to_string(column) +
           " of '" + file + "': '" + std::string(field) + "' is not a number.";
}
