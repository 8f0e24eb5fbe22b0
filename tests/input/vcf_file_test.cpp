// The genotypes VcfFile reads from GT's bytes (and, in a BCF file, from the
// GT field alone with readCallsAt) against htslib's own reading of the same
// records (bcf_get_genotypes, decoded as htslib documents it), in every
// encoding, over random records with every kind of call.
#include "input/vcf_file.h"

#include <gtest/gtest.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/temp_files.h"
#include "support/vcf_files.h"

namespace {

// One record to write, with its genotypes in htslib's encoded GT values.
struct Record {
    std::string chrom;
    long pos;
    int altCount;
    std::vector<int32_t> gt;  // samples x ploidy, as bcf_update_genotypes takes them
    // 1 when r % 7 == 3, else 3 when r % 11 == 5, else 2: record 3 is haploid, record 5 triploid,
    // record 10 haploid again.
    int ploidy;
    bool otherField;  // a FORMAT field with 20 values per sample beside GT
};

// Random records: mostly one background call (0/0, or 1/1 for a common ALT
// allele), among them every kind of call; `junk` adds values no VCF text
// writes (the missing value, negative values); `beyondAt` >= 0 gives that sample of one record
// an allele beyond the ALT alleles.
std::vector<Record> randomRecords(int samples, int count, bool junk, std::optional<int> beyondAt, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Record> records;
    for (int r = 0; r < count; ++r) {
        Record rec;
        // The last five records lie on X and the rest on 1; the short-reading loop rebuilds each
        // record's chromosome by this same rule.
        rec.chrom = r < count - 5 ? "1" : "X";
        // Record r lies at 1000 + 10r, so record 3 is at 1030, which the mismatch checks at the
        // end of the first test use.
        rec.pos = 1000 + 10L * r;
        rec.altCount = 1 + static_cast<int>(rng() % 3);
        rec.ploidy = r % 7 == 3 ? 1 : (r % 11 == 5 ? 3 : 2);
        rec.otherField = r % 4 == 1;
        // Records 2, 7, 12 and so on have 1/1 as their common call, so a common ALT allele is
        // covered.
        const int background = r % 5 == 2 ? 1 : 0;
        // Records take turns of 0.2%, 2% and 30% varied calls by r % 3, so sparse and dense
        // records both occur.
        const double rate = std::vector<double>{0.002, 0.02, 0.3}[static_cast<std::size_t>(r % 3)];
        for (int s = 0; s < samples; ++s) {
            std::vector<int32_t> call(static_cast<std::size_t>(rec.ploidy), bcf_gt_unphased(background));
            if (std::uniform_real_distribution<double>(0, 1)(rng) < rate) {
                for (int32_t& v : call) {
                    // Any allele from REF (0) up to the last ALT.
                    const int allele = static_cast<int>(rng() % static_cast<unsigned>(rec.altCount + 1));
                    v = rng() % 2 ? bcf_gt_phased(allele) : bcf_gt_unphased(allele);
                }
                switch (rng() % 8) {
                // Only the first allele is missing, so the call is half missing, which the
                // expected reading counts as missing.
                case 0: call[0] = bcf_gt_missing; break;                   // "./1"
                case 1:
                    // A raw missing value, not the GT-encoded missing allele of case 0.
                    if (junk) call.back() = bcf_int32_missing;  // a missing value
                    break;
                case 2:
                    // Only with ploidy above 1, so the shortened call still keeps an allele.
                    if (call.size() > 1) call.back() = bcf_int32_vector_end;  // a shorter call
                    break;
                case 3:
                    if (junk) call[0] = -6;
                    break;
                default: break;
                }
            } else if (rng() % 3 == 0) {
                // A third of the common calls end phased, so both phase flags appear among the
                // background calls.
                call.back() = bcf_gt_phased(background);
            }
            rec.gt.insert(rec.gt.end(), call.begin(), call.end());
        }
        // The middle record (record 20 of 40) gets allele 4, beyond its at most 3 ALT alleles, in
        // the first slot of that sample, since gt holds ploidy values per sample in sample order.
        if (beyondAt && r == count / 2) rec.gt[static_cast<std::size_t>(*beyondAt * rec.ploidy)] = bcf_gt_unphased(4);
        records.push_back(std::move(rec));
    }
    return records;
}

// Writes the records with htslib, each ALT allele's dosage in DS.
void writeRecords(const std::string& path, const char* mode, int samples, const std::vector<Record>& records) {
    htsFile* out = hts_open(path.c_str(), mode);
    bcf_hdr_t* hdr = bcf_hdr_init("w");
    ASSERT_TRUE(out && hdr);
    // XX is updated before GT in each record, so in those records a FORMAT field precedes GT.
    for (const char* line : {"##contig=<ID=1>", "##contig=<ID=X>",
                             "##FORMAT=<ID=XX,Number=.,Type=Integer,Description=\"Other\">",
                             "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
                             "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"Dosage\">"})
        bcf_hdr_append(hdr, line);
    for (int s = 0; s < samples; ++s) bcf_hdr_add_sample(hdr, ("s" + std::to_string(s)).c_str());
    ASSERT_EQ(bcf_hdr_sync(hdr), 0);
    ASSERT_EQ(bcf_hdr_write(out, hdr), 0);
    bcf1_t* rec = bcf_init();
    const char* bases[] = {"A", "C", "G", "T"};
    for (const Record& r : records) {
        bcf_clear(rec);
        rec->rid = bcf_hdr_name2id(hdr, r.chrom.c_str());
        // htslib's pos is 0-based, while Record holds the 1-based position.
        rec->pos = r.pos - 1;
        std::string alleles = "A";
        // REF is A and the ALT alleles are C, G, T, as many as altCount.
        for (int a = 1; a <= r.altCount; ++a) alleles += std::string(",") + bases[a];
        ASSERT_EQ(bcf_update_alleles_str(hdr, rec, alleles.c_str()), 0);
        if (r.otherField) {
            std::vector<int32_t> xx(static_cast<std::size_t>(20 * samples), 7);
            ASSERT_EQ(bcf_update_format_int32(hdr, rec, "XX", xx.data(), static_cast<int>(xx.size())), 0);
        }
        // GT must follow XX here so the short reading has a field to pass over.
        ASSERT_EQ(bcf_update_genotypes(hdr, rec, r.gt.data(), static_cast<int>(r.gt.size())), 0);
        std::vector<float> ds(static_cast<std::size_t>(samples * r.altCount), 0.0f);
        ASSERT_EQ(bcf_update_format_float(hdr, rec, "DS", ds.data(), static_cast<int>(ds.size())), 0);
        ASSERT_EQ(bcf_write(out, hdr, rec), 0);
    }
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    // The close is checked because buffered output is written out by it.
    ASSERT_EQ(hts_close(out), 0);
}

// Expected reading of one ALT allele over the subjects: the copies per subject, the ploidy, and
// the error message if any call names an allele beyond the ALT alleles.
struct Expected {
    std::vector<double> count;  // per subject, NaN when missing
    std::vector<int> ploidy;
    std::optional<std::string> error;
};

// htslib's reading of every record, for each ALT allele, over the subjects
// `columns`, as its documentation of bcf_get_genotypes describes it.
std::vector<std::vector<Expected>> htslibReading(const std::string& path, const std::vector<int>& columns) {
    std::vector<std::vector<Expected>> out;
    htsFile* in = hts_open(path.c_str(), "r");
    bcf_hdr_t* hdr = bcf_hdr_read(in);
    bcf1_t* rec = bcf_init();
    int32_t* gt = nullptr;
    int size = 0;
    const int samples = bcf_hdr_nsamples(hdr);
    while (bcf_read(in, hdr, rec) == 0) {
        bcf_unpack(rec, BCF_UN_STR);
        // htslib pads every sample to the record's largest ploidy, so the total divided by the
        // samples is the values per sample.
        const int perSample = bcf_get_genotypes(hdr, rec, &gt, &size) / samples;
        const int altCount = rec->n_allele - 1;
        std::vector<Expected> alleles;
        for (int alt = 1; alt <= altCount; ++alt) {
            Expected e;
            for (int column : columns) {
                const int32_t* call = gt + static_cast<std::ptrdiff_t>(column) * perSample;
                int ploidy = 0, copies = 0;
                bool missing = false;
                // The end marker stops the call, so a shortened call has a smaller ploidy.
                for (int j = 0; j < perSample && call[j] != bcf_int32_vector_end; ++j) {
                    ++ploidy;
                    // A missing allele makes the whole count NaN, but still adds to the ploidy.
                    if (call[j] == bcf_int32_missing || bcf_gt_is_missing(call[j])) {
                        missing = true;
                        continue;
                    }
                    const int allele = bcf_gt_allele(call[j]);
                    if (allele == alt) ++copies;
                    // Only the first offending call is kept. The message does not depend on alt,
                    // so every ALT allele of that record carries the same error.
                    if (allele > altCount && !e.error)
                        e.error = "fail\nError: the record at " + std::string(bcf_seqname(hdr, rec)) + ":" +
                                  std::to_string(rec->pos + 1) + " of '" + path + "' calls allele " +
                                  std::to_string(allele) + " for sample '" + hdr->samples[column] + "', but has " +
                                  std::to_string(altCount) + " ALT allele(s).";
                }
                e.count.push_back(missing || ploidy == 0 ? std::numeric_limits<double>::quiet_NaN() : copies);
                // A call without any allele is given ploidy 2.
                e.ploidy.push_back(ploidy > 0 ? ploidy : 2);
            }
            alleles.push_back(std::move(e));
        }
        out.push_back(std::move(alleles));
    }
    // bcf_get_genotypes allocated gt with malloc-compatible memory, so free releases it.
    free(gt);
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    hts_close(in);
    return out;
}

// Equality that also treats two NaNs as equal.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void expectCounts(const std::vector<double>& got, const Expected& want, bool other) {
    ASSERT_EQ(got.size(), want.count.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Counting on the other alleles gives ploidy minus copies: a diploid call with one copy
        // gives 1, and a haploid call with none gives 1; NaN stays NaN.
        const double expected = other ? want.ploidy[i] - want.count[i] : want.count[i];
        EXPECT_TRUE(same(got[i], expected)) << "subject " << i << ": " << got[i] << " for " << expected;
    }
}

