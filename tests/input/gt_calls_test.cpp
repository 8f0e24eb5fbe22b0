// The GT field read from its bytes, and the genotypes kept in memory from
// it, against the plain reading of every call, value by value, as htslib's
// documentation describes it (bcf_get_genotypes: a call ends at the end
// marker, an allele is missing when its value is 0 or 1 or the missing
// value, otherwise it is (value >> 1) - 1).
#include "input/gt_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kMissingValue = 0x80;  // -128
constexpr std::uint8_t kEnd = 0x81;           // -127
constexpr std::uint8_t unphased(int allele) { return static_cast<std::uint8_t>((allele + 1) << 1); }
constexpr std::uint8_t phased(int allele) { return static_cast<std::uint8_t>(((allele + 1) << 1) | 1); }

struct Genotype {
    double count;  // NaN when missing
    int ploidy;
    bool beyondAlt;
};

// The plain reading of one call.
Genotype plainReading(const std::uint8_t* call, int perSample, int alt, int altCount) {
    int ploidy = 0, copies = 0;
    bool missing = false, beyond = false;
    for (int k = 0; k < perSample; ++k) {
        const int value = static_cast<std::int8_t>(call[k]);
        if (value == -127) break;
        ++ploidy;
        if (value == -128 || value == 0 || value == 1) {
            missing = true;
            continue;
        }
        const int allele = (value >> 1) - 1;
        if (allele == alt) ++copies;
        else if (allele > altCount) beyond = true;
    }
    if (ploidy == 0) missing = true;
    return {missing ? std::numeric_limits<double>::quiet_NaN() : copies, ploidy > 0 ? ploidy : 2, beyond};
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Checks genotypes() and tally() of `bytes` for every ALT allele against the
// plain reading, with the subjects `subjectOfColumn`.
void expectPlainReading(const std::vector<std::uint8_t>& bytes, int perSample, int altCount,
                        const std::vector<int>& subjectOfColumn) {
    const int samples = static_cast<int>(bytes.size()) / perSample;
    int subjects = 0;
    for (int s : subjectOfColumn) subjects += s >= 0;
    GtCalls calls;
    calls.read(bytes.data(), samples, perSample, altCount);
    bool beyond = false;
    for (int c = 0; c < samples; ++c)
        if (subjectOfColumn[static_cast<std::size_t>(c)] >= 0)
            beyond |= plainReading(&bytes[static_cast<std::size_t>(c * perSample)], perSample, 1, altCount).beyondAlt;
    EXPECT_EQ(calls.beyondAlt(subjectOfColumn), beyond);

    for (int alt = 1; alt <= altCount; ++alt) {
        SCOPED_TRACE("alt " + std::to_string(alt));
        std::vector<Genotype> want(static_cast<std::size_t>(subjects));
        AlleleTally t;
        bool any = false;
        for (int c = 0; c < samples; ++c) {
            const int s = subjectOfColumn[static_cast<std::size_t>(c)];
            if (s < 0) continue;
            const Genotype g = plainReading(&bytes[static_cast<std::size_t>(c * perSample)], perSample, alt, altCount);
            want[static_cast<std::size_t>(s)] = g;
            if (std::isnan(g.count)) continue;
            const double other = g.ploidy - g.count;
            if (!any) t.countLo = t.countHi = g.count, t.otherLo = t.otherHi = other, any = true;
            t.called += 1;
            t.copies += g.count;
            t.alleles += g.ploidy;
            t.countLo = std::min(t.countLo, g.count), t.countHi = std::max(t.countHi, g.count);
            t.otherLo = std::min(t.otherLo, other), t.otherHi = std::max(t.otherHi, other);
        }
        for (bool other : {false, true}) {
            std::vector<double> count(want.size(), -7);
            std::vector<int> ploidy(want.size(), -7);
            ASSERT_EQ(calls.genotypes(alt, subjectOfColumn, other, count, ploidy), !beyond);
            // Kept in memory, read back.
            KeptGenotypes kept;
            kept.variants.emplace_back();  // a variant before, not kept
            ASSERT_EQ(calls.keep(alt, subjectOfColumn, other, static_cast<std::size_t>(samples), kept), !beyond);
            std::vector<double> fromMemory(want.size(), -7);
            EXPECT_FALSE(kept.read(0, fromMemory));
            EXPECT_EQ(kept.read(1, fromMemory), !beyond);
            if (beyond) continue;
            for (std::size_t i = 0; i < want.size(); ++i) {
                const double expected = other ? want[i].ploidy - want[i].count : want[i].count;
                EXPECT_TRUE(same(count[i], expected)) << "subject " << i << ": " << count[i] << " for " << expected;
                EXPECT_EQ(ploidy[i], want[i].ploidy) << "subject " << i;
                EXPECT_TRUE(same(fromMemory[i], expected)) << "subject " << i << " from memory";
            }
            // Only the subjects whose genotype differs from the common one.
            const double common = other ? calls.ploidy() - (calls.background() == alt ? calls.ploidy() : 0)
                                        : (calls.background() == alt ? calls.ploidy() : 0);
            std::size_t differ = 0;
            for (std::size_t i = 0; i < want.size(); ++i)
                differ += !same(other ? want[i].ploidy - want[i].count : want[i].count, common);
            EXPECT_EQ(kept.variants[1].count, differ);
            EXPECT_EQ(kept.bytes(), 5 * differ);
            // More samples outside the background than allowed: not kept.
            if (calls.exceptions() > 0) {
                KeptGenotypes none;
                EXPECT_FALSE(calls.keep(alt, subjectOfColumn, other, static_cast<std::size_t>(calls.exceptions() - 1), none));
                EXPECT_TRUE(none.variants.empty() && none.subjects.empty());
            }
        }
        AlleleTally got;
        ASSERT_EQ(calls.tally(alt, subjectOfColumn, subjects, got), !beyond);
        if (beyond) continue;
        EXPECT_EQ(got.called, t.called);
        EXPECT_EQ(got.copies, t.copies);
        EXPECT_EQ(got.alleles, t.alleles);
        EXPECT_EQ(got.countLo, t.countLo);
        EXPECT_EQ(got.countHi, t.countHi);
        EXPECT_EQ(got.otherLo, t.otherLo);
        EXPECT_EQ(got.otherHi, t.otherHi);
    }
}

std::vector<int> everySample(int samples) {
    std::vector<int> s(static_cast<std::size_t>(samples));
    for (int c = 0; c < samples; ++c) s[static_cast<std::size_t>(c)] = c;
    return s;
}

}  // namespace

