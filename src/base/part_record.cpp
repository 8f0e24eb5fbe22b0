/*
 * Writes and reads the completion record kept beside a part's output. partRecordText lays out the
 * magic line and the part, parts and lines lines, and writePartRecord publishes that text through
 * an UnfinishedFile. readPartRecord parses the text back strictly in that order. keyValue advances
 * a shared position past each line, so a line out of order, an extra line or a stray byte makes
 * the record fail.
 */
#include "base/part_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/errors.h"
#include "base/unfinished_file.h"

namespace {

constexpr const char* kKeyPart = "part";
constexpr const char* kKeyParts = "parts";
constexpr const char* kKeyLines = "lines";
// A record is a few dozen bytes; anything longer is something else.
constexpr std::size_t kLongestRecord = 4096;

// "KEY\tDIGITS" at `at` in `text`, moving past its line end.
std::optional<long long> keyValue(const std::string& text, std::size_t& at, const char* key) {
    const std::string lead = std::string(key) + "\t";
    if (text.compare(at, lead.size(), lead) != 0) return std::nullopt;
    const std::size_t begin = at + lead.size();
    const std::size_t end = text.find('\n', begin);
    // At most 18 digits keeps the value below 10^18, inside long long. No digits or a missing line
    // end also fail.
    if (end == std::string::npos || end == begin || end - begin > 18) return std::nullopt;
    long long value = 0;
    for (std::size_t k = begin; k < end; ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
        value = 10 * value + (text[k] - '0');
    }
    // The position moves only on success: for "part\t2\n" at 0 the value is 2 and at becomes 7.
    at = end + 1;
    return value;
}

}  // namespace

const char* const kPartRecordSuffix = ".done";
const char* const kPartRecordMagic = "#tindleharrow part record";

std::string partRecordName(const std::string& path) { return path + kPartRecordSuffix; }

std::string partRecordText(const PartRecord& r) {
    return std::string(kPartRecordMagic) + "\n" + kKeyPart + "\t" + std::to_string(r.part) + "\n" + kKeyParts + "\t" +
           std::to_string(r.parts) + "\n" + kKeyLines + "\t" + std::to_string(r.lines) + "\n";
}

void writePartRecord(const std::string& path, const PartRecord& record) {
    UnfinishedFile file(partRecordName(path));
    file.write(partRecordText(record));
    file.finish();
}

std::optional<PartRecord> readPartRecord(const std::string& path) {
    const std::string name = partRecordName(path);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), std::fclose);
    if (!file) {
        // A missing record yields no value; any other open failure throws.
        if (errno == ENOENT) return std::nullopt;
        throw FatalError("Error: cannot read '" + name + "'.");
    }
    // Reading one byte past the longest record makes a longer file end in bytes the parse does not
    // consume, so the end check fails.
    std::string text(kLongestRecord + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    if (std::ferror(file.get())) throw FatalError("Error: cannot read '" + name + "'.");

    const std::string magic = std::string(kPartRecordMagic) + "\n";
    std::size_t at = magic.size();
    std::optional<long long> part, parts, lines;
    if (text.compare(0, magic.size(), magic) == 0 && (part = keyValue(text, at, kKeyPart)) &&
        (parts = keyValue(text, at, kKeyParts)) && (lines = keyValue(text, at, kKeyLines)) && at == text.size() &&
        *part >= 1 && *part <= *parts && *parts <= 1000000000LL)
        return PartRecord{static_cast<int>(*part), static_cast<int>(*parts), *lines};
    throw FatalError("Error: '" + name + "' is not a completion record of a part; it should hold \"" +
                     kPartRecordMagic + "\" and the lines part, parts and lines.");
}
