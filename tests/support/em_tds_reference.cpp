// Straightforward EM under trait-dependent sampling (see em_tds_reference.h).
#include "support/em_tds_reference.h"

#include <cmath>

#include "numeric/linalg.h"
#include "stats/least_squares.h"

namespace {

constexpr int EM_MAX_ITER = 2000;

}  // namespace

// Rows 0..n1-1 of y10, c10 and x are the sequenced subjects; rows n1..n10-1 are the non-sequenced
// values with their counts. Each iteration runs the E-step, then updates q, then eta, then
// sigma11. It stops when the summed absolute change falls below tol, or after EM_MAX_ITER rounds
// with converged left false.
TdsFit fitTdsEmReference(const TdsSample& sample, double tol) {
    const int n = sample.n, n10 = sample.n10, n1 = sample.n1, m = sample.p;
    const IVector& c10 = sample.c10;
    const DVector& y10 = sample.y10;
    const DMatrix& x = sample.z;
    const int n0 = n10 - n1;
    TdsFit fit;
    fit.m = m;
    fit.eta = dvector(0, m - 1);
    fit.qm = dvector(0, n1 - 1);
    fit.etaW = dvector(0, n1 - 1);
    fit.phi0 = dmatrix(0, n0 - 1, 0, n1 - 1);
    fit.em = EmOutcome{0, false};

    DVector eta_0 = dvector(0, m - 1);
    DVector qm_0 = dvector(0, n1 - 1);
    // Support probabilities start uniform. For example, n1 = 4 gives 0.25 each.
    for (int i = 0; i < n1; i++) fit.qm[i] = qm_0[i] = 1.0 / n1;
    // The starting variance is taken over all n10 values, weighted by their counts.
    fit.sigma11 = countWeightedVariance(std::span(c10.data(), n10), std::span(y10.data(), n10));
    double sigma11_0 = fit.sigma11;

    DVector fm_n0 = dvector(0, n0 - 1);
    DVector w = dvector(0, n1 - 1);
    DVector s = dvector(0, n1 - 1);
    DVector ss = dvector(0, n1 - 1);
    DVector B = dvector(0, m - 1);
    DMatrix inv_A = dmatrix(0, m, 0, m);
    DMatrix& phi0 = fit.phi0;
    DVector& eta = fit.eta;
    DVector& qm = fit.qm;
    DVector& mu = fit.etaW;

    for (int k = 0; k < EM_MAX_ITER; k++) {
        // E-step: phi[j][i] = c_j q_i f(y_j | x_i) / sum_i' q_i' f(y_j | x_i').
        const double h = 2.0 * fit.sigma11;
        for (int t = 0; t < n0; t++) {
            const int j = n1 + t;
            double total = 0.0;
            auto row = phi0[t];
            for (int i = 0; i < n1; i++) {
                const double diff = y10[j] - mu[i];
                const double term = qm[i] * std::exp(-(diff * diff) / h);
                total += term;
                // Dividing by total afterwards makes each row sum to c_j, so each non-sequenced
                // value spreads its count over the support points.
                row[i] = c10[j] * term;
            }
            fm_n0[t] = total;
            for (int i = 0; i < n1; i++) row[i] /= total;
        }

        // M-step: support probabilities and weighted normal equations.
        for (int i = 0; i < n1; i++) {
            // Each sequenced subject contributes weight 1 and its own value before the phi shares
            // are added.
            w[i] = 1.0;
            s[i] = y10[i];
        }
        for (int t = 0; t < n0; t++) {
            auto row = phi0[t];
            const double yj = y10[n1 + t];
            for (int i = 0; i < n1; i++) {
                w[i] += row[i];
                s[i] += row[i] * yj;
            }
        }
        for (int i = 0; i < n1; i++) qm[i] = w[i] / n;

        // inv_A is 1-based, as invv expects, so row and column 0 go unused. It is cleared every
        // step because the loop below only adds to it.
        for (int d = 1; d <= m; d++)
            for (int e = 1; e <= m; e++) inv_A[d][e] = 0.0;
        B.fill(0.0);
        for (int i = 0; i < n1; i++) {
            auto xi = x[i];
            for (int d = 0; d < m; d++) {
                B[d] += s[i] * xi[d];
                for (int e = 0; e < m; e++) inv_A[d + 1][e + 1] += w[i] * xi[d] * xi[e];
            }
        }
        // invv inverts in place, so eta = A^-1 B solves the weighted normal equations.
        invv(inv_A, m);
        for (int d = 0; d < m; d++) {
            double sum = 0.0;
            for (int e = 0; e < m; e++) sum += inv_A[d + 1][e + 1] * B[e];
            eta[d] = sum;
        }

        // M-step: residual variance with the new fitted values.
        for (int i = 0; i < n1; i++) {
            auto xi = x[i];
            double fitted = 0.0;
            for (int d = 0; d < m; d++) fitted += xi[d] * eta[d];
            mu[i] = fitted;
            const double r = y10[i] - fitted;
            ss[i] = r * r;
        }
        for (int t = 0; t < n0; t++) {
            auto row = phi0[t];
            const double yj = y10[n1 + t];
            for (int i = 0; i < n1; i++) {
                const double r = yj - mu[i];
                ss[i] += row[i] * (r * r);
            }
        }
        double total = 0.0;
        for (int i = 0; i < n1; i++) total += ss[i];
        fit.sigma11 = total / n;

        // Deltas are summed before the _0 copies are updated. Skipping the break leaves the
        // previous values in place for the next comparison.
        double delta = std::fabs(sigma11_0 - fit.sigma11);
        for (int d = 0; d < m; d++) delta += std::fabs(eta_0[d] - eta[d]);
        for (int i = 0; i < n1; i++) delta += std::fabs(qm_0[i] - qm[i]);
        fit.em.iterations = k + 1;
        if (delta < tol) {
            fit.em.converged = true;
            break;
        }
        for (int d = 0; d < m; d++) eta_0[d] = eta[d];
        for (int i = 0; i < n1; i++) qm_0[i] = qm[i];
        sigma11_0 = fit.sigma11;
    }
    return fit;
}
