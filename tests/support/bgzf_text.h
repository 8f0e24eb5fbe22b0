// Test helpers for files the program writes plain or bgzip-compressed.
#pragma once

#include <htslib/bgzf.h>

#include <string>

// The content of a plain or compressed file, read through htslib; empty when
// it cannot be opened.
inline std::string readAny(const std::string& path) {
    BGZF* f = bgzf_open(path.c_str(), "r");
    if (!f) return "";
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = bgzf_read(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    bgzf_close(f);
    return text;
}

// Whether the file is bgzip-compressed and ends with the EOF block.
inline bool isBgzip(const std::string& path) {
    BGZF* f = bgzf_open(path.c_str(), "r");
    if (!f) return false;
    const bool bgzip = bgzf_compression(f) == 2 && bgzf_check_EOF(f) == 1;
    bgzf_close(f);
    return bgzip;
}