// Hand-made records: each call kind beside a background, at the start, in
// the middle and at the end of the field (the eight-byte words and the tail).
TEST(GtCalls, CallsReadAsThePlainReading) {
    struct Case {
        const char* name;
        int perSample, altCount;
        std::vector<std::uint8_t> odd;  // one sample's values, put among 0/0 calls
        int background;                 // expected background allele
    } cases[] = {
        {"0/1", 2, 1, {unphased(0), unphased(1)}, 0},
        {"1|0 phased", 2, 1, {phased(1), phased(0)}, 0},
        {"0|0 phased is background", 2, 1, {unphased(0), phased(0)}, 0},
        {"1/1", 2, 1, {unphased(1), unphased(1)}, 0},
        {"./.", 2, 1, {0, 0}, 0},
        {".|.", 2, 1, {0, 1}, 0},
        {"0/. half missing", 2, 1, {unphased(0), 0}, 0},
        {"missing value", 2, 1, {kMissingValue, kMissingValue}, 0},
        {"haploid 1 in a diploid record", 2, 1, {unphased(1), kEnd}, 0},
        {"haploid 0 in a diploid record", 2, 1, {unphased(0), kEnd}, 0},
        {"a call without values", 2, 1, {kEnd, kEnd}, 0},
        {"1/2 of two ALT alleles", 2, 2, {unphased(1), unphased(2)}, 0},
        {"2/2 of two ALT alleles", 2, 2, {unphased(2), unphased(2)}, 0},
        {"negative value: a called allele never counted", 2, 1, {unphased(0), 0xF6}, 0},
        {"allele beyond the ALT alleles", 2, 1, {unphased(0), unphased(2)}, 0},
        {"haploid record, 1", 1, 1, {unphased(1)}, 0},
        {"haploid record, missing", 1, 1, {0}, 0},
        {"triploid record, 0/0/1", 3, 1, {unphased(0), unphased(0), unphased(1)}, 0},
    };
    const int kSamples = 45;  // five eight-byte words and a tail when diploid
    for (const Case& c : cases) {
        for (int at : {0, 17, kSamples - 1}) {
            SCOPED_TRACE(std::string(c.name) + " at sample " + std::to_string(at));
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSamples * c.perSample), unphased(0));
            for (int k = 0; k < c.perSample; ++k)
                bytes[static_cast<std::size_t>(at * c.perSample + k)] = c.odd[static_cast<std::size_t>(k)];
            GtCalls calls;
            calls.read(bytes.data(), kSamples, c.perSample, c.altCount);
            EXPECT_EQ(calls.background(), c.background);
            const bool isBackground = std::string(c.name).find("is background") != std::string::npos;
            EXPECT_EQ(calls.exceptions(), isBackground ? 0 : 1);
            expectPlainReading(bytes, c.perSample, c.altCount, everySample(kSamples));
        }
    }
}

