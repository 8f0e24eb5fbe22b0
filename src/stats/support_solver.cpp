// The support-probability block J_BB = Delta + G' M G of the constrained
// information, solved by the Woodbury identity (support_solver.h).
#include "stats/support_solver.h"

#include <cassert>

#include "base/errors.h"

bool useStructuredSupport(int n0, int n1) { return n0 + 1 < n1 - 1; }

namespace {

// H = M^-1 + G Delta^-1 G' (order nG), G Delta^-1 G' by dot products in index
// order, four columns u at a time so that the four chains of additions
// overlap. G's entries are formed from phi / q (P, n0 x nB + 1) as they are
// needed: row t < n0 is P's row t less its last entry, row n0 is all ones.
Matrix capacitance(const Matrix& P, std::size_t nB, const std::vector<double>& invDelta, std::span<const double> q,
                   std::span<const int> counts) {
    const std::size_t n0 = P.rows(), nG = n0 + 1, last = nB;
    Matrix H(nG, nG);
    std::vector<double> GDt(nB);  // row t of G Delta^-1
    for (std::size_t t = 0; t < nG; t++) {
        if (t < n0) {
            const double* pt = P.row(t).data();
            for (std::size_t a = 0; a < nB; a++) GDt[a] = (pt[a] - pt[last]) * invDelta[a];
        } else {
            for (std::size_t a = 0; a < nB; a++) GDt[a] = 1.0 * invDelta[a];
        }
        const double* gt = GDt.data();
        std::size_t u = t;
        for (; u + 4 <= n0; u += 4) {
            const double* p0 = P.row(u).data();
            const double* p1 = P.row(u + 1).data();
            const double* p2 = P.row(u + 2).data();
            const double* p3 = P.row(u + 3).data();
            const double l0 = p0[last], l1 = p1[last], l2 = p2[last], l3 = p3[last];
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (std::size_t a = 0; a < nB; a++) {
                const double ga = gt[a];
                s0 += ga * (p0[a] - l0);
                s1 += ga * (p1[a] - l1);
                s2 += ga * (p2[a] - l2);
                s3 += ga * (p3[a] - l3);
            }
            H(t, u) = H(u, t) = s0;
            H(t, u + 1) = H(u + 1, t) = s1;
            H(t, u + 2) = H(u + 2, t) = s2;
            H(t, u + 3) = H(u + 3, t) = s3;
        }
        for (; u < n0; u++) {
            const double* pu = P.row(u).data();
            const double lu = pu[last];
            double sum = 0.0;
            for (std::size_t a = 0; a < nB; a++) sum += gt[a] * (pu[a] - lu);
            H(t, u) = H(u, t) = sum;
        }
        // The row of ones.
        double sum = 0.0;
        for (std::size_t a = 0; a < nB; a++) sum += gt[a] * 1.0;
        H(t, n0) = H(n0, t) = sum;
    }
    const double qLast = q[q.size() - 1];
    for (std::size_t t = 0; t < n0; t++) H(t, t) += counts[t];
    H(n0, n0) += qLast * qLast;
    return H;
}

}  // namespace

SupportBlockSolver::SupportBlockSolver(ConstMatrixView phi0, std::span<const double> q,
                                       std::span<const int> counts) {
    const int n1 = static_cast<int>(q.size());
    const int n0 = static_cast<int>(phi0.rows);
    assert(n1 >= 2 && counts.size() == phi0.rows && (n0 == 0 || phi0.cols == q.size()));
    nB_ = n1 - 1;
    nG_ = n0 + 1;
    const auto nB = static_cast<std::size_t>(nB_);
    const std::size_t last = nB;
    phiByQ_ = Matrix(static_cast<std::size_t>(n0), static_cast<std::size_t>(n1));
    for (std::size_t t = 0; t < static_cast<std::size_t>(n0); t++) {
        const auto row = phi0.row(t);
        const auto p = phiByQ_.row(t);
        for (std::size_t a = 0; a <= last; a++) p[a] = row[a] / q[a];
    }
    invDelta_.resize(nB);
    for (std::size_t a = 0; a < nB; a++) invDelta_[a] = q[a] * q[a];
    H_ = LuFactorization(capacitance(phiByQ_, nB, invDelta_, q, counts));
    if (H_.status() != FactorStatus::Ok) throw NumericalExit::singularMatrix();
}

void SupportBlockSolver::solve(std::span<const double> b, std::span<double> out) const {
    const auto nB = static_cast<std::size_t>(nB_), nG = static_cast<std::size_t>(nG_);
    const std::size_t n0 = nG - 1, last = nB;
    assert(b.size() == nB && out.size() == nB);
    // Delta^-1 b, then G Delta^-1 b by dot products in index order (G's
    // entries formed from phi / q as when G was built), four rows t at a time
    // so that the four chains of additions overlap; the row of ones last.
    std::vector<double> scaled(nB);
    for (std::size_t a = 0; a < nB; a++) scaled[a] = invDelta_[a] * b[a];
    const double* __restrict d = scaled.data();
    std::vector<double> col(nG);
    std::size_t t = 0;
    for (; t + 4 <= n0; t += 4) {
        const double* p0 = phiByQ_.row(t).data();
        const double* p1 = phiByQ_.row(t + 1).data();
        const double* p2 = phiByQ_.row(t + 2).data();
        const double* p3 = phiByQ_.row(t + 3).data();
        const double l0 = p0[last], l1 = p1[last], l2 = p2[last], l3 = p3[last];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t a = 0; a < nB; a++) {
            s0 += (p0[a] - l0) * d[a];
            s1 += (p1[a] - l1) * d[a];
            s2 += (p2[a] - l2) * d[a];
            s3 += (p3[a] - l3) * d[a];
        }
        col[t] = s0;
        col[t + 1] = s1;
        col[t + 2] = s2;
        col[t + 3] = s3;
    }
    for (; t < n0; t++) {
        const double* pt = phiByQ_.row(t).data();
        const double lt = pt[last];
        double sum = 0.0;
        for (std::size_t a = 0; a < nB; a++) sum += (pt[a] - lt) * d[a];
        col[t] = sum;
    }
    {
        double sum = 0.0;
        for (std::size_t a = 0; a < nB; a++) sum += d[a];
        col[n0] = sum;
    }
    H_.solve(col);  // H^-1 G Delta^-1 b
    // G' col: each entry summed over t in order, the rows of G taken in turn.
    std::vector<double> back(nB, 0.0);
    double* __restrict acc = back.data();
    for (std::size_t u = 0; u < n0; u++) {
        const double* __restrict pu = phiByQ_.row(u).data();
        const double lu = pu[last];
        const double cu = col[u];
        for (std::size_t a = 0; a < nB; a++) acc[a] += (pu[a] - lu) * cu;
    }
    const double ones = col[n0];
    for (std::size_t a = 0; a < nB; a++) acc[a] += ones;
    for (std::size_t a = 0; a < nB; a++) out[a] = invDelta_[a] * (b[a] - acc[a]);
}
