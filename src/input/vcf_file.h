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
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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
    // For each sample column in `columns`: the count of ALT allele `alt`
    // (NaN when missing) and the ploidy of the call. Throws FatalError when
    // the record lacks the field read (GT, or DS with `dosage`) or its DS
    // values do not fit the ALT alleles.
    void alleleCounts(int alt, bool dosage, std::span<const int> columns, std::span<double> count,
                      std::span<int> ploidy);

private:
    struct State;
    std::string path_;
    std::unique_ptr<State> state_;
    std::vector<std::string> samples_;
    int records_ = 0;  // records read since the last seek, for messages
    std::string chrom_;
    std::int64_t pos_ = 0;
    int altCount_ = 0;
    // The record's GT and DS, fetched once per record on first use.
    bool gtFetched_ = false, dsFetched_ = false;
    int gtPerSample_ = 0, dsPerSample_ = 0;
};

// For each sequenced subject (in phenotype-file order) the VCF sample column
// with its ID. Samples without a subject are left out. Throws FatalError
// naming up to three subjects (in phenotype-file order) when any is missing.
std::vector<int> matchSubjectsToSamples(const std::vector<std::string>& subjectIDs,
                                        const std::vector<std::string>& samples,
                                        const std::string& phenoFile, const std::string& vcfFile);
