/*
 * Decodes one record's GT bytes into a background call plus a list of samples that differ from it,
 * then answers per-allele questions from these two. read() must run first: chooseBackground()
 * picks the most frequent homozygous call, a scan of every byte finds the samples that differ, and
 * each is stored with its ploidy, missingness and out-of-range flag. genotypes(), tally() and
 * keep() then give every subject the background's count and overwrite only the exceptions, whose
 * values copiesOf() reads again from the caller's bytes, which must outlive these calls.
 */
#include "input/gt_calls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

constexpr std::int8_t kMissingValue = -128;
constexpr std::int8_t kEndOfCall = -127;
// The ploidy of a call without values.
constexpr int kDefaultPloidy = 2;
// The largest allele a background call may name: its value must be positive.
constexpr int kLargestBackgroundAllele = 62;

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kPhaseBits = 0xFEFEFEFEFEFEFEFEULL;

// memcpy reads eight bytes without needing p to be aligned.
std::uint64_t word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The allele a value names: -1 for a missing allele (values 0 and 1), a
// negative index for other negative values.
int alleleOf(std::int8_t value) { return (value >> 1) - 1; }

}  // namespace

int GtCalls::chooseBackground() const {
    // The homozygous call most frequent among up to 64 samples spread over
    // the record; 0 (REF) when none of them is one.
    constexpr int kProbes = 64;
    std::array<int, kLargestBackgroundAllele + 1> votes{};
    const int largest = std::min(altCount_, kLargestBackgroundAllele);
    // With 1000 samples the step is 15, so samples 0, 15, …, 990 are probed (67 of them); with 64
    // samples or fewer, every sample is probed.
    const int step = std::max(1, samples_ / kProbes);
    for (int s = 0; s < samples_; s += step) {
        const std::uint8_t* call = bytes_ + static_cast<std::size_t>(s) * static_cast<std::size_t>(perSample_);
        // Clearing the phase bit makes 0|0 and 0/0 vote alike; a missing first value or a marker
        // falls below 2 and never votes.
        const int value = static_cast<std::int8_t>(call[0]) & ~1;
        bool homozygous = value >= 2;
        // Every later value must name the same allele, so an end marker or a missing value keeps
        // shorter or partly missing calls from voting.
        for (int k = 1; k < perSample_ && homozygous; ++k) homozygous = (static_cast<std::int8_t>(call[k]) & ~1) == value;
        const int allele = value / 2 - 1;
        if (homozygous && allele <= largest) ++votes[static_cast<std::size_t>(allele)];
    }
    // max_element returns the first maximum, so ties go to the lowest allele, and with no votes at
    // all the result is REF.
    return static_cast<int>(std::max_element(votes.begin(), votes.begin() + largest + 1) - votes.begin());
}

