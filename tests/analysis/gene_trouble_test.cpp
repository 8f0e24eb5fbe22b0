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

// Runs reportStatus and returns the console text and whether it threw.
std::string report(const StatsStatus& status, bool& threw) {
    threw = false;
    testing::internal::CaptureStdout();
    try {
        reportStatus(status);
    } catch (const NumericalExit&) {
        threw = true;
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// Warnings are printed in order with the program's text; a failure is thrown
// exactly where it arose among them (before the warning when the EM itself
// failed, after it when a later step did).
TEST(ReportStatus, WarningsAndFailureInTheirOrder) {
    const std::string warning = "\nEM_quan Warning: EM iteration NOT converge!\n";
    struct Case {
        int warnings;
        bool fails;
        std::size_t failAfter;
        std::string printed;
    };
    const Case cases[] = {
        {0, false, 0, ""},
        {1, false, 0, warning},
        {2, false, 0, warning + warning},
        {0, true, 0, ""},
        {1, true, 0, ""},         // the EM failed: nothing printed before the exit
        {1, true, 1, warning},    // the covariance failed after a non-converged EM
        {2, true, 1, warning},
    };
    for (const Case& c : cases) {
        StatsStatus status;
        for (int k = 0; k < c.warnings; ++k) {
            if (c.fails && static_cast<std::size_t>(k) == c.failAfter) status.fail(singularExit());
            status.warn(StatsWarning::EmNotConverged);
        }
        if (c.fails && !status.failure) status.fail(singularExit());
        bool threw = false;
        EXPECT_EQ(report(status, threw), c.printed) << c.warnings << " " << c.failAfter;
        EXPECT_EQ(threw, c.fails);
        // Kept as notices instead: one per printed warning, then the same stop.
        std::vector<Notice> notices;
        bool noted = false;
        try {
            noteStatus(status, notices);
        } catch (const NumericalExit&) {
            noted = true;
        }
        EXPECT_EQ(noted, c.fails);
        EXPECT_EQ(notices.size() * warning.size(), c.printed.size()) << c.warnings << " " << c.failAfter;
        for (const Notice& n : notices) EXPECT_EQ(n.kind, NoticeKind::EmNotConverged);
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
TEST(AcceptGeneTrouble, RethrowsWhenEveryGeneWouldFail) {
    DMatrix z = dmatrix(0, 2, 0, 1);
    for (int i = 0; i < 3; ++i) {
        z[i][0] = 1.0;
        z[i][1] = i;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(acceptGeneTrouble(singularExit(), z, 3, "G1"), GeneTrouble::SingularMatrix);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("G1"), std::string::npos);
    // Without the warning: the gene's result notes it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(acceptedGeneTrouble(singularExit(), z, 3), GeneTrouble::SingularMatrix);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int i = 0; i < 3; ++i) z[i][1] = 0.0;
    EXPECT_THROW(acceptGeneTrouble(singularExit(), z, 3, "G1"), NumericalExit);
    EXPECT_THROW(acceptedGeneTrouble(singularExit(), z, 3), NumericalExit);
}
