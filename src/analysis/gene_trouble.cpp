/*
 * Turns statistics warnings into gene notices and decides whether a numerical failure is one
 * gene's trouble or ends the run.
 */
#include "analysis/gene_trouble.h"

#include "analysis/trait_frames.h"

void noteStatus(const StatsStatus& status, std::vector<Notice>& notices) {
    for (std::size_t k = 0; k < status.warnings.size(); ++k) {
        // Thrown before warning k, so with 3 warnings and warningsBeforeFailure 1, one notice is
        // kept.
        if (status.failure && k == status.warningsBeforeFailure) throw *status.failure;
        switch (status.warnings[k]) {
        case StatsWarning::EmNotConverged: notices.push_back({NoticeKind::EmNotConverged}); break;
        }
    }
    if (status.failure) throw *status.failure;
}

std::optional<GeneTrouble> perGeneTrouble(const NumericalExit& e) {
    if (e.kind() == NumericalExit::Kind::RecessiveType) return GeneTrouble::NonIntegerGenotype;
    if (e.cause() == NumericalExit::Cause::SingularMatrix) return GeneTrouble::SingularMatrix;
    return std::nullopt;
}

GeneTrouble acceptedGeneTrouble(const NumericalExit& e, const DMatrix& nullDesign, int nullRows) {
    const std::optional<GeneTrouble> trouble = perGeneTrouble(e);
    // An all-zero null design column makes a singular matrix every gene would meet.
    if (!trouble || (trouble == GeneTrouble::SingularMatrix && designHasZeroColumn(nullDesign, nullRows))) throw e;
    return *trouble;
}
