#include "input/vcf_file.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_endian.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/console.h"
#include "base/errors.h"
#include "input/compressed_lines.h"
#include "input/genotype_reader.h"

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
// The ploidy of a call whose GT does not tell it.
constexpr int kDefaultPloidy = 2;

// The header text of a VCF (its "#" lines) or BCF file as written, empty
// when it cannot be read.
std::string headerText(const std::string& path, bool isBcf) {
    std::string text;
    if (isBcf) {
        BGZF* in = bgzf_open(path.c_str(), "r");
        if (!in) return text;
        uint8_t head[9];
        if (bgzf_read(in, head, sizeof head) == static_cast<ssize_t>(sizeof head)) {
            const uint32_t length = le_to_u32(head + 5);
            // A header of a sane size only; a damaged length is no header.
            if (length < (1u << 30)) {
                text.resize(length);
                if (bgzf_read(in, text.data(), length) != static_cast<ssize_t>(length)) text.clear();
            }
        }
        bgzf_close(in);
        return text;
    }
    htsFile* in = hts_open(path.c_str(), "r");
    if (!in) return text;
    kstring_t line = KS_INITIALIZE;
    while (hts_getline(in, '\n', &line) >= 0 && line.l > 0 && line.s[0] == '#') {
        text.append(line.s, line.l);
        text += '\n';
    }
    ks_free(&line);
    hts_close(in);
    return text;
}

// The first sample name that the #CHROM line of a header repeats.
std::optional<std::string> repeatedSample(const std::string& header) {
    std::size_t at = header.rfind("#CHROM\t");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t end = header.find('\n', at);
    const std::string_view line = std::string_view(header).substr(at, end == std::string::npos ? end : end - at);
    std::unordered_set<std::string_view> seen;
    constexpr int kFirstSampleColumn = 9;
    int column = 0;
    for (std::size_t start = 0; start <= line.size(); ++column) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) tab = line.size();
        const std::string_view name = line.substr(start, tab - start);
        if (column >= kFirstSampleColumn && !seen.insert(name).second) return std::string(name);
        start = tab + 1;
    }
    return std::nullopt;
}

}  // namespace

struct VcfFile::State {
    htsFile* fp = nullptr;
    bcf_hdr_t* hdr = nullptr;
    bcf1_t* rec = nullptr;
    int32_t* gt = nullptr;
    int gtSize = 0;
    float* ds = nullptr;
    int dsSize = 0;
    ~State() {
        std::free(gt);
        std::free(ds);
        if (rec) bcf_destroy(rec);
        if (hdr) bcf_hdr_destroy(hdr);
        if (fp) hts_close(fp);
    }
};

VcfFile::VcfFile(const std::string& path) : path_(path), state_(std::make_unique<State>()) {
    quietHtslib();
    const std::string openFail = formatText("fail\nError: Cannot open genotype file '%s'.\n", path.c_str());
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw FatalError(openFail);
    // Genes read their records again by position, which a pipe cannot do.
    if (!S_ISREG(st.st_mode))
        throw FatalError(formatText("fail\nError: '%s' is not a regular file; a VCF or BCF file is read again by "
                                    "position, so give the file itself.",
                                    path.c_str()));
    if (detectCompression(path) == Compression::Gzip) throw FatalError(gzipGenotypeMessage(path));

    State& s = *state_;
    s.fp = hts_open(path.c_str(), "r");
    if (!s.fp) throw FatalError(openFail);
    const htsExactFormat format = hts_get_format(s.fp)->format;
    const std::string notVcf =
        formatText("fail\nError: '%s' is not a VCF or BCF file, or its header cannot be read.", path.c_str());
    if (format != vcf && format != bcf) throw FatalError(notVcf);
    s.hdr = bcf_hdr_read(s.fp);
    if (!s.hdr) {
        // htslib refuses a repeated sample name without saying which.
        if (const auto name = repeatedSample(headerText(path, format == bcf)))
            throw FatalError(formatText("fail\nError: the sample name '%s' appears twice in the header of '%s'.",
                                        name->c_str(), path.c_str()));
        throw FatalError(notVcf);
    }
    s.rec = bcf_init();
    if (!s.rec) throw std::bad_alloc();
    const int n = bcf_hdr_nsamples(s.hdr);
    samples_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) samples_.emplace_back(s.hdr->samples[i]);
}

