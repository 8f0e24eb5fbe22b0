/*
 * Reads VCF or BCF genotype files through htslib and turns each variant record's GT calls, and
 * with dosage its DS values, into per-subject allele counts. The constructor accepts only a
 * regular file that is not plain gzip, and reads its header and sample names. next() reads records
 * in order; tell() and seek() let a caller note where a record starts and come back to it; and
 * readCallsAt decodes only the GT of a BCF record straight from the BGZF stream, with no htslib
 * record. setSubjects stores the sample columns of the subjects, which alleleCounts, genotypes,
 * tally and keep read. Per-record flags, reset by next and readCallsAt, make the lazy GT and DS
 * fetches run at most once per record.
 */
#include "input/vcf_file.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_endian.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/console.h"
#include "base/errors.h"
#include "input/compressed_lines.h"
#include "input/genotype_reader.h"

namespace {

// NaN marks a missing count or dosage in the output spans.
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
            // A BCF file starts with five bytes of magic and version, followed by the header
            // length as a 32-bit little-endian value at offset 5.
            const uint32_t length = le_to_u32(head + 5);
            // A header of a sane size only; a damaged length is no header.
            if (length < (1u << 30)) {
                text.resize(length);
                // On a short read the text is cleared, so the caller sees no header rather than
                // part of one.
                if (bgzf_read(in, text.data(), length) != static_cast<ssize_t>(length)) text.clear();
            }
        }
        bgzf_close(in);
        return text;
    }
    htsFile* in = hts_open(path.c_str(), "r");
    if (!in) return text;
    kstring_t line = KS_INITIALIZE;
    // Collects lines only while they start with '#'; the first record line, or an empty line, ends
    // the header.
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
    // rfind takes the last "#CHROM\t" line, which is the column line that ends the header.
    std::size_t at = header.rfind("#CHROM\t");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t end = header.find('\n', at);
    // When no newline follows, the line runs to the end of the text, because substr with an npos
    // length takes the rest.
    const std::string_view line = std::string_view(header).substr(at, end == std::string::npos ? end : end - at);
    std::unordered_set<std::string_view> seen;
    constexpr int kFirstSampleColumn = 9;
    int column = 0;
    // The loop goes on while start <= size, so an empty field after a trailing tab is still
    // visited; a start of size + 1 ends it.
    for (std::size_t start = 0; start <= line.size(); ++column) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) tab = line.size();
        const std::string_view name = line.substr(start, tab - start);
        // Columns 0 to 8 are the fixed VCF columns up to FORMAT. In "...FORMAT\tA\tB\tA" the
        // second "A" fails to insert, so "A" is returned.
        if (column >= kFirstSampleColumn && !seen.insert(name).second) return std::string(name);
        start = tab + 1;
    }
    return std::nullopt;
}

}  // namespace

// Holds every htslib handle of one open file; the destructor releases them. gt and ds are buffers
// that htslib grows through gtSize and dsSize, which is why they are freed with free.
struct VcfFile::State {
    htsFile* fp = nullptr;
    bcf_hdr_t* hdr = nullptr;
    bcf1_t* rec = nullptr;
    bool isBcf = false;
    int32_t* gt = nullptr;
    int gtSize = 0;
    float* ds = nullptr;
    int dsSize = 0;
    // The GT field of a record read by readCallsAt, and bytes passed over.
    std::vector<std::uint8_t> gtBytes;
    std::vector<std::uint8_t> skipped;
    ~State() {
        std::free(gt);
        std::free(ds);
        if (rec) bcf_destroy(rec);
        if (hdr) bcf_hdr_destroy(hdr);
        if (fp) hts_close(fp);
    }
};

// The checks run in this order: the path exists, it is a regular file, it is not plain gzip,
// htslib can open it, its format is VCF or BCF, and its header parses. Each failure throws
// FatalError.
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
    s.isBcf = format == bcf;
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
    // Sample names are copied, so samples_ stays independent of the htslib header.
    for (int i = 0; i < n; ++i) samples_.emplace_back(s.hdr->samples[i]);
}

VcfFile::~VcfFile() = default;