// Runs the reading and returns the FatalError message, or an empty string when nothing is thrown.
std::string errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(VcfFile, GenotypesFromTheirBytesAreHtslibsInEveryEncoding) {
    // 4,500 samples: a record's DS (18 kB) is passed over by a seek, not read.
    constexpr int kSamples = 4500;
    std::mt19937 rng(11);
    // The subjects: 4,000 of the samples in a shuffled order.
    std::vector<int> columns(kSamples);
    for (int c = 0; c < kSamples; ++c) columns[static_cast<std::size_t>(c)] = c;
    std::shuffle(columns.begin(), columns.end(), rng);
    // 500 samples are no subjects and must be passed over; the rest are read in shuffled order.
    columns.resize(4000);
    // The sample receiving the out-of-range allele is a subject, so its error must surface.
    const int beyondSample = columns[1234];

    ScratchDir dir;
    for (VcfEncoding e : {VcfEncoding::Plain, VcfEncoding::Bgzip, VcfEncoding::Bcf}) {
        SCOPED_TRACE(vcfEncodingName(e));
        const bool bcf = e == VcfEncoding::Bcf;
        const std::string path = dir.file(bcf ? "calls.bcf" : "calls.vcf");
        writeRecords(path, e == VcfEncoding::Plain ? "w" : (e == VcfEncoding::Bgzip ? "wz" : "wb"), kSamples,
                     randomRecords(kSamples, 40, bcf, beyondSample, 5));
        const auto want = htslibReading(path, columns);
        ASSERT_EQ(want.size(), 40u);

        VcfFile file(path);
        file.setSubjects(columns);
        std::vector<std::int64_t> positions;
        std::vector<double> count(columns.size());
        std::vector<int> ploidy(columns.size());
        for (std::size_t r = 0; r < want.size(); ++r) {
            SCOPED_TRACE("record " + std::to_string(r));
            // The offset before next() is the record's start, used below by readCallsAt and seek.
            positions.push_back(file.tell());
            ASSERT_TRUE(file.next());
            ASSERT_EQ(file.altCount(), static_cast<int>(want[r].size()));
            for (int alt = 1; alt <= file.altCount(); ++alt) {
                const Expected& w = want[r][static_cast<std::size_t>(alt - 1)];
                // For that record, alleleCounts and genotypes must throw htslib's message and
                // tally must return false.
                if (w.error) {
                    EXPECT_EQ(errorOf([&] { file.alleleCounts(alt, false, count, ploidy); }), *w.error);
                    EXPECT_EQ(errorOf([&] { file.genotypes(alt, false, true, count); }), *w.error);
                    AlleleTally t;
                    EXPECT_FALSE(file.tally(alt, t));
                    continue;
                }
                file.alleleCounts(alt, false, count, ploidy);
                expectCounts(count, w, false);
                EXPECT_EQ(ploidy, w.ploidy);
                for (bool other : {false, true}) {
                    file.genotypes(alt, false, other, count);
                    expectCounts(count, w, other);
                }
                AlleleTally t;
                ASSERT_TRUE(file.tally(alt, t));
                double called = 0, copies = 0, alleles = 0;
                for (std::size_t i = 0; i < w.count.size(); ++i)
                    if (!std::isnan(w.count[i])) called += 1, copies += w.count[i], alleles += w.ploidy[i];
                EXPECT_EQ(t.called, called);
                EXPECT_EQ(t.copies, copies);
                EXPECT_EQ(t.alleles, alleles);
            }
        }
        EXPECT_FALSE(file.next());
        if (!bcf) {
            // readCallsAt returns false outside BCF.
            EXPECT_FALSE(file.readCallsAt(positions[0], "1", 1000));
        }

        // A BCF record read for its GT alone, last to first (a seek each)
        // and first to last (reading on), gives the same genotypes; a record
        // with an error is left to the general reading.
        if (!bcf) continue;
        std::vector<std::size_t> order;
        for (std::size_t r = want.size(); r-- > 0;) order.push_back(r);
        // Records run 39 down to 0, then 0 up to 39.
        for (std::size_t r = 0; r < want.size(); ++r) order.push_back(r);
        for (std::size_t r : order) {
            SCOPED_TRACE("short reading of record " + std::to_string(r));
            // Every ALT allele of a record has the same error, so the first one stands for all.
            const bool error = want[r][0].error.has_value();
            const std::string chrom = r < want.size() - 5 ? "1" : "X";
            const long pos = 1000 + 10L * static_cast<long>(r);
            ASSERT_EQ(file.readCallsAt(positions[r], chrom, pos), !error);
            if (error) continue;
            EXPECT_EQ(file.chrom(), chrom);
            EXPECT_EQ(file.pos(), pos);
            ASSERT_EQ(file.altCount(), static_cast<int>(want[r].size()));
            for (int alt = 1; alt <= file.altCount(); ++alt) {
                // Only the second ALT allele is counted on the other alleles, so both ways are
                // checked in the short reading.
                file.genotypes(alt, false, alt == 2, count);
                expectCounts(count, want[r][static_cast<std::size_t>(alt - 1)], alt == 2);
            }
        }
        // Not the record expected: not read.
        EXPECT_FALSE(file.readCallsAt(positions[3], "1", 1031));
        EXPECT_FALSE(file.readCallsAt(positions[3], "X", 1030));
        // The general reading takes over from anywhere.
        ASSERT_TRUE(file.seek(positions[2]));
        ASSERT_TRUE(file.next());
        EXPECT_EQ(file.pos(), 1020);
    }
}