VcfFile::~VcfFile() = default;

bool VcfFile::endMarkerPresent() const {
    htsFile* fp = state_->fp;
    if (!fp->is_bgzf || bgzf_compression(fp->fp.bgzf) != 2) return true;
    return bgzf_check_EOF(fp->fp.bgzf) != 0;  // 1 present, 2 not seekable, -1 error
}

std::int64_t VcfFile::tell() const {
    htsFile* fp = state_->fp;
    return fp->is_bgzf ? bgzf_tell(fp->fp.bgzf) : htell(fp->fp.hfile);
}

bool VcfFile::seek(std::int64_t position) {
    htsFile* fp = state_->fp;
    records_ = 0;
    if (fp->is_bgzf) return bgzf_seek(fp->fp.bgzf, position, SEEK_SET) >= 0;
    return hseek(fp->fp.hfile, position, SEEK_SET) >= 0;
}

bool VcfFile::next() {
    State& s = *state_;
    s.rec->errcode = 0;
    const int r = bcf_read(s.fp, s.hdr, s.rec);
    // End of the file is -1 with a clean record; a line that does not parse
    // also gives -1 (VCF) but marks the record, and damaged data give -2.
    if (r == -1 && s.rec->errcode == 0 && !(s.fp->is_bgzf && s.fp->fp.bgzf->errcode)) return false;
    // A contig or tag missing from the header is added by htslib (a tag as
    // Type=String), as other tools do; any other mark is a damaged record.
    // htslib takes a line cut before its sample columns as a record without
    // samples, and a POS that is not a number as a negative position.
    const int damaged = s.rec->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF);
    const bool shortLine = s.rec->pos < 0 || static_cast<std::size_t>(s.rec->n_sample) != samples_.size();
    if (r < 0 || damaged != 0 || shortLine || bcf_unpack(s.rec, BCF_UN_STR) != 0)
        throw FatalError(formatText("fail\nError: record %d of '%s' cannot be read; the file is damaged or not "
                                    "valid VCF/BCF.",
                                    records_ + 1, path_.c_str()));
    ++records_;
    chrom_ = bcf_seqname_safe(s.hdr, s.rec);
    pos_ = static_cast<std::int64_t>(s.rec->pos) + 1;
    altCount_ = s.rec->n_allele > 1 ? s.rec->n_allele - 1 : 0;
    gtFetched_ = dsFetched_ = false;
    gtPerSample_ = dsPerSample_ = 0;
    return true;
}

std::string VcfFile::variantID(int alt) const {
    const bcf1_t* rec = state_->rec;
    const char* id = rec->d.id;
    if (altCount_ == 1 && id && std::string_view(id) != "." && *id != '\0') return id;
    return chrom_ + ":" + std::to_string(pos_) + ":" + rec->d.allele[0] + ":" + rec->d.allele[alt];
}

std::string VcfFile::allele(int index) const { return state_->rec->d.allele[index]; }

