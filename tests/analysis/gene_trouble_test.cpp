#include "analysis/gene_trouble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

NumericalExit singularExit() {
    return NumericalExit(NumericalExit::Kind::NrError, NumericalExit::Stream::Stderr,
                         "Numerical Recipes run-time error...\nSigmatrix in ludcmp\n...now exiting to system...\n",
                         "Sigmatrix in ludcmp", NumericalExit::Cause::SingularMatrix);
}

}  // namespace

// Warnings are kept as notices in order; a failure is thrown exactly where
// it arose among them (before the warning when the EM itself failed, after
// it when a later step did).
TEST(NoteStatus, WarningsAndFailureInTheirOrder) {
    struct Case {
        int warnings;
        bool fails;
        std::size_t failAfter;
        std::size_t noted;
    };
    const Case cases[] = {
        {0, false, 0, 0},
        {1, false, 0, 1},
        {2, false, 0, 2},
        {0, true, 0, 0},
        {1, true, 0, 0},  // the EM failed: nothing noted before the exit
        {1, true, 1, 1},  // the covariance failed after a non-converged EM
        {2, true, 1, 1},
    };
    for (const Case& c : cases) {
        StatsStatus status;
        for (int k = 0; k < c.warnings; ++k) {
            if (c.fails && static_cast<std::size_t>(k) == c.failAfter) status.fail(singularExit());
            status.warn(StatsWarning::EmNotConverged);
        }
        if (c.fails && !status.failure) status.fail(singularExit());
        // Notices already kept stay in front of the new ones.
        std::vector<Notice> notices{{NoticeKind::NoPositiveEigenvalue}};
        bool threw = false;
        try {
            noteStatus(status, notices);
        } catch (const NumericalExit&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.fails);
        ASSERT_EQ(notices.size(), c.noted + 1) << c.warnings << " " << c.failAfter;
        EXPECT_EQ(notices[0].kind, NoticeKind::NoPositiveEigenvalue);
        for (std::size_t k = 1; k < notices.size(); ++k) EXPECT_EQ(notices[k].kind, NoticeKind::EmNotConverged);
    }
}

TEST(PerGeneTrouble, TellsFailuresApartByType) {
    EXPECT_EQ(perGeneTrouble(singularExit()), GeneTrouble::SingularMatrix);
    // The same words without the singular-matrix cause end the run.
    const NumericalExit other(NumericalExit::Kind::NrError, NumericalExit::Stream::Stderr, "x\n",
                              "Sigmatrix in ludcmp");
    EXPECT_FALSE(perGeneTrouble(other));
    const NumericalExit recessive(NumericalExit::Kind::RecessiveType, NumericalExit::Stream::Stdout,
                                  "Only type=0 or 1 is acceptable\n", "");
    EXPECT_EQ(perGeneTrouble(recessive), GeneTrouble::NonIntegerGenotype);
    const NumericalExit gamma(NumericalExit::Kind::Gamma, NumericalExit::Stream::Stdout, "a too large\n", "");
    EXPECT_FALSE(perGeneTrouble(gamma));
}

// A singular matrix is one gene's trouble unless the null design has a zero
// column (every gene would fail alike): then the exit is rethrown.
TEST(AcceptedGeneTrouble, RethrowsWhenEveryGeneWouldFail) {
    DMatrix z = dmatrix(0, 2, 0, 1);
    for (int i = 0; i < 3; ++i) {
        z[i][0] = 1.0;
        z[i][1] = i;
    }
    // Nothing printed: the gene's result notes it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(acceptedGeneTrouble(singularExit(), z, 3), GeneTrouble::SingularMatrix);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int i = 0; i < 3; ++i) z[i][1] = 0.0;
    EXPECT_THROW(acceptedGeneTrouble(singularExit(), z, 3), NumericalExit);
}
