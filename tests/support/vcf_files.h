// VCF text written as a plain VCF, a bgzip-compressed VCF or a BCF file
// through htslib, for the tests that read the same records from each.
#pragma once

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <stdexcept>
#include <string>

#include "support/temp_files.h"

enum class VcfEncoding { Plain, Bgzip, Bcf };

inline const char* vcfEncodingName(VcfEncoding e) {
    return e == VcfEncoding::Plain ? "plain VCF" : (e == VcfEncoding::Bgzip ? "bgzip VCF" : "BCF");
}

// Copies the VCF file `from` to `to` in the encoding `e` (htslib parses each
// record and writes it again).
inline void convertVcf(const std::string& from, const std::string& to, VcfEncoding e) {
    htsFile* in = hts_open(from.c_str(), "r");
    if (!in) throw std::runtime_error("cannot open " + from);
    bcf_hdr_t* hdr = bcf_hdr_read(in);
    const char* mode = e == VcfEncoding::Plain ? "w" : (e == VcfEncoding::Bgzip ? "wz" : "wb");
    htsFile* out = hts_open(to.c_str(), mode);
    if (!hdr || !out || bcf_hdr_write(out, hdr) != 0) throw std::runtime_error("cannot convert " + from);
    bcf1_t* rec = bcf_init();
    while (bcf_read(in, hdr, rec) == 0)
        if (bcf_write(out, hdr, rec) != 0) throw std::runtime_error("cannot write " + to);
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    hts_close(in);
    if (hts_close(out) != 0) throw std::runtime_error("cannot close " + to);
}

// Writes `text` (a whole VCF) into `dir` as `name` in the encoding `e`;
// returns the file's path.
inline std::string writeVcf(const ScratchDir& dir, const std::string& name, const std::string& text, VcfEncoding e) {
    if (e == VcfEncoding::Plain) return dir.write(name, text);
    const std::string plain = dir.write(name + ".source.vcf", text);
    const std::string path = dir.file(name);
    convertVcf(plain, path, e);
    return path;
}
