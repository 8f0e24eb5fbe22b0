// The support-probability block J_BB = Delta + G' M G of the constrained
// information, solved by the Woodbury identity (support_solver.h).
#include "stats/support_solver.h"

#include <cassert>

#include "base/errors.h"

bool useStructuredSupport(int n0, int n1) { return n0 + 1 < n1 - 1; }

namespace {

// H = M^-1 + G Delta^-1 G' (order nG), G Delta^-1 G' by dot products in index
// order, four columns u at a time so that the four chains of additions
// overlap.
Matrix capacitance(const Matrix& G, const std::vector<double>& invDelta, std::span<const double> q,
                   std::span<const int> counts) {
    const std::size_t nG = G.rows(), nB = G.cols();
    Matrix H(nG, nG);
    std::vector<double> GDt(nB);  // row t of G Delta^-1
    for (std::size_t t = 0; t < nG; t++) {
        for (std::size_t a = 0; a < nB; a++) GDt[a] = G(t, a) * invDelta[a];
        const double* gt = GDt.data();
        std::size_t u = t;
        for (; u + 4 <= nG; u += 4) {
            const double* g0 = G.row(u).data();
            const double* g1 = G.row(u + 1).data();
            const double* g2 = G.row(u + 2).data();
            const double* g3 = G.row(u + 3).data();
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (std::size_t a = 0; a < nB; a++) {
                const double ga = gt[a];
                s0 += ga * g0[a];
                s1 += ga * g1[a];
                s2 += ga * g2[a];
                s3 += ga * g3[a];
            }
            H(t, u) = H(u, t) = s0;
            H(t, u + 1) = H(u + 1, t) = s1;
            H(t, u + 2) = H(u + 2, t) = s2;
            H(t, u + 3) = H(u + 3, t) = s3;
        }
        for (; u < nG; u++) {
            const double* gu = G.row(u).data();
            double sum = 0.0;
            for (std::size_t a = 0; a < nB; a++) sum += gt[a] * gu[a];
            H(t, u) = H(u, t) = sum;
        }
    }
    const std::size_t n0 = nG - 1;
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
    G_ = Matrix(static_cast<std::size_t>(nG_), nB);
    for (std::size_t t = 0; t < static_cast<std::size_t>(n0); t++) {
        const auto row = phi0.row(t);
        const double lastPhi = row[last] / q[last];
        const auto g = G_.row(t);
        for (std::size_t a = 0; a < nB; a++) g[a] = row[a] / q[a] - lastPhi;
    }
    for (std::size_t a = 0; a < nB; a++) G_(static_cast<std::size_t>(n0), a) = 1.0;
    invDelta_.resize(nB);
    for (std::size_t a = 0; a < nB; a++) invDelta_[a] = q[a] * q[a];
    H_ = LuFactorization(capacitance(G_, invDelta_, q, counts));
    if (H_.status() != FactorStatus::Ok) nrerror("Sigmatrix in ludcmp", NumericalExit::Cause::SingularMatrix);
}

void SupportBlockSolver::solve(std::span<const double> b, std::span<double> out) const {
    const auto nB = static_cast<std::size_t>(nB_), nG = static_cast<std::size_t>(nG_);
    assert(b.size() == nB && out.size() == nB);
    std::vector<double> col(nG);
    for (std::size_t t = 0; t < nG; t++) {
        const auto gt = G_.row(t);
        double sum = 0.0;
        for (std::size_t a = 0; a < nB; a++) sum += gt[a] * (invDelta_[a] * b[a]);
        col[t] = sum;
    }
    H_.solve(col);  // H^-1 G Delta^-1 b
    // G' col by rows of G (contiguous), each entry summed over t in order.
    std::vector<double> sum(nB, 0.0);
    for (std::size_t t = 0; t < nG; t++) {
        const auto gt = G_.row(t);
        const double ct = col[t];
        for (std::size_t a = 0; a < nB; a++) sum[a] += gt[a] * ct;
    }
    for (std::size_t a = 0; a < nB; a++) out[a] = invDelta_[a] * (b[a] - sum[a]);
}
