// The one-column form (`scoreOneAt`): the efficient score test of a burden
// coefficient beta = 0, U = dl/dbeta at the null fit and V = J00 - F12
// F22^-1 F12' from the constrained observed information (Louis' formula with
// the eta-sigma^2 cross terms, which do not vanish at beta = 0). Positions of
// the full parameter vector: beta 0, covariate coefficients 1..p, sigma^2 at
// s = p + 1, support probabilities q_i at s + 1 + i.
#include "stats/primary_likelihood_engine.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "numeric/linalg.h"
#include "stats/score_engine.h"

namespace {

// The one-column form of F22 at the null's fit; a numerical stop is kept.
void buildOneColumn(PrimaryNull& null) {
    PrimaryNull::OneColumn& one = null.one;
    const TdsSample& sample = null.sample;
    const TdsFit& fit = null.fit;
    const int n10 = sample.n10, n1 = sample.n1, p = sample.p;
    one.built = true;
    ResidualMoments R = tdsResidualMoments(sample, fit);
    one.R1 = std::move(R.R1);
    one.R2 = std::move(R.R2);
    one.R3 = std::move(R.R3);

    one.vz = dmatrix(0, n10 - 1, 0, p);
    for (int j = 0; j < n10; j++) expectedHeadScore(sample, fit, j, one.vz[j].begin());

    // F22 is the constrained information of the covariates-only design: no
    // entry of it involves the burden score.
    const int n0 = n10 - n1;
    const int nA = p + 1, nB = n1 - 1;
    if (!useStructuredSupport(n0, n1)) {
        one.phiByQ = dmatrix(0, n0 - 1, 0, n1 - 1);
        for (int t = 0; t < n0; t++)
            for (int i = 0; i < n1; i++) one.phiByQ[t][i] = fit.phi0[t][i] / fit.qm[i];
    }
    try {
        if (useStructuredSupport(n0, n1)) {
            one.structured = true;
            one.schur = tdsSupportSchur(sample, fit, true);
            one.W = dmatrix(0, nB - 1, 0, nA - 1);
            one.invS = dmatrix(0, nA, 0, nA);
            DVector col = dvector(0, nB - 1), w = dvector(0, nB - 1);
            for (int e = 0; e < nA; e++) {
                for (int a = 0; a < nB; a++) col[a] = one.schur.JAB[e][a];
                one.schur.supportBlock.solve({col.data(), col.size()}, {w.data(), w.size()});
                for (int a = 0; a < nB; a++) one.W[a][e] = w[a];
            }
            for (int d = 0; d < nA; d++)
                for (int e = 0; e < nA; e++) {
                    double sum = 0.0;
                    for (int a = 0; a < nB; a++) sum += one.schur.JAB[d][a] * one.W[a][e];
                    one.invS[d + 1][e + 1] = one.schur.JAA[d][e] - sum;
                }
            invv(one.invS, nA);
        } else {
            const int Kz = p + 1 + n1;
            one.invF22 = constrainSupport(louisInformation(sample, fit, true), Kz, p + 1);
            invv(one.invF22, Kz - 1);
        }
    } catch (const NumericalExit& e) {
        one.failure = e;
    }
}

// The null's EM outcome, and the failure of the EM, in a status.
void emStatus(const PrimaryNull& null, StatsStatus& status) {
    if (null.emFailure) {
        status.fail(*null.emFailure);
        return;
    }
    if (!null.em->converged) status.warn(StatsWarning::EmNotConverged);
}

}  // namespace

PrimaryLikelihoodEngine::PrimaryLikelihoodEngine(TdsSample frame, int threads, PrimaryScoreForms forms,
                                                 double tolerance)
    : frame_(std::move(frame)), forms_(forms), tolerance_(tolerance), nulls_(threads) {}