// GT stored in 16-bit values (an allele index above 62) is read the general
// way, with the same genotypes.
TEST(VcfFile, WideGtValuesAreReadTheGeneralWay) {
    ScratchDir dir;
    std::string alts;
    // 70 distinct ALT alleles: AC, ACC, ACCC and so on.
    for (int a = 1; a <= 70; ++a) alts += (a > 1 ? "," : "") + std::string("A") + std::string(static_cast<std::size_t>(a), 'C');
    const std::string text = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                             "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\n"
                             "1\t10\t.\tA\t" + alts + "\t.\t.\t.\tGT\t0/66\t66|66\t0/0\n";
    for (VcfEncoding e : {VcfEncoding::Plain, VcfEncoding::Bcf}) {
        SCOPED_TRACE(vcfEncodingName(e));
        const std::string path = writeVcf(dir, "wide.vcf", text, e);
        VcfFile file(path);
        // Subjects in order c, a, b: allele 66 gives 0 for 0/0, 1 for 0/66 and 2 for 66|66.
        file.setSubjects({2, 0, 1});
        const std::int64_t at = file.tell();
        ASSERT_TRUE(file.next());
        std::vector<double> g(3);
        for (int alt : {66, 1}) {
            file.genotypes(alt, false, false, g);
            EXPECT_EQ(g, alt == 66 ? (std::vector<double>{0, 1, 2}) : (std::vector<double>{0, 0, 0}));
        }
        AlleleTally t;
        // tally gives no result for this record, and readCallsAt refuses it in both encodings.
        EXPECT_FALSE(file.tally(66, t));
        EXPECT_FALSE(file.readCallsAt(at, "1", 10));
    }
}