// A common ALT allele: the background is its homozygous call, and the REF
// carriers are the exceptions.
TEST(GtCalls, CommonAltAlleleIsTheBackground) {
    const int kSamples = 200;
    std::vector<std::uint8_t> bytes(2 * kSamples, unphased(1));
    bytes[10] = unphased(0);
    bytes[101] = phased(0);
    bytes[300] = bytes[301] = 0;
    GtCalls calls;
    calls.read(bytes.data(), kSamples, 2, 1);
    EXPECT_EQ(calls.background(), 1);
    EXPECT_EQ(calls.exceptions(), 3);
    expectPlainReading(bytes, 2, 1, everySample(kSamples));
}

// A sample that is no subject counts for nothing, not even with an allele
// beyond the ALT alleles; subjects come in any order.
TEST(GtCalls, OnlySubjectsCount) {
    std::vector<std::uint8_t> bytes = {unphased(0), unphased(1), unphased(0), unphased(5), unphased(1), unphased(1),
                                       unphased(0), unphased(0)};
    const std::vector<int> subjects = {2, -1, 0, 1};  // column 1 (calling allele 5) is no subject
    GtCalls calls;
    calls.read(bytes.data(), 4, 2, 1);
    EXPECT_FALSE(calls.beyondAlt(subjects));
    std::vector<double> count(3);
    std::vector<int> ploidy(3);
    ASSERT_TRUE(calls.genotypes(1, subjects, false, count, ploidy));
    EXPECT_EQ(count, (std::vector<double>{2, 0, 1}));
    AlleleTally t;
    ASSERT_TRUE(calls.tally(1, subjects, 3, t));
    EXPECT_EQ(t.called, 3);
    EXPECT_EQ(t.copies, 3);
    expectPlainReading(bytes, 2, 1, subjects);
    EXPECT_TRUE(calls.beyondAlt(everySample(4)));
}

// Random records over every value a byte can hold, mostly background.
TEST(GtCalls, RandomRecordsReadAsThePlainReading) {
    std::mt19937 rng(20261217);
    for (int record = 0; record < 400; ++record) {
        const int perSample = 1 + static_cast<int>(rng() % 3);
        const int altCount = 1 + static_cast<int>(rng() % 3);
        const int samples = 1 + static_cast<int>(rng() % 150);
        const int background = rng() % 4 == 0 ? static_cast<int>(rng() % (altCount + 1)) : 0;
        const double rate = std::vector<double>{0.0, 0.01, 0.2, 0.9}[rng() % 4];
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(samples * perSample));
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            const bool odd = std::uniform_real_distribution<double>(0, 1)(rng) < rate;
            if (!odd) bytes[k] = rng() % 2 ? phased(background) : unphased(background);
            else if (rng() % 2) bytes[k] = static_cast<std::uint8_t>(rng() % 256);
            else bytes[k] = std::vector<std::uint8_t>{0, 1, kMissingValue, kEnd, unphased(1), unphased(altCount)}[rng() % 6];
        }
        // Subjects: every sample, or a shuffled part of them.
        std::vector<int> subjectOfColumn = everySample(samples);
        if (rng() % 2) {
            std::vector<int> order = everySample(samples);
            std::shuffle(order.begin(), order.end(), rng);
            int next = 0;
            for (int c : order) subjectOfColumn[static_cast<std::size_t>(c)] = rng() % 3 ? next++ : -1;
        }
        SCOPED_TRACE("record " + std::to_string(record));
        expectPlainReading(bytes, perSample, altCount, subjectOfColumn);
    }
}
