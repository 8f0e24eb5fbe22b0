// Efficient score test of a burden coefficient beta = 0 in the semiparametric
// likelihood under trait-dependent sampling: U = dl/dbeta at the null fit,
// V = J00 - F12 F22^-1 F12' from the constrained observed information (Louis'
// formula with the eta-sigma^2 cross terms, which do not vanish at beta = 0).
//
// Positions of the full parameter vector: beta 0, covariate coefficients
// 1..p, sigma^2 at s = p + 1, support probabilities q_i at s + 1 + i.
#include "stats/primary_burden_score.h"

#include <cmath>
#include <utility>
#include <vector>

#include "numeric/linalg.h"

PrimaryNullModel buildPrimaryNullModel(const TdsSample& sample, double tol, int threads) {
    PrimaryNullModel model;
    model.sample = sample;
    const int n10 = sample.n10, n1 = sample.n1, p = sample.p;
    try {
        model.fit = fitTdsEm(sample, tol, threads);
    } catch (const NumericalExit& e) {
        model.status.fail(e);
        return model;
    }
    model.emFitted = true;
    const TdsFit& fit = model.fit;
    if (!fit.em.converged) model.status.warn(StatsWarning::EmNotConverged);
    ResidualMoments R = tdsResidualMoments(sample, fit);
    model.R1 = std::move(R.R1);
    model.R2 = std::move(R.R2);
    model.R3 = std::move(R.R3);

    model.vz = dmatrix(0, n10 - 1, 0, p);
    for (int j = 0; j < n10; j++) expectedHeadScore(sample, fit, j, model.vz[j].begin());

    // F22 is the constrained information of the covariates-only design: no
    // entry of it involves the burden score.
    const int n0 = n10 - n1;
    const int nA = p + 1, nB = n1 - 1;
    if (!useStructuredSupport(n0, n1)) {
        model.phiByQ = dmatrix(0, n0 - 1, 0, n1 - 1);
        for (int t = 0; t < n0; t++)
            for (int i = 0; i < n1; i++) model.phiByQ[t][i] = fit.phi0[t][i] / fit.qm[i];
    }
    try {
        if (useStructuredSupport(n0, n1)) {
            model.structured = true;
            model.schur = tdsSupportSchur(sample, fit, true);
            model.W = dmatrix(0, nB - 1, 0, nA - 1);
            model.invS = dmatrix(0, nA, 0, nA);
            DVector col = dvector(0, nB - 1), w = dvector(0, nB - 1);
            for (int e = 0; e < nA; e++) {
                for (int a = 0; a < nB; a++) col[a] = model.schur.JAB[e][a];
                model.schur.supportBlock.solve({col.data(), col.size()}, {w.data(), w.size()});
                for (int a = 0; a < nB; a++) model.W[a][e] = w[a];
            }
            for (int d = 0; d < nA; d++)
                for (int e = 0; e < nA; e++) {
                    double sum = 0.0;
                    for (int a = 0; a < nB; a++) sum += model.schur.JAB[d][a] * model.W[a][e];
                    model.invS[d + 1][e + 1] = model.schur.JAA[d][e] - sum;
                }
            invv(model.invS, nA);
        } else {
            const int Kz = p + 1 + n1;
            model.invF22 = constrainSupport(louisInformation(sample, fit, true), Kz, p + 1);
            invv(model.invF22, Kz - 1);
        }
    } catch (const NumericalExit& e) {
        model.status.fail(e);
    }
    return model;
}

bool primaryNullModelMatches(const PrimaryNullModel& model, const TdsSample& sample) {
    return sameTdsSample(model.sample, sample);
}

