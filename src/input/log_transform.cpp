/*
 * Checks that all sequenced primary values are positive and, with non-sequenced data, all distinct
 * non-sequenced values as well; only then is each replaced in place by its natural logarithm.
 */
#include "input/log_transform.h"

#include <cmath>

#include "base/console.h"
#include "base/errors.h"

namespace {

void requirePositive(const DVector& values, std::int64_t count, const std::string& file) {
    for (std::int64_t i = 0; i < count; ++i) {
        // Written as !(v > 0) so that NaN fails as well as zero and negative values.
        if (!(values[i] > 0.0)) {
            const std::string value = formatText("%g", values[i]);
            throw FatalError(formatText("Error: option -log needs positive primary trait values; '%s' has %s.",
                                        file.c_str(), value.c_str()));
        }
    }
}

}  // namespace

void logTransformPrimary(const Settings& settings, Study& study) {
    if (!settings.logPrimary()) return;
    const bool nonseq = settings.useNonseq();
    requirePositive(study.pheno.seq_prim, study.pheno.n1, settings.seqPheno());
    // Both sets are checked before either is changed, so an error leaves every value as read.
    if (nonseq) requirePositive(study.nonseq.nonseq_prim_unique, study.nonseq.n0, settings.nonseqPheno());

    for (int i = 0; i < study.pheno.n1; ++i) study.pheno.seq_prim[i] = std::log(study.pheno.seq_prim[i]);
    if (nonseq)
        for (int t = 0; t < study.nonseq.n0; ++t)
            study.nonseq.nonseq_prim_unique[t] = std::log(study.nonseq.nonseq_prim_unique[t]);
}