bool VcfFile::isBcf() const { return state_->isBcf; }

bool VcfFile::endMarkerPresent() const {
    htsFile* fp = state_->fp;
    // Only a BGZF stream carries an end-of-file block, so plain text or other input counts as
    // complete.
    if (!fp->is_bgzf || bgzf_compression(fp->fp.bgzf) != 2) return true;
    // bgzf_check_EOF returns 0 only when the block is absent, and only that case gives false.
    return bgzf_check_EOF(fp->fp.bgzf) != 0;  // 1 present, 2 not seekable, -1 error
}

std::int64_t VcfFile::tell() const {
    htsFile* fp = state_->fp;
    // For BGZF this is a virtual offset that packs the block position and the position inside the
    // block; it is meaningful only when passed to seek() on the same file.
    return fp->is_bgzf ? bgzf_tell(fp->fp.bgzf) : htell(fp->fp.hfile);
}

bool VcfFile::seek(std::int64_t position) {
    htsFile* fp = state_->fp;
    // records_ numbers the records in the damage message, so after a seek that numbering starts
    // again from the new position.
    records_ = 0;
    if (fp->is_bgzf) return bgzf_seek(fp->fp.bgzf, position, SEEK_SET) >= 0;
    return hseek(fp->fp.hfile, position, SEEK_SET) >= 0;
}

bool VcfFile::next() {
    State& s = *state_;
    // Clearing errcode keeps a mark left by the previous record from being taken for this one.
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
    // A negative pos catches a POS that is not a number, and a sample count that differs from the
    // header catches a line cut before its sample columns.
    const bool shortLine = s.rec->pos < 0 || static_cast<std::size_t>(s.rec->n_sample) != samples_.size();
    // BCF_UN_STR unpacks the ID and alleles that variantID and allele read.
    if (r < 0 || damaged != 0 || shortLine || bcf_unpack(s.rec, BCF_UN_STR) != 0)
        throw FatalError(formatText("fail\nError: record %d of '%s' cannot be read; the file is damaged or not "
                                    "valid VCF/BCF.",
                                    records_ + 1, path_.c_str()));
    ++records_;
    chrom_ = bcf_seqname_safe(s.hdr, s.rec);
    // htslib positions are 0-based; pos_ is 1-based as written in the VCF.
    pos_ = static_cast<std::int64_t>(s.rec->pos) + 1;
    // A record with only a REF allele gets altCount_ 0.
    altCount_ = s.rec->n_allele > 1 ? s.rec->n_allele - 1 : 0;
    shortRecord_ = false;
    // The sparse decision and the GT and DS fetches are reset, so they run again for this record.
    sparse_ = Sparse::Unknown;
    gtFetched_ = dsFetched_ = false;
    gtPerSample_ = dsPerSample_ = 0;
    return true;
}

std::string VcfFile::variantID(int alt) const {
    const bcf1_t* rec = state_->rec;
    const char* id = rec->d.id;
    // The record's ID is used only for a single-ALT record whose ID is neither "." nor empty.
    // Other records get chrom:pos:ref:alt, for example "1:12345:A:G" for alt 1.
    if (altCount_ == 1 && id && std::string_view(id) != "." && *id != '\0') return id;
    return chrom_ + ":" + std::to_string(pos_) + ":" + rec->d.allele[0] + ":" + rec->d.allele[alt];
}

// Index 0 is the REF allele, and 1 to altCount_ are the ALT alleles.
std::string VcfFile::allele(int index) const { return state_->rec->d.allele[index]; }

void VcfFile::setSubjects(std::vector<int> columns) {
    columns_ = std::move(columns);
    // Each sample column maps to its subject index, and -1 marks a sample outside the study. Every
    // column must be below samples_.size(); when a column repeats, the later subject wins.
    subjectOfColumn_.assign(samples_.size(), -1);
    for (std::size_t i = 0; i < columns_.size(); ++i)
        subjectOfColumn_[static_cast<std::size_t>(columns_[i])] = static_cast<int>(i);
}

std::string VcfFile::where() const { return formatText("%s:%lld", chrom_.c_str(), static_cast<long long>(pos_)); }