ScoreTestResult primaryScoreTestFromNull(const PrimaryNullModel& model, const DVector& g) {
    ScoreTestResult result;
    result.status = model.status;
    const TdsFit& fit = model.fit;
    if (model.emFitted) result.em = fit.em;
    if (!model.status.ok()) return result;

    const TdsSample& sample = model.sample;
    const int n = sample.n, n10 = sample.n10, n1 = sample.n1, p = sample.p;
    const IVector& c10 = sample.c10;
    const DVector& y10 = sample.y10;
    const DMatrix& z = sample.z;
    const DVector& q = fit.qm;
    const DVector& mu = fit.etaW;
    const double sig2 = fit.sigma11;
    const double sig4 = sig2 * sig2;
    const double sig6 = sig4 * sig2;
    const int s = p + 1;
    const int K = s + 1 + n1;

    // Row 0 (beta) of Q1 = -Q11 - Q12 + Q13, as louisInformation would give
    // it for the design (g, z).
    DVector row = dvector(0, K - 1);
    DVector q13 = dvector(0, K - 1);
    {
        double hq = 0.0, r2x = 0.0;
        for (int i = 0; i < n1; i++) {
            hq += q[i] * g[i] * g[i];
            r2x += model.R2[i] * g[i] * g[i];
        }
        row[0] = -(-n * hq / sig2) - r2x / sig4;
    }
    for (int e = 0; e < p; e++) {
        double hq = 0.0, r2x = 0.0;
        for (int i = 0; i < n1; i++) {
            hq += q[i] * g[i] * z[i][e];
            r2x += model.R2[i] * g[i] * z[i][e];
        }
        row[e + 1] = -(-n * hq / sig2) - r2x / sig4;
    }
    {
        double r1x = 0.0, r3x = 0.0;
        for (int i = 0; i < n1; i++) {
            r1x += model.R1[i] * g[i];
            r3x += model.R3[i] * g[i];
        }
        const double q11 = -r1x / sig4;
        const double q12 = -r1x / (2.0 * sig4) + r3x / (2.0 * sig6);
        row[s] = -q11 - q12;
    }
    for (int i = 0; i < n1; i++) row[s + 1 + i] = -(model.R1[i] * g[i] / (q[i] * sig2));

    // The subjects whose score is not 0: a term g_i (...) of a sum is 0
    // (of either sign) at the others, and adding 0 leaves a sum that starts
    // at +0 as it is, so the sums over them alone are the same, bit for bit.
    std::vector<int> scored;
    for (int i = 0; i < n1; i++)
        if (g[i] != 0.0) scored.push_back(i);

    double U = 0.0;
    for (int j = 0; j < n1; j++) {
        const double r = y10[j] - mu[j];
        U += r * g[j];
        const double v0 = r * g[j] / sig2;
        q13[0] += v0 * v0 / c10[j];
        for (int d = 0; d <= p; d++) q13[d + 1] += v0 * model.vz[j][d] / c10[j];
        q13[s + 1 + j] += v0 * (1.0 / q[j]) / c10[j];
    }
    double* __restrict q13q = q13.data() + s + 1;
    const ConstMatrixView phiByQ = model.structured ? model.schur.supportBlock.phiByQ() : view(model.phiByQ);
    for (int j = n1; j < n10; j++) {
        auto phi = fit.phi0[j - n1];
        double sum = 0.0;
        for (int i : scored) {
            const double term = phi[i] * (y10[j] - mu[i]) * g[i];
            sum += term;
            U += term;
        }
        const double v0 = sum / sig2;
        const double va = v0 / c10[j];
        q13[0] += va * v0;
        for (int d = 0; d <= p; d++) q13[d + 1] += va * model.vz[j][d];
        const double* __restrict byQ = phiByQ.row(static_cast<std::size_t>(j - n1)).data();
        for (int i = 0; i < n1; i++) q13q[i] += va * byQ[i];
    }
    for (int b = 0; b < K; b++) row[b] += q13[b];

    // Constrained row: J[0][b] = Q1[0][b] - Q1[0][K-1] at the free support
    // positions; F12 = J[0][1..L-1].
    const int L = K - 1;
    DVector F12 = dvector(1, L - 1);
    for (int b = 1; b < L; b++) F12[b] = b >= s + 1 ? row[b] - row[K - 1] : row[b];
    double quad = 0.0;
    if (model.structured) {
        // F12 F22^-1 F12' = xB' J_BB^-1 xB + r' S^-1 r with r = xA - W' xB.
        const int nA = p + 1, nB = n1 - 1;
        DVector xB = dvector(0, nB - 1), y = dvector(0, nB - 1), r = dvector(0, nA - 1);
        for (int a = 0; a < nB; a++) xB[a] = F12[nA + 1 + a];
        model.schur.supportBlock.solve({xB.data(), xB.size()}, {y.data(), y.size()});
        for (int a = 0; a < nB; a++) quad += xB[a] * y[a];
        for (int d = 0; d < nA; d++) {
            double sum = 0.0;
            for (int a = 0; a < nB; a++) sum += model.W[a][d] * xB[a];
            r[d] = F12[d + 1] - sum;
        }
        for (int d = 0; d < nA; d++) {
            double sum = 0.0;
            for (int e = 0; e < nA; e++) sum += model.invS[d + 1][e + 1] * r[e];
            quad += r[d] * sum;
        }
    } else {
        for (int a = 1; a < L; a++) {
            double sum = 0.0;
            auto inv = model.invF22[a];
            for (int b = 1; b < L; b++) sum += inv[b] * F12[b];
            quad += F12[a] * sum;
        }
    }
    const double V = row[0] - quad;
    result.U = U / sig2;
    result.V = V;
    result.T = result.U / std::sqrt(V);
    return result;
}

ScoreTestResult primaryScoreTest(const TdsSample& sample, const DVector& g) {
    return primaryScoreTestFromNull(buildPrimaryNullModel(sample), g);
}
