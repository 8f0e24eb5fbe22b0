// The GT field of one VCF/BCF record, read from its bytes as BCF stores them
// (and as htslib holds a parsed VCF line): for each sample in column order
// `perSample` signed 8-bit values, each (allele + 1) << 1 with the phase in
// its lowest bit; 0 or 1 is a missing allele, -128 a missing value, -127 the
// end of a call shorter than the others (a haploid call in a diploid
// record).
//
// Most samples of a rare variant share one homozygous call (0/0, or 1/1 when
// the ALT allele is the common one): the samples whose values all name that
// allele, phased or not, are the background, and only the others are kept.
// A record then costs one scan of its bytes (eight at a time) plus the work
// of the samples that differ from the background, instead of a value per
// sample.
//
// The calls mean what the general reading (bcf_get_genotypes) makes of
// them: a call's ploidy is the number of its values before the end marker;
// it is missing when any of them is missing or it has none; otherwise its
// count of an allele is the number of its values that name it. A value
// naming an allele beyond the record's ALT alleles is an error of the file
// (the general reading names it); a negative value other than the two
// markers names no allele there and is a called allele that is never
// counted.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "study/kept_genotypes.h"

// Per ALT allele, the called genotypes of a set of subjects, as the genotype
// summary needs them.
struct AlleleTally {
    double called = 0;   // subjects with a call
    double copies = 0;   // copies of the allele among them
    double alleles = 0;  // their called alleles (the sum of their ploidies)
    // Smallest and largest count, and of the ploidy minus the count (the
    // other alleles' count); 0 when no subject has a call.
    double countLo = 0, countHi = 0, otherLo = 0, otherHi = 0;
};

class GtCalls {
public:
    // Reads the field of `samples` samples of `perSample` values (at least
    // one) at `bytes`, which must stay valid while the calls are used.
    // `altCount` is the record's number of ALT alleles.
    void read(const std::uint8_t* bytes, int samples, int perSample, int altCount);

    // The allele of the background call and its ploidy (`perSample`).
    int background() const { return background_; }
    int ploidy() const { return perSample_; }
    // The samples outside the background, in column order.
    int exceptions() const { return static_cast<int>(exceptions_.size()); }

    // Whether a subject's call names an allele beyond the ALT alleles (see
    // genotypes() for `subjectOfColumn`).
    bool beyondAlt(std::span<const int> subjectOfColumn) const;

    // The subjects' genotypes of ALT allele `alt`: `subjectOfColumn` gives
    // each sample column's subject (an index into `count`), or -1 for a
    // sample that is no subject; every subject has a column. `count` gets
    // the allele's copies (NaN when missing), or with `otherAllele` the
    // ploidy minus them; `ploidy`, when not empty, the call's ploidy (2 for
    // a call without values). False, with nothing written, when a subject's
    // call names an allele beyond the ALT alleles.
    bool genotypes(int alt, std::span<const int> subjectOfColumn, bool otherAllele, std::span<double> count,
                   std::span<int> ploidy) const;

    // The tally of ALT allele `alt` over the subjects (`subjects` of them,
    // see genotypes()); false when a subject's call names an allele beyond
    // the ALT alleles.
    bool tally(int alt, std::span<const int> subjectOfColumn, int subjects, AlleleTally& out) const;

    // Keeps ALT allele `alt`'s genotypes (as genotypes() gives them) in
    // `kept`: appends a kept variant with the subjects whose genotype
    // differs from the background's. False, with nothing appended, when more
    // than `limit` samples differ from the background, a genotype does not
    // fit KeptGenotypes' byte, or a subject's call names an allele beyond
    // the ALT alleles.
    bool keep(int alt, std::span<const int> subjectOfColumn, bool otherAllele, std::size_t limit,
              KeptGenotypes& kept) const;

private:
    // A sample outside the background. Whole ints throughout: a record of
    // a common variant adds one for many samples.
    struct Call {
        int column;
        int ploidy;     // values before the end marker
        int missing;    // 1 when missing
        int beyondAlt;  // 1 when it names an allele beyond the ALT alleles
    };
    int copiesOf(const Call& call, int alt) const;
    int chooseBackground() const;

    const std::uint8_t* bytes_ = nullptr;
    int samples_ = 0;
    int perSample_ = 0;
    int altCount_ = 0;
    int background_ = 0;
    std::vector<Call> exceptions_;
};