namespace {

// The bytes of one BCF record read in order from its BGZF stream, never
// past the record's end.
class RecordReader {
public:
    // The scratch vector belongs to the caller, so every skip reuses one allocation.
    RecordReader(BGZF* in, std::vector<std::uint8_t>& scratch) : in_(in), scratch_(scratch) {}
    void limit(std::uint64_t bytes) { left_ = bytes; }
    std::uint64_t left() const { return left_; }
    bool read(void* to, std::uint64_t bytes) {
        // A read that would pass the limit is refused, so a damaged count cannot read into the
        // next record.
        if (bytes > left_) return false;
        left_ -= bytes;
        return bgzf_read(in_, to, bytes) == static_cast<ssize_t>(bytes);
    }
    bool skip(std::uint64_t bytes) {
        // Skipping goes through scratch in 64 KiB pieces, which bounds scratch's size.
        constexpr std::uint64_t kChunk = 1 << 16;
        while (bytes > 0) {
            const std::uint64_t n = std::min(bytes, kChunk);
            scratch_.resize(n);
            if (!read(scratch_.data(), n)) return false;
            bytes -= n;
        }
        return true;
    }
    // A typed integer (one value of 8, 16 or 32 bits).
    bool integer(std::int64_t& value) {
        std::uint8_t type = 0;
        std::uint8_t b[4];
        // The high nibble of the type byte is the count and must be 1 for a single value; the low
        // nibble is the integer type.
        if (!read(&type, 1) || (type >> 4) != 1) return false;
        switch (type & 0xF) {
        case BCF_BT_INT8:
            if (!read(b, 1)) return false;
            value = le_to_i8(b);
            return true;
        case BCF_BT_INT16:
            if (!read(b, 2)) return false;
            value = le_to_i16(b);
            return true;
        case BCF_BT_INT32:
            if (!read(b, 4)) return false;
            value = le_to_i32(b);
            return true;
        default:
            return false;
        }
    }

private:
    BGZF* in_;
    std::vector<std::uint8_t>& scratch_;
    std::uint64_t left_ = 0;
};

// Gives the byte width of a BCF value type, or 0 for a type not handled, which readCallsAt treats
// as unreadable.
int valueBytes(int type) {
    switch (type) {
    case BCF_BT_INT8:
    case BCF_BT_CHAR: return 1;
    case BCF_BT_INT16: return 2;
    case BCF_BT_INT32:
    case BCF_BT_FLOAT: return 4;
    default: return 0;
    }
}

// The rest of a record up to this many bytes is read on, so that the next
// record needs no seek; a longer rest is passed over by the seek.
constexpr std::uint64_t kReadOn = 16 * 1024;

}  // namespace

