#include "analysis/gene_trouble.h"

#include "analysis/trait_frames.h"
#include "base/console.h"
#include "base/console_sink.h"
#include "output/output_files.h"

namespace {

const char* warningText(StatsWarning warning) {
    switch (warning) {
    case StatsWarning::EmNotConverged: return kEmNotConvergedWarning;
    }
    return "";
}

}  // namespace

void reportStatus(const StatsStatus& status) {
    for (std::size_t k = 0; k < status.warnings.size(); ++k) {
        if (status.failure && k == status.warningsBeforeFailure) throw *status.failure;
        consoleWrite(warningText(status.warnings[k]));
    }
    if (status.failure) throw *status.failure;
}

void noteStatus(const StatsStatus& status, std::vector<Notice>& notices) {
    for (std::size_t k = 0; k < status.warnings.size(); ++k) {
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
    if (!trouble || (trouble == GeneTrouble::SingularMatrix && designHasZeroColumn(nullDesign, nullRows))) throw e;
    return *trouble;
}

GeneTrouble acceptGeneTrouble(const NumericalExit& e, const DMatrix& nullDesign, int nullRows,
                              const std::string& geneID) {
    const GeneTrouble trouble = acceptedGeneTrouble(e, nullDesign, nullRows);
    printMessage(numericalTroubleWarning(geneID, trouble == GeneTrouble::SingularMatrix));
    return trouble;
}