// FORMAT fields before GT (here 20 values a sample, a count stored past
// the type byte) are passed over by the short reading; a record without GT
// is left to the general reading.
TEST(VcfFile, FieldsBeforeGtArePassedOver) {
    constexpr int kSamples = 2000;
    std::string text = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                       "##FORMAT=<ID=XX,Number=.,Type=Integer,Description=\"Other\">\n"
                       "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                       "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int s = 0; s < kSamples; ++s) text += "\ts" + std::to_string(s);
    text += "\n";
    const std::string xx = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20";
    for (int r = 0; r < 4; ++r) {
        // Record 2 has XX alone and no GT.
        text += "1\t" + std::to_string(100 + r) + "\t.\tA\tC,G\t.\t.\t.\t" + (r == 2 ? "XX" : "XX:GT");
        for (int s = 0; s < kSamples; ++s) {
            // The first matching rule wins: in record 0, sample 0 gets 0/1 although 0 % 83 == 0.
            const std::string gt = s % 97 == r ? "0/1" : (s % 89 == r ? "2|0" : (s % 83 == 0 ? "./." : "0/0"));
            text += "\t" + xx + (r == 2 ? "" : ":" + gt);
        }
        text += "\n";
    }
    ScratchDir dir;
    const std::string path = writeVcf(dir, "before.bcf", text, VcfEncoding::Bcf);
    std::vector<int> columns(kSamples);
    // Subjects are the samples last to first.
    for (int s = 0; s < kSamples; ++s) columns[static_cast<std::size_t>(s)] = kSamples - 1 - s;
    VcfFile file(path);
    file.setSubjects(columns);
    std::vector<std::int64_t> positions;
    std::vector<Expected> general;
    std::vector<double> g(columns.size());
    for (int r = 0; r < 4; ++r) {
        positions.push_back(file.tell());
        ASSERT_TRUE(file.next());
        for (int alt = 1; alt <= 2 && r != 2; ++alt) {
            file.genotypes(alt, false, false, g);
            // Only the count part is filled; it is all expectCounts reads with other false.
            general.push_back({g, {}, {}});
        }
    }
    std::size_t k = 0;
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        // Every record except record 2, which has no GT, is read for its GT alone.
        ASSERT_EQ(file.readCallsAt(positions[static_cast<std::size_t>(r)], "1", 100 + r), r != 2);
        for (int alt = 1; alt <= 2 && r != 2; ++alt) {
            file.genotypes(alt, false, false, g);
            expectCounts(g, general[k++], false);
        }
    }
    // In record 0, the 0/1 calls are samples 0, 97, ..., 1940, which is 21 samples; 2|0 and ./.
    // add no count of 1.
    EXPECT_EQ(std::count(general[0].count.begin(), general[0].count.end(), 1.0), 21);
}