void GtCalls::read(const std::uint8_t* bytes, int samples, int perSample, int altCount) {
    bytes_ = bytes;
    samples_ = samples;
    perSample_ = perSample;
    altCount_ = altCount;
    exceptions_.clear();
    if (samples <= 0) return;
    // One slot per sample means emplace_back never reallocates, even when every sample differs.
    exceptions_.reserve(static_cast<std::size_t>(samples));
    background_ = chooseBackground();

    // A byte of the background: its value with the phase bit cleared.
    const auto plain = static_cast<std::uint8_t>(2 * (background_ + 1));
    // Multiplying repeats plain in each of the eight bytes, so a word of background samples,
    // masked, equals pattern.
    const std::uint64_t pattern = plain * kEveryByte;
    const auto width = static_cast<std::size_t>(perSample);
    const std::size_t total = static_cast<std::size_t>(samples) * width;
    auto add = [&](std::size_t s) {
        const std::uint8_t* call = bytes_ + s * width;
        int ploidy = 0, missing = 0, beyond = 0;
        for (int k = 0; k < perSample; ++k) {
            const auto v = static_cast<std::int8_t>(call[k]);
            // Bytes after the end marker are padding and are not part of the call.
            if (v == kEndOfCall) break;
            ++ploidy;
            const int allele = alleleOf(v);
            // A missing value marks the call missing, but the loop goes on, so ploidy still counts
            // every value before the end marker.
            if (v == kMissingValue || allele == -1) missing = 1;
            else if (allele > altCount) beyond = 1;
        }
        if (ploidy == 0) missing = 1;
        exceptions_.emplace_back(static_cast<int>(s), ploidy, missing, beyond);
    };
    // The bytes of a word that are not the background's: their top bits.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    auto otherBytes = [&](std::uint64_t w) {
        // d has a nonzero byte exactly where a masked byte differs from the background; adding the
        // low seven bits raises that byte's top bit without carrying into the next, since 127 +
        // 127 stays under 256.
        const std::uint64_t d = (w & kPhaseBits) ^ pattern;
        return (((d & kLow7) + kLow7) | d) & ~kLow7;
    };
    // Bytes are visited in increasing order, so comparing with the last added sample stops a call
    // whose bytes span two words from being added twice.
    std::size_t last = total;  // the sample of the last exception
    auto visit = [&](std::size_t at, std::uint64_t bits) {
        if (width == 2) {
            // Four samples a word: a sample's top bit (of its first byte)
            // gathers both of its bytes'.
            bits = (bits | (bits >> 8)) & 0x0080008000800080ULL;
            // at counts bytes, so at / 2 is the word's first sample and each 16 bits of the mask
            // is one sample: a flag at bit 39 is sample at/2 + 2.
            for (; bits != 0; bits &= bits - 1) add(at / 2 + static_cast<std::size_t>(__builtin_ctzll(bits)) / 16);
            return;
        }
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t b = at + static_cast<std::size_t>(__builtin_ctzll(bits)) / 8;
            const std::size_t s = width == 1 ? b : b / width;
            if (s == last) continue;
            last = s;
            add(s);
        }
    };
    // Four words at a time over the background (a diploid call never
    // straddles a word).
    constexpr std::size_t kBlock = 32;
    std::size_t at = 0;
    for (; at + kBlock <= total; at += kBlock) {
        const std::uint8_t* p = bytes + at;
        const std::uint64_t w0 = word(p), w1 = word(p + 8), w2 = word(p + 16), w3 = word(p + 24);
        // The OR has no bit outside pattern and the AND has all of pattern only when each of the
        // 32 masked bytes equals the background byte.
        if ((((w0 | w1 | w2 | w3) & kPhaseBits) == pattern) && (((w0 & w1 & w2 & w3) & kPhaseBits) == pattern))
            continue;
        visit(at, otherBytes(w0));
        visit(at + 8, otherBytes(w1));
        visit(at + 16, otherBytes(w2));
        visit(at + 24, otherBytes(w3));
    }
    // Tail bytes past the last full block are compared one by one with the same mask.
    for (; at < total; ++at) {
        const std::size_t s = at / width;
        if ((bytes[at] & 0xFE) != plain && s != last) {
            last = s;
            add(s);
        }
    }
}

int GtCalls::copiesOf(const Call& call, int alt) const {
    const std::uint8_t* values = bytes_ + static_cast<std::size_t>(call.column) * static_cast<std::size_t>(perSample_);
    int copies = 0;
    // Only values before the end marker are read; the negative index from any other negative value
    // never equals alt, so it adds nothing.
    for (int k = 0; k < call.ploidy; ++k)
        if (alleleOf(static_cast<std::int8_t>(values[k])) == alt) ++copies;
    return copies;
}

bool GtCalls::beyondAlt(std::span<const int> subjectOfColumn) const {
    for (const Call& c : exceptions_)
        if (c.beyondAlt && subjectOfColumn[static_cast<std::size_t>(c.column)] >= 0) return true;
    return false;
}