// Returns false whenever the record at position cannot be read this way or is not at chrom and
// pos. Returns true only once its GT bytes are decoded into calls_.
bool VcfFile::readCallsAt(std::int64_t position, const std::string& chrom, std::int64_t pos) {
    State& s = *state_;
    if (!s.isBcf) return false;
    // Whatever happens below, the htslib record is no longer the current one.
    shortRecord_ = true;
    sparse_ = Sparse::No;
    gtFetched_ = dsFetched_ = false;
    const int gtId = bcf_hdr_id2int(s.hdr, BCF_DT_ID, "GT");
    if (!bcf_hdr_idinfo_exists(s.hdr, BCF_HL_FMT, gtId) || bcf_hdr_id2type(s.hdr, BCF_HL_FMT, gtId) != BCF_HT_STR)
        return false;
    BGZF* in = s.fp->fp.bgzf;
    // The seek is skipped when the stream is already at position, which is the case after the
    // previous record was read to its end.
    if (bgzf_tell(in) != position && bgzf_seek(in, position, SEEK_SET) < 0) return false;

    // The fixed part: the two lengths, CHROM, POS, rlen, QUAL, the INFO and
    // allele counts, the FORMAT and sample counts.
    std::uint8_t head[32];
    if (bgzf_read(in, head, sizeof head) != static_cast<ssize_t>(sizeof head)) return false;
    // Offsets of the fixed part: 0 shared length, 4 per-sample length, 8 CHROM id, 12 POS, 16
    // rlen, 20 QUAL. At 24 n_allele sits in the upper 16 bits with n_info below it, and at 28
    // n_fmt sits in the top 8 bits with n_sample below it.
    const std::uint32_t sharedBytes = le_to_u32(head), indivBytes = le_to_u32(head + 4);
    const int rid = le_to_i32(head + 8);
    const std::int64_t pos0 = le_to_i32(head + 12);
    const std::uint32_t alleles = le_to_u32(head + 24) >> 16;
    const std::uint32_t fmtSamples = le_to_u32(head + 28);
    const int formats = static_cast<int>(fmtSamples >> 24);
    const auto nSamples = static_cast<std::uint64_t>(fmtSamples & 0xFFFFFF);
    const char* name = bcf_hdr_id2name(s.hdr, rid);
    // The shared length counts the 24 bytes from CHROM to the sample count, so a smaller value
    // means damage. POS is 0-based in the file and is compared 1-based.
    if (sharedBytes < 24 || nSamples != samples_.size() || nSamples == 0 || pos0 + 1 != pos || !name ||
        chrom != name)
        return false;
    RecordReader record(in, s.skipped);
    record.limit(sharedBytes - 24);
    // The rest of the shared part (ID, alleles, FILTER, INFO) is not needed and is passed over
    // within its own limit.
    if (!record.skip(sharedBytes - 24)) return false;

    // FORMAT fields: a typed key, a type with its count, the samples' values.
    record.limit(indivBytes);
    for (int f = 0; f < formats; ++f) {
        std::int64_t key = 0;
        std::uint8_t type = 0;
        if (!record.integer(key) || !record.read(&type, 1)) return false;
        std::int64_t count = type >> 4;
        // A count nibble of 15 means the real count follows as a typed integer.
        if (count == 15 && !record.integer(count)) return false;
        const int width = valueBytes(type & 0xF);
        if (width == 0 || count < 0) return false;
        // For example, 1000 samples with diploid int8 GT take 1000 * 2 * 1 = 2000 bytes.
        const std::uint64_t bytes = nSamples * static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(width);
        if (key != gtId) {
            if (!record.skip(bytes)) return false;
            continue;
        }
        // Only GT stored as int8 is decoded here; other widths return false.
        if ((type & 0xF) != BCF_BT_INT8 || count < 1 || bytes > record.left()) return false;
        s.gtBytes.resize(bytes);
        if (!record.read(s.gtBytes.data(), bytes)) return false;
        // A rest of up to 16 KiB is read through, so the stream ends at the next record's start. A
        // longer rest is left, and the next call's tell() mismatch then causes a seek.
        if (record.left() <= kReadOn && !record.skip(record.left())) return false;
        chrom_ = chrom;
        pos_ = pos;
        altCount_ = alleles > 1 ? static_cast<int>(alleles) - 1 : 0;
        // calls_ receives nSamples * count bytes, count bytes per sample.
        calls_.read(s.gtBytes.data(), static_cast<int>(nSamples), static_cast<int>(count), altCount_);
        // A call beyond the ALT alleles is named by the general reading.
        if (calls_.beyondAlt(subjectOfColumn_)) return false;
        sparse_ = Sparse::Yes;
        return true;
    }
    // Reached when no FORMAT key matched GT.
    return false;
}

bool VcfFile::sparseCalls() {
    // The answer is cached per record, so the unpack and decode happen at most once.
    if (sparse_ != Sparse::Unknown) return sparse_ == Sparse::Yes;
    sparse_ = Sparse::No;
    State& s = *state_;
    // The checks of bcf_get_genotypes: GT declared as a FORMAT string and
    // present in the record.
    const int gtId = bcf_hdr_id2int(s.hdr, BCF_DT_ID, "GT");
    if (!bcf_hdr_idinfo_exists(s.hdr, BCF_HL_FMT, gtId) || bcf_hdr_id2type(s.hdr, BCF_HL_FMT, gtId) != BCF_HT_STR)
        return false;
    // BCF_UN_FMT unpacks the per-sample FORMAT data that the GT search reads.
    if (bcf_unpack(s.rec, BCF_UN_FMT) != 0) return false;
    const bcf_fmt_t* gt = nullptr;
    for (int k = 0; k < s.rec->n_fmt; ++k)
        if (s.rec->d.fmt[k].id == gtId) {
            gt = &s.rec->d.fmt[k];
            break;
        }
    // Requires int8 GT values with one byte per allele and at least one sample.
    if (!gt || !gt->p || gt->type != BCF_BT_INT8 || gt->n < 1 || gt->size != gt->n || samples_.empty()) return false;
    calls_.read(gt->p, static_cast<int>(samples_.size()), gt->n, altCount_);
    sparse_ = Sparse::Yes;
    return true;
}

