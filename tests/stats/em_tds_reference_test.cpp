#include <gtest/gtest.h>

#include <cmath>

#include "support/em_tds_reference.h"
#include "stats/tds_problem.h"

// The reference EM, written pair by pair, must itself be right: its fit is a
// stationary point of the semiparametric likelihood (gradient from the
// definition of the likelihood, tds_problem.h) and the support sums to 1.
TEST(EmTdsReference, FitIsStationaryPointOfLikelihood) {
    TdsProblem P = makeTdsProblem(15, 80, 2, 11);
    const TdsFit fit = fitTdsEmReference(tdsSampleOf(P), 1e-13);
    ASSERT_TRUE(fit.em.converged);
    std::vector<double> theta(fit.eta.data(), fit.eta.data() + fit.m);
    theta.push_back(fit.sigma11);
    for (int i = 0; i < P.n1 - 1; i++) theta.push_back(fit.qm[i]);
    for (double g : tdsFreeGradient(P, P.z, P.p, theta)) EXPECT_NEAR(g, 0.0, 1e-7);
    double total = 0;
    for (int i = 0; i < P.n1; i++) total += fit.qm[i];
    EXPECT_NEAR(total, 1.0, 1e-12);
}