TdsSample PrimaryLikelihoodEngine::sampleOf(const SampleKey& key) const {
    if (key.leftOut.empty()) return frame_;
    const int out = static_cast<int>(key.leftOut.size());
    TdsSample s;
    s.n1 = frame_.n1 - out;
    s.n = frame_.n - out;
    s.n10 = frame_.n10 - out;
    s.p = frame_.p;
    s.c10 = ivector(0, s.n10 - 1);
    s.y10 = dvector(0, s.n10 - 1);
    s.z = dmatrix(0, s.n1 - 1, 0, s.p - 1);
    int a = 0;
    std::size_t next = 0;
    for (int i = 0; i < frame_.n1; ++i) {
        if (next < key.leftOut.size() && key.leftOut[next] == i) {
            ++next;
            continue;
        }
        s.c10[a] = frame_.c10[i];
        s.y10[a] = frame_.y10[i];
        for (int d = 0; d < s.p; ++d) s.z[a][d] = frame_.z[i][d];
        ++a;
    }
    if (next != key.leftOut.size() || a != s.n1)
        throw std::logic_error("PrimaryLikelihoodEngine: a sample key names positions outside the frame");
    for (int t = frame_.n1; t < frame_.n10; ++t) {
        s.c10[a] = frame_.c10[t];
        s.y10[a] = frame_.y10[t];
        ++a;
    }
    return s;
}

std::shared_ptr<const PrimaryNull> PrimaryLikelihoodEngine::null(const SampleKey& key) const {
    return nulls_.get(key, [this, &key](int threads) { return buildNull(sampleOf(key), forms_, tolerance_, threads); });
}

PrimaryNull PrimaryLikelihoodEngine::buildNull(TdsSample sample, PrimaryScoreForms forms, double tolerance,
                                               int threads) {
    PrimaryNull null;
    null.sample = std::move(sample);
    try {
        null.fit = fitTdsEm(null.sample, tolerance, threads);
    } catch (const NumericalExit& e) {
        null.emFailure = e;
        return null;
    }
    null.em = null.fit.em;
    if (forms.oneColumn) buildOneColumn(null);
    if (forms.columns) {
        // The one-column form's support solver is the one the information
        // would build (same expected counts, support and counts).
        const bool solverBuilt = null.one.built && null.one.structured && !null.one.failure;
        try {
            null.info = buildPrimNullInfo(null.sample, null.fit, 0, NuisanceMethod::Automatic,
                                          solverBuilt ? &null.one.schur.supportBlock : nullptr);
        } catch (const NumericalExit& e) {
            null.infoFailure = e;
        }
    }
    return null;
}

ScoreSet PrimaryLikelihoodEngine::score(const CodedColumns& columns, const SampleKey& key, int minCarriers) const {
    if (!forms_.columns) throw std::logic_error("PrimaryLikelihoodEngine::score: the engine has no K-column form");
    return scoreAt(*null(key), columns, minCarriers);
}

ScoreTestResult PrimaryLikelihoodEngine::scoreOne(const DVector& g, const SampleKey& key) const {
    if (!forms_.oneColumn)
        throw std::logic_error("PrimaryLikelihoodEngine::scoreOne: the engine has no one-column form");
    return scoreOneAt(*null(key), g);
}

PrimaryFullFit PrimaryLikelihoodEngine::fullFit(const DVector& g, const SampleKey& key) const {
    if (key.leftOut.empty()) return fitPrimaryWithBurden(frame_, g, tolerance_);
    return fitPrimaryWithBurden(sampleOf(key), g, tolerance_);
}