void VcfFile::fetchGenotypes(bool dosage) {
    State& s = *state_;
    if (shortRecord_) throw std::logic_error("a record read for its GT alone has no htslib record");
    if (gtFetched_) return;
    gtFetched_ = true;
    const int nSamples = static_cast<int>(samples_.size());
    const int n = bcf_get_genotypes(s.hdr, s.rec, &s.gt, &s.gtSize);
    // n counts GT values for all samples, so n / nSamples is the largest ploidy in the record; 0
    // means there is no GT.
    gtPerSample_ = n > 0 && nSamples > 0 ? n / nSamples : 0;
    // With dosage a record without GT is accepted, because DS gives the counts and ploidy then
    // defaults to 2.
    if (gtPerSample_ == 0 && !dosage)
        throw FatalError(
            formatText("fail\nError: the record at %s of '%s' has no GT field.", where().c_str(), path_.c_str()));
}

void VcfFile::fetchDosages() {
    State& s = *state_;
    if (shortRecord_) throw std::logic_error("a record read for its GT alone has no htslib record");
    if (dsFetched_) return;
    dsFetched_ = true;
    const int nSamples = static_cast<int>(samples_.size());
    const int n = bcf_get_format_float(s.hdr, s.rec, "DS", &s.ds, &s.dsSize);
    if (n <= 0 || nSamples == 0)
        throw FatalError(formatText("fail\nError: the record at %s of '%s' has no DS field of numbers, which "
                                    "-dosage reads.",
                                    where().c_str(), path_.c_str()));
    // Each sample must have one DS value per ALT allele: with 2 ALT alleles, alt 2 reads index
    // column * 2 + 1.
    dsPerSample_ = n / nSamples;
    if (dsPerSample_ != altCount_)
        throw FatalError(formatText("fail\nError: the record at %s of '%s' has %d DS value(s) per sample for %d "
                                    "ALT allele(s); -dosage needs one per ALT allele.",
                                    where().c_str(), path_.c_str(), dsPerSample_, altCount_));
}

