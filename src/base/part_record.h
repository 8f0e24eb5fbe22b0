// The completion record of a file written by one part of a split run
// (-chunk K/N): a short text beside the file, under its name followed by
// ".done", that the run writes as its last act, once the file is under its
// name. It says which part of how many wrote the file and how many lines the
// file holds (counted before compression for a bgzip file):
//
//   #tindleharrow part record
//   part	2
//   parts	4
//   lines	57
//
// tools/merge reads the records to refuse a set of parts with a part missing,
// a part that did not finish, or a file that lost or gained lines.
#pragma once

#include <optional>
#include <string>

extern const char* const kPartRecordSuffix;  // ".done"
extern const char* const kPartRecordMagic;   // "#tindleharrow part record"

struct PartRecord {
    int part = 0;   // K
    int parts = 0;  // N
    long long lines = 0;
};

// `path` followed by ".done".
std::string partRecordName(const std::string& path);
std::string partRecordText(const PartRecord& record);
// Writes the record of `path`, itself through its unfinished name.
void writePartRecord(const std::string& path, const PartRecord& record);
// The record of `path`; absent when there is none. A file under the record's
// name that is no record throws FatalError "Error: 'PATH.done' is not a
// completion record of a part; ...".
std::optional<PartRecord> readPartRecord(const std::string& path);