ScoreSet PrimaryLikelihoodEngine::scoreAt(const PrimaryNull& null, const CodedColumns& columns, int minCarriers) {
    const int K = columns.count;
    ScoreSet out = emptyScoreSet(K);
    try {
        if (null.emFailure) throw *null.emFailure;
        out.em = null.em;
        if (!null.em->converged) out.status.warn(StatsWarning::EmNotConverged);
        std::vector<char> retained = checkColumns(columns, null.sample.n1, null.sample.z, minCarriers, out);
        int usable = countRetained(retained);
        if (usable > 0) {
            if (null.infoFailure) throw *null.infoFailure;
            if (!null.info) throw std::logic_error("PrimaryLikelihoodEngine: a null without its K-column form");
            // A dropped column ends with zeros whatever its score, and no other
            // entry depends on it, so only the retained columns are scored.
            primEfficientScores(*null.info, K, columns.scores, retained, out.U, out.V);
            for (int k = 0; k < K; ++k) {
                if (retained[static_cast<std::size_t>(k)] && out.V[k][k] <= 0.0) {
                    retained[static_cast<std::size_t>(k)] = 0;
                    --usable;
                }
            }
            for (int k = 0; k < K; ++k)
                if (!retained[static_cast<std::size_t>(k)]) dropColumn(out, k);
        }
        out.usableColumns = usable;
    } catch (const NumericalExit& e) {
        out.status.fail(e);
    }
    return out;
}

ScoreTestResult PrimaryLikelihoodEngine::scoreOneAt(const PrimaryNull& null, const DVector& g) {
    ScoreTestResult result;
    emStatus(null, result.status);
    if (null.em) result.em = null.em;
    if (!result.status.ok()) return result;
    const PrimaryNull::OneColumn& one = null.one;
    if (!one.built) throw std::logic_error("PrimaryLikelihoodEngine: a null without its one-column form");
    if (one.failure) {
        result.status.fail(*one.failure);
        return result;
    }
    const TdsFit& fit = null.fit;

    const TdsSample& sample = null.sample;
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
            r2x += one.R2[i] * g[i] * g[i];
        }
        row[0] = -(-n * hq / sig2) - r2x / sig4;
    }
    for (int e = 0; e < p; e++) {
        double hq = 0.0, r2x = 0.0;
        for (int i = 0; i < n1; i++) {
            hq += q[i] * g[i] * z[i][e];
            r2x += one.R2[i] * g[i] * z[i][e];
        }
        row[e + 1] = -(-n * hq / sig2) - r2x / sig4;
    }
    {
        double r1x = 0.0, r3x = 0.0;
        for (int i = 0; i < n1; i++) {
            r1x += one.R1[i] * g[i];
            r3x += one.R3[i] * g[i];
        }
        const double q11 = -r1x / sig4;
        const double q12 = -r1x / (2.0 * sig4) + r3x / (2.0 * sig6);
        row[s] = -q11 - q12;
    }
    for (int i = 0; i < n1; i++) row[s + 1 + i] = -(one.R1[i] * g[i] / (q[i] * sig2));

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
        for (int d = 0; d <= p; d++) q13[d + 1] += v0 * one.vz[j][d] / c10[j];
        q13[s + 1 + j] += v0 * (1.0 / q[j]) / c10[j];
    }
    double* __restrict q13q = q13.data() + s + 1;
    const ConstMatrixView phiByQ = one.structured ? one.schur.supportBlock.phiByQ() : view(one.phiByQ);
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
        for (int d = 0; d <= p; d++) q13[d + 1] += va * one.vz[j][d];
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
    if (one.structured) {
        // F12 F22^-1 F12' = xB' J_BB^-1 xB + r' S^-1 r with r = xA - W' xB.
        const int nA = p + 1, nB = n1 - 1;
        DVector xB = dvector(0, nB - 1), y = dvector(0, nB - 1), r = dvector(0, nA - 1);
        for (int a = 0; a < nB; a++) xB[a] = F12[nA + 1 + a];
        one.schur.supportBlock.solve({xB.data(), xB.size()}, {y.data(), y.size()});
        for (int a = 0; a < nB; a++) quad += xB[a] * y[a];
        for (int d = 0; d < nA; d++) {
            double sum = 0.0;
            for (int a = 0; a < nB; a++) sum += one.W[a][d] * xB[a];
            r[d] = F12[d + 1] - sum;
        }
        for (int d = 0; d < nA; d++) {
            double sum = 0.0;
            for (int e = 0; e < nA; e++) sum += one.invS[d + 1][e + 1] * r[e];
            quad += r[d] * sum;
        }
    } else {
        for (int a = 1; a < L; a++) {
            double sum = 0.0;
            auto inv = one.invF22[a];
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
