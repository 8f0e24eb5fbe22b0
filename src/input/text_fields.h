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
// The same for a field that may hold a missing value: an empty field is told
// to write NA.
std::string notAValueMessage(int line, int column, const std::string& file, std::string_view field);
// True for a field that holds no value where one must be: empty, beginning
// with "NA", or the number -999.
bool isMissingEntry(std::string_view field);
// Message of a primary trait value that is missing (isMissingEntry).
std::string primaryMissingMessage(int line, int column, const std::string& file);
// The largest magnitude of a trait or covariate value. The fits form sums
// over the subjects of products of up to four values (a variance of a
// variance, the moments of the SKAT statistic); at 1e50 such a product is
// 1e200, which leaves room for any number of subjects before a sum
// overflows. No trait or covariate measured in any unit comes near it.
inline constexpr double kLargestMagnitude = 1e50;
// Message of a trait or covariate beyond kLargestMagnitude.
std::string tooLargeMessage(int line, int column, const std::string& file, std::string_view field);
// A field with its NUL bytes written "\0", for a message.
std::string printableField(std::string_view field);
// Message of a field holding a NUL byte (a name cut short wherever it is
// printed).
std::string nulByteMessage(int line, int column, const std::string& file, std::string_view field);
// True for a line that has no tab but blanks between two or more words: a
// file whose fields are separated by spaces.
bool spaceSeparated(std::string_view line);
// Message of such a line.
std::string spaceSeparatedMessage(int line, const std::string& file);
// Message of a line whose field count differs from the file's first line.
std::string fieldCountMessage(int line, const std::string& file, int fields, int firstFields);
// Message of an input file without any line.
std::string emptyFileMessage(const std::string& file);