void VcfFile::alleleCounts(int alt, bool dosage, std::span<const int> columns, std::span<double> count,
                           std::span<int> ploidy) {
    State& s = *state_;
    const int nSamples = static_cast<int>(samples_.size());
    const std::string where = formatText("%s:%lld", chrom_.c_str(), static_cast<long long>(pos_));
    if (!gtFetched_) {
        gtFetched_ = true;
        const int n = bcf_get_genotypes(s.hdr, s.rec, &s.gt, &s.gtSize);
        gtPerSample_ = n > 0 && nSamples > 0 ? n / nSamples : 0;
        if (gtPerSample_ == 0 && !dosage)
            throw FatalError(formatText("fail\nError: the record at %s of '%s' has no GT field.", where.c_str(),
                                        path_.c_str()));
    }
    if (dosage && !dsFetched_) {
        dsFetched_ = true;
        const int n = bcf_get_format_float(s.hdr, s.rec, "DS", &s.ds, &s.dsSize);
        if (n <= 0 || nSamples == 0)
            throw FatalError(formatText("fail\nError: the record at %s of '%s' has no DS field of numbers, which "
                                        "-dosage reads.",
                                        where.c_str(), path_.c_str()));
        dsPerSample_ = n / nSamples;
        if (dsPerSample_ != altCount_)
            throw FatalError(formatText("fail\nError: the record at %s of '%s' has %d DS value(s) per sample for %d "
                                        "ALT allele(s); -dosage needs one per ALT allele.",
                                        where.c_str(), path_.c_str(), dsPerSample_, altCount_));
    }

    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = columns[i];
        int calledPloidy = 0;
        int copies = 0;
        bool missing = gtPerSample_ == 0;
        if (gtPerSample_ > 0) {
            const int32_t* call = s.gt + static_cast<std::ptrdiff_t>(column) * gtPerSample_;
            for (int k = 0; k < gtPerSample_ && call[k] != bcf_int32_vector_end; ++k) {
                ++calledPloidy;
                if (call[k] == bcf_int32_missing || bcf_gt_is_missing(call[k])) {
                    missing = true;
                } else {
                    const int allele = bcf_gt_allele(call[k]);
                    if (allele == alt) ++copies;
                    else if (allele > altCount_)
                        throw FatalError(formatText("fail\nError: the record at %s of '%s' calls allele %d for sample "
                                                    "'%s', but has %d ALT allele(s).",
                                                    where.c_str(), path_.c_str(), allele,
                                                    samples_[static_cast<std::size_t>(column)].c_str(), altCount_));
                }
            }
            if (calledPloidy == 0) missing = true;
        }
        ploidy[i] = calledPloidy > 0 ? calledPloidy : kDefaultPloidy;
        if (!dosage) {
            count[i] = missing ? kMissing : copies;
            continue;
        }
        const float value = s.ds[static_cast<std::ptrdiff_t>(column) * dsPerSample_ + (alt - 1)];
        if (bcf_float_is_missing(value) || bcf_float_is_vector_end(value)) {
            count[i] = kMissing;
        } else if (!std::isfinite(value)) {
            throw FatalError(formatText("fail\nError: the record at %s of '%s' has a DS value that is not a number.",
                                        where.c_str(), path_.c_str()));
        } else if (value < 0.0f || value > static_cast<float>(ploidy[i])) {
            // A dosage counts copies of the allele, at most one per allele of the call.
            throw FatalError(formatText("fail\nError: the record at %s of '%s' has the DS value %g for sample '%s', "
                                        "outside [0, %d].",
                                        where.c_str(), path_.c_str(), static_cast<double>(value),
                                        samples_[static_cast<std::size_t>(column)].c_str(), ploidy[i]));
        } else {
            count[i] = value;
        }
    }
}

std::vector<int> matchSubjectsToSamples(const std::vector<std::string>& subjectIDs,
                                        const std::vector<std::string>& samples, const std::string& phenoFile,
                                        const std::string& vcfFile) {
    std::unordered_map<std::string_view, int> column;
    column.reserve(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) column.try_emplace(samples[k], static_cast<int>(k));
    std::vector<int> columns;
    columns.reserve(subjectIDs.size());
    int missing = 0;
    std::string first;
    for (const std::string& id : subjectIDs) {
        auto it = column.find(id);
        if (it != column.end()) {
            columns.push_back(it->second);
            continue;
        }
        if (missing < 3) first += (missing ? ", " : "") + id;
        ++missing;
    }
    if (missing > 0)
        throw FatalError(formatText("fail\nError: %d sequenced subject(s) of '%s' are not in '%s' (first: %s).", missing,
                                    phenoFile.c_str(), vcfFile.c_str(), first.c_str()));
    return columns;
}
