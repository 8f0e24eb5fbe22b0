// Records of a VCF (plain or bgzip-compressed) or BCF file, read through
// htslib.
//
// Where a record starts is told by tell() before it is read: a byte offset
// in a plain VCF, a BGZF virtual offset in a bgzip VCF or a BCF file. The
// summary pass keeps it for every record, so that a gene reads its own
// records again with seek() instead of scanning the file.
//
// Each ALT allele of a record is a variant of its own. Its genotype in a
// sample is the number of copies of that allele: from GT (a call with a
// missing allele is missing) or, with dosage, from DS (one value per ALT
// allele, Number=A; a biallelic record may carry one value as Number=1).
// The ploidy of a call is the number of alleles in its GT (2 when the record
// has no GT or the call has none).
//
// GT is read from the field's bytes (GtCalls): a rare variant costs a scan of
// its bytes plus its carriers. A BCF record a gene reads again can be read
// for its GT alone, straight from the file (readCallsAt), without its other
// fields. Anything unusual (a GT stored in wider integers, a call naming an
// allele beyond the ALT alleles) is read the general way, through htslib's
// bcf_get_genotypes, which gives the same genotypes and names the errors.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "input/gt_calls.h"

class VcfFile {
public:
    // Opens `path` and reads its header. Throws FatalError with the
    // program's message when the file cannot be opened, is not a regular
    // file, is compressed with plain gzip, or is not VCF or BCF.
    explicit VcfFile(const std::string& path);
    ~VcfFile();
    VcfFile(const VcfFile&) = delete;
    VcfFile& operator=(const VcfFile&) = delete;

    const std::string& path() const { return path_; }
    // The sample names of the header, in column order.
    const std::vector<std::string>& samples() const { return samples_; }
    bool isBcf() const;
    // False when the bgzip end-of-file block is missing (a file cut short);
    // true for plain VCF.
    bool endMarkerPresent() const;

    // Where the next record starts.
    std::int64_t tell() const;
    // Moves to a position returned by tell(); false on failure.
    bool seek(std::int64_t position);
    // Reads the next record: true for a record, false at the end of the
    // file. Throws FatalError for a record htslib cannot read.
    bool next();
    // A BCF file's record at `position` (from tell()), read for its GT
    // field alone when it lies on `chrom` at `pos`; chrom(), pos() and
    // altCount() then describe it, and genotypes() without dosage reads it
    // (variantID() and allele() do not). False, with the file anywhere,
    // when the file is no BCF file or the record is not one the short
    // reading takes: read it with seek() and next().
    bool readCallsAt(std::int64_t position, const std::string& chrom, std::int64_t pos);

    // The sample column of each sequenced subject (matchSubjectsToSamples),
    // for the reading of genotypes; set once, before it.
    void setSubjects(std::vector<int> columns);

    // The current record (after next() returned true).
    const std::string& chrom() const { return chrom_; }
    std::int64_t pos() const { return pos_; }  // 1-based
    int altCount() const { return altCount_; }
    // The ID of ALT allele `alt` (1-based) as a variant: the record's ID
    // when it is not "." and the record has one ALT allele, otherwise
    // CHROM:POS:REF:ALT.
    std::string variantID(int alt) const;
    // Allele `index` of the current record: 0 is REF, 1.. the ALT alleles.
    std::string allele(int index) const;
    // For each subject: the count of ALT allele `alt` (NaN when missing) and
    // the ploidy of the call. Throws FatalError when the record lacks the
    // field read (GT, or DS with `dosage`), a subject's call names an allele
    // beyond the ALT alleles, or a DS value is not a number or outside [0,
    // ploidy]; the first subject in order with an error is named.
    void alleleCounts(int alt, bool dosage, std::span<double> count, std::span<int> ploidy);
    // The subjects' genotypes of ALT allele `alt`: its count, or with
    // `otherAllele` the call's ploidy minus it; NaN where missing. Throws as
    // alleleCounts().
    void genotypes(int alt, bool dosage, bool otherAllele, std::span<double> genotypes);
    // The tally of ALT allele `alt`'s GT counts over the subjects; false when
    // it must be formed from alleleCounts() (GT not stored as the short
    // reading takes it, or an error to name).
    bool tally(int alt, AlleleTally& out);
    // Keeps ALT allele `alt`'s GT genotypes (see genotypes()) in `kept`
    // (GtCalls::keep); false, with nothing kept, when more than `limit`
    // samples differ from the background or GT is not read from its bytes.
    bool keep(int alt, bool otherAllele, std::size_t limit, KeptGenotypes& kept);

private:
    // The current record's GT read from its bytes; false when the general
    // reading must read it.
    bool sparseCalls();
    // GT through htslib (bcf_get_genotypes), DS with -dosage.
    void fetchGenotypes(bool dosage);
    void fetchDosages();
    std::string where() const;

    struct State;
    std::string path_;
    std::unique_ptr<State> state_;
    std::vector<std::string> samples_;
    std::vector<int> columns_;          // subject -> sample column
    std::vector<int> subjectOfColumn_;  // sample column -> subject, or -1
    int records_ = 0;  // records read since the last seek, for messages
    std::string chrom_;
    std::int64_t pos_ = 0;
    int altCount_ = 0;
    // The record's GT and DS, fetched once per record on first use; GT read
    // from its bytes (sparse) or through htslib.
    enum class Sparse { Unknown, Yes, No };
    Sparse sparse_ = Sparse::Unknown;
    bool shortRecord_ = false;  // read by readCallsAt()
    bool gtFetched_ = false, dsFetched_ = false;
    int gtPerSample_ = 0, dsPerSample_ = 0;
    GtCalls calls_;
    std::vector<int> ploidyWork_;
};

// For each sequenced subject (in phenotype-file order) the VCF sample column
// with its ID. Samples without a subject are left out. Throws FatalError
// naming up to three subjects (in phenotype-file order) when any is missing.
std::vector<int> matchSubjectsToSamples(const std::vector<std::string>& subjectIDs,
                                        const std::vector<std::string>& samples,
                                        const std::string& phenoFile, const std::string& vcfFile);
