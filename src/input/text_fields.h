// Tab-separated fields and strict numbers of the input files.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Splits one line (its "\n" already removed; a trailing "\r" is dropped here)
// at single tab characters. An empty line gives one empty field.
void splitTabs(std::string_view line, std::vector<std::string_view>& fields);
// True when the whole field is a finite decimal number (strtod syntax, no
// "nan"/"inf", no trailing text, not empty); the value is stored in `value`.
bool parseNumber(std::string_view field, double& value);
// True for the missing codes of genotypes, secondary traits and covariates:
// a field beginning with "NA".
inline bool isNAField(std::string_view field) { return field.substr(0, 2) == "NA"; }
// The number -999 in such a field is missing too.
inline constexpr double kMissingNumber = -999.0;
// How the study records hold a missing value: not a number. The readers map
// both missing codes to it, and nothing after them knows the codes.
inline constexpr double kMissingValue = std::numeric_limits<double>::quiet_NaN();
// A parsed value of those fields as the records hold it.
inline double recordedValue(double parsed) { return parsed == kMissingNumber ? kMissingValue : parsed; }
// True when the text at p (before end) is eight fields "0", each with the
// tab before it, and the eighth ends there: the usual stretch of a rare
// variant's genotype line, which the genotype readers pass over at once.
inline bool eightZeroFields(const char* p, const char* end) {
    constexpr char kEightZeros[] = "\t0\t0\t0\t0\t0\t0\t0\t0";
    constexpr std::ptrdiff_t kLength = sizeof(kEightZeros) - 1;
    return end - p >= kLength && std::memcmp(p, kEightZeros, kLength) == 0 && (end - p == kLength || p[kLength] == '\t');
}
// Message of a field that must be a number but is not one.
std::string notANumberMessage(int line, int column, const std::string& file, std::string_view field);
// Message of a line whose field count differs from the file's first line.
std::string fieldCountMessage(int line, const std::string& file, int fields, int firstFields);
// Message of an input file without any line.
std::string emptyFileMessage(const std::string& file);
