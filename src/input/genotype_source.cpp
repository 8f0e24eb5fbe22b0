#include "input/genotype_source.h"

#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "input/genotype_reader.h"
#include "input/genotype_summary.h"
#include "input/vcf_file.h"
#include "input/vcf_summary.h"

namespace {

// Lines of the text genotype file by their offsets.
class TextGenotypes : public GenotypeSource {
public:
    TextGenotypes(const std::string& path, const GenoSummary& geno) : file_(path), geno_(geno) {}

    void read(int variant, std::span<double> genotypes) override {
        std::string_view line;
        // The next line needs no seek: the pass without a burden reads on.
        if (last_ >= 0 && variant == last_ + 1) {
            if (!file_.nextLine(line)) throw FatalError("Cannot open genotype file.");
        } else {
            line = file_.lineAt(geno_.lineOffset[static_cast<std::size_t>(variant)]);
        }
        last_ = variant;
        parseGenotypeLine(line, static_cast<int>(genotypes.size()), id_, genotypes.data());
    }

private:
    GenotypeFile file_;
    const GenoSummary& geno_;
    int last_ = -1;
    std::string id_;
};

// The genotypes the summary pass kept, and the others from the records of
// the VCF/BCF file by their positions; the ALT alleles of one record are
// read from one reading of it. Without -dosage a BCF record is read for its
// GT alone (VcfFile::readCallsAt), the general way when that reading does
// not take it.
class VcfGenotypes : public GenotypeSource {
public:
    VcfGenotypes(std::string path, bool dosage, const PhenoSeq& pheno, const std::string& phenoFile,
                 const GenoSummary& geno)
        : path_(std::move(path)), dosage_(dosage), pheno_(pheno), phenoFile_(phenoFile), geno_(geno) {}

    void read(int variant, std::span<double> genotypes) override {
        if (geno_.kept.read(variant, genotypes)) return;
        const auto v = static_cast<std::size_t>(variant);
        try {
            if (!file_) {
                file_.emplace(path_);
                file_->setSubjects(matchSubjectsToSamples(pheno_.subjectIDs, file_->samples(), phenoFile_, path_));
            }
            const std::int64_t position = geno_.lineOffset[v];
            if (!current_ || *current_ != position) {
                current_.reset();
                const std::optional<std::int64_t> next = next_;
                next_.reset();
                const bool shortRead = !dosage_ && file_->isBcf();
                if (!shortRead || !file_->readCallsAt(position, geno_.chrom[v], geno_.pos[v])) {
                    // A gene's variants mostly lie in consecutive records;
                    // a short reading that gave up left the file anywhere.
                    if ((shortRead || next != position) && !file_->seek(position)) fail();
                    if (!file_->next()) fail();
                    next_ = file_->tell();
                }
                current_ = position;
            }
            if (file_->chrom() != geno_.chrom[v] || file_->pos() != geno_.pos[v] ||
                file_->altCount() < geno_.altAllele[v])
                fail();
            file_->genotypes(geno_.altAllele[v], dosage_, geno_.otherAllele[v] != 0, genotypes);
        } catch (const FatalError&) {
            // The summary pass read this record: the file changed since.
            throw FatalError(formatText("Error: cannot read '%s' again; the file was changed or damaged during the run.",
                                        path_.c_str()));
        }
    }

private:
    [[noreturn]] void fail() { throw FatalError(""); }

    std::string path_;
    bool dosage_;
    const PhenoSeq& pheno_;
    std::string phenoFile_;
    const GenoSummary& geno_;
    std::optional<VcfFile> file_;
    std::optional<std::int64_t> current_;  // the record read last
    std::optional<std::int64_t> next_;     // where the record after it starts, when read whole
};

}  // namespace

GenoSummary readGenotypes(const Settings& settings, const PhenoSeq& pheno) {
    return settings.vcfFile ? readVcfSummary(settings, pheno) : readGenotypeSummary(settings, pheno);
}

std::unique_ptr<GenotypeSource> openGenotypeSource(const Settings& settings, const PhenoSeq& pheno,
                                                   const GenoSummary& geno) {
    if (settings.vcfFile)
        return std::make_unique<VcfGenotypes>(*settings.vcfFile, settings.dosage, pheno, settings.seqPheno(), geno);
    return std::make_unique<TextGenotypes>(settings.scoreFile(), geno);
}