bool GtCalls::genotypes(int alt, std::span<const int> subjectOfColumn, bool otherAllele, std::span<double> count,
                        std::span<int> ploidy) const {
    // The check comes before any write, so on false both spans are left untouched.
    if (beyondAlt(subjectOfColumn)) return false;
    // With background 0/0 and alt 1 each background subject gets 0, or 2 with otherAllele.
    const int backgroundCopies = background_ == alt ? perSample_ : 0;
    std::fill(count.begin(), count.end(), otherAllele ? perSample_ - backgroundCopies : backgroundCopies);
    std::fill(ploidy.begin(), ploidy.end(), perSample_);
    for (const Call& c : exceptions_) {
        const int subject = subjectOfColumn[static_cast<std::size_t>(c.column)];
        if (subject < 0) continue;
        const auto i = static_cast<std::size_t>(subject);
        // A missing call with no values is reported with the default ploidy.
        const int callPloidy = c.ploidy > 0 ? c.ploidy : kDefaultPloidy;
        if (!ploidy.empty()) ploidy[i] = callPloidy;
        if (c.missing) {
            count[i] = std::numeric_limits<double>::quiet_NaN();
        } else {
            const int copies = copiesOf(c, alt);
            count[i] = otherAllele ? callPloidy - copies : copies;
        }
    }
    return true;
}

bool GtCalls::tally(int alt, std::span<const int> subjectOfColumn, int subjects, AlleleTally& out) const {
    out = AlleleTally{};
    bool any = false;
    // times weights one entry standing for many identical subjects; the first entry seeds the lows
    // and highs.
    auto add = [&](double times, int copies, int callPloidy) {
        const double count = copies, other = callPloidy - copies;
        if (!any) {
            out.countLo = out.countHi = count;
            out.otherLo = out.otherHi = other;
            any = true;
        }
        out.called += times;
        out.copies += times * count;
        out.alleles += times * callPloidy;
        out.countLo = std::min(out.countLo, count);
        out.countHi = std::max(out.countHi, count);
        out.otherLo = std::min(out.otherLo, other);
        out.otherHi = std::max(out.otherHi, other);
    };
    // Missing exceptions count as outside but add nothing, so they are neither background nor
    // called.
    int outside = 0;  // subjects outside the background
    for (const Call& c : exceptions_) {
        if (subjectOfColumn[static_cast<std::size_t>(c.column)] < 0) continue;
        if (c.beyondAlt) return false;
        ++outside;
        if (!c.missing) add(1, copiesOf(c, alt), c.ploidy);
    }
    // Example: 100 subjects, background 0/0, alt 1, three exceptions of which one is missing:
    // add(97, 0, 2) adds 97 called subjects, 0 copies and 194 alleles.
    if (subjects > outside) add(subjects - outside, background_ == alt ? perSample_ : 0, perSample_);
    return true;
}

bool GtCalls::keep(int alt, std::span<const int> subjectOfColumn, bool otherAllele, std::size_t limit,
                   KeptGenotypes& kept) const {
    // limit is compared with all exceptions, subjects or not; a ploidy of kMissing or more could
    // give a count equal to the missing code.
    if (exceptions_.size() > limit || perSample_ >= KeptGenotypes::kMissing || beyondAlt(subjectOfColumn)) return false;
    const int backgroundCopies = background_ == alt ? perSample_ : 0;
    KeptGenotypes::Variant v;
    v.first = kept.subjects.size();
    v.common = static_cast<std::uint8_t>(otherAllele ? perSample_ - backgroundCopies : backgroundCopies);
    v.kept = true;
    for (const Call& c : exceptions_) {
        const int subject = subjectOfColumn[static_cast<std::size_t>(c.column)];
        if (subject < 0) continue;
        std::uint8_t value = KeptGenotypes::kMissing;
        if (!c.missing) {
            const int copies = copiesOf(c, alt);
            value = static_cast<std::uint8_t>(otherAllele ? c.ploidy - copies : copies);
        }
        // An exception can still equal the common value: with background 0/0 and alt 1, a 0/2 call
        // has 0 copies and is not stored.
        if (value == v.common) continue;
        kept.subjects.push_back(static_cast<std::uint32_t>(subject));
        kept.values.push_back(value);
    }
    // first and count delimit this variant's run in the shared subjects and values arrays.
    v.count = static_cast<std::uint32_t>(kept.subjects.size() - v.first);
    kept.variants.push_back(v);
    return true;
}
