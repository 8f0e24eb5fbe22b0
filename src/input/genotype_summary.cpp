#include "input/genotype_summary.h"

#include <vector>

#include "base/console.h"
#include "input/genotype_reader.h"
#include "input/tab_file.h"
#include "input/text_fields.h"
#include "base/errors.h"

GenoSummary readGenotypeSummary(const Settings& settings, const PhenoSeq& pheno) {
    printMessage("\nGENOTYPE FILE ..........");
    const std::string& file = settings.scoreFile;
    TabFile tab(file, formatText("fail\nError: Cannot open genotype file '%s'.\n", file.c_str()));
    // Genes read their lines by offset, which a plain gzip stream cannot do.
    if (tab.compression() == Compression::Gzip) throw FatalError(gzipGenotypeMessage(file));

    const int n1 = pheno.n1;
    GenoSummary gs;
    while (tab.next()) {
        const std::vector<std::string_view>& fields = tab.fields();
        if (tab.lineNumber() == 1) {
            gs.ncolFirstLine = tab.fieldCount();
            if (gs.ncolFirstLine != n1 + 1)
                throw FatalError("fail\nError: subject number not match in genetic variable file and phenotype "
                                 "file for sequenced subjects.");
        }

        double called = 0.0;
        double mac = 0.0;
        double lo = 0.0;
        double hi = 0.0;
        for (int k = 1; k <= n1; ++k) {
            std::string_view f = fields[k];
            if (isNAField(f)) continue;
            const double g = tab.number(f, k);
            if (g == kMissingNumber) continue;
            if (called == 0.0) {
                lo = g;
                hi = g;
            } else {
                if (g < lo) lo = g;
                if (g > hi) hi = g;
            }
            called += 1.0;
            mac += g;
        }
        gs.lineOffset.push_back(tab.offset());
        gs.geno_snpID.emplace_back(fields[0]);
        gs.geno_AVC.push_back(called);
        gs.geno_MAC.push_back(mac);
        // A variant without a called genotype has no frequency; 0 and
        // "constant" keep it out of every frequency-based selection.
        gs.geno_maf.push_back(called > 0.0 ? mac / (2.0 * called) : 0.0);
        gs.geno_singular.push_back(called == 0.0 || lo == hi ? 1 : 0);
    }
    tab.requireLines();
    gs.N_SNP_ALL = static_cast<int>(gs.geno_AVC.size());
    printMessage("successful");
    return gs;
}