void VcfFile::alleleCounts(int alt, bool dosage, std::span<double> count, std::span<int> ploidy) {
    State& s = *state_;
    const std::span<const int> columns = columns_;
    // GT from its bytes, DS (with dosage) as below.
    const bool fromCalls = sparseCalls() && calls_.genotypes(alt, subjectOfColumn_, false, count, ploidy);
    // GT is fetched even with dosage, because its ploidy bounds the DS check.
    if (!fromCalls) fetchGenotypes(dosage);
    if (dosage) fetchDosages();

    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = columns[i];
        if (!fromCalls) {
            int calledPloidy = 0;
            int copies = 0;
            bool missing = gtPerSample_ == 0;
            if (gtPerSample_ > 0) {
                const int32_t* call = s.gt + static_cast<std::ptrdiff_t>(column) * gtPerSample_;
                // The loop stops at vector_end, so a haploid call in a diploid record has ploidy
                // 1.
                for (int k = 0; k < gtPerSample_ && call[k] != bcf_int32_vector_end; ++k) {
                    ++calledPloidy;
                    // One missing allele makes the whole call missing: "0/." counts as missing.
                    if (call[k] == bcf_int32_missing || bcf_gt_is_missing(call[k])) {
                        missing = true;
                    } else {
                        const int allele = bcf_gt_allele(call[k]);
                        // REF and other ALT alleles add nothing, and only an index above altCount_
                        // throws.
                        if (allele == alt) ++copies;
                        else if (allele > altCount_)
                            throw FatalError(formatText("fail\nError: the record at %s of '%s' calls allele %d for "
                                                        "sample '%s', but has %d ALT allele(s).",
                                                        where().c_str(), path_.c_str(), allele,
                                                        samples_[static_cast<std::size_t>(column)].c_str(), altCount_));
                    }
                }
                if (calledPloidy == 0) missing = true;
            }
            // A call with no alleles, or a record without GT, gets the default ploidy 2.
            ploidy[i] = calledPloidy > 0 ? calledPloidy : kDefaultPloidy;
            if (!dosage) {
                count[i] = missing ? kMissing : copies;
                continue;
            }
        } else if (!dosage) {
            // Without dosage, calls_ has already filled every entry, so the loop has nothing to
            // do.
            break;
        }
        // alt is 1-based, so DS of alt k sits at offset k - 1 within the sample's values.
        const float value = s.ds[static_cast<std::ptrdiff_t>(column) * dsPerSample_ + (alt - 1)];
        if (bcf_float_is_missing(value) || bcf_float_is_vector_end(value)) {
            count[i] = kMissing;
        } else if (!std::isfinite(value)) {
            throw FatalError(formatText("fail\nError: the record at %s of '%s' has a DS value that is not a number.",
                                        where().c_str(), path_.c_str()));
        } else if (value < 0.0f || value > static_cast<float>(ploidy[i])) {
            // A dosage counts copies of the allele, at most one per allele of the call.
            throw FatalError(formatText("fail\nError: the record at %s of '%s' has the DS value %g for sample '%s', "
                                        "outside [0, %d].",
                                        where().c_str(), path_.c_str(), static_cast<double>(value),
                                        samples_[static_cast<std::size_t>(column)].c_str(), ploidy[i]));
        } else {
            count[i] = value;
        }
    }
}

void VcfFile::genotypes(int alt, bool dosage, bool otherAllele, std::span<double> genotypes) {
    // Only hard calls use calls_ directly, with otherAllele handled there; dosage always goes
    // through alleleCounts.
    if (!dosage && sparseCalls() && calls_.genotypes(alt, subjectOfColumn_, otherAllele, genotypes, {})) return;
    ploidyWork_.resize(genotypes.size());
    alleleCounts(alt, dosage, genotypes, ploidyWork_);
    if (!otherAllele) return;
    // Counts are flipped to the other allele by subtracting from ploidy: a diploid 0 becomes 2,
    // and NaN stays NaN.
    for (std::size_t i = 0; i < genotypes.size(); ++i) genotypes[i] = ploidyWork_[i] - genotypes[i];
}

bool VcfFile::tally(int alt, AlleleTally& out) {
    // A tally comes only from decoded GT bytes; otherwise this returns false.
    return sparseCalls() && calls_.tally(alt, subjectOfColumn_, static_cast<int>(columns_.size()), out);
}
std::vector<int> matchSubjectsToSamples(const std::vector<std::string>& subjectIDs,
                                        const std::vector<std::string>& samples, const std::string& phenoFile,
                                        const std::string& vcfFile) {
    std::unordered_map<std::string_view, int> column;
    column.reserve(samples.size());
    // try_emplace keeps the first column of any sample name that appears twice.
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
        // Only the first three missing IDs are named in the message, while missing counts all of
        // them.
        if (missing < 3) first += (missing ? ", " : "") + id;
        ++missing;
    }
    if (missing > 0)
        throw FatalError(formatText("fail\nError: %d sequenced subject(s) of '%s' are not in '%s' (first: %s).", missing,
                                    phenoFile.c_str(), vcfFile.c_str(), first.c_str()));
    return columns;
}

bool VcfFile::keep(int alt, bool otherAllele, std::size_t limit, KeptGenotypes& kept) {
    // A record read by readCallsAt returns false here, even though its calls are decoded.
    return !shortRecord_ && sparseCalls() && calls_.keep(alt, subjectOfColumn_, otherAllele, limit, kept);
}
