// Efficient scores and information at the null fit of the primary trait.
//
// Entries of the observed information Q1 = -Q11 - Q12 + Q13 (Louis), with
// e_i = y_i - mu_i, R1..R4 the per-point sums of the residual powers
// weighted by phi, v_j the expected score of trait value j and c_j its count:
//   coefficient pair (X, X'): sum_i wq_i X_i X'_i + sum_j v_j v'_j / c_j,
//       wq_i = n q_i / s2 - R2_i / s2^2;
//   coefficient X and sigma^2: sum_i ws_i X_i + sum_j v_j vs_j / c_j,
//       ws_i = 3 R1_i / (2 s2^2) - R3_i / (2 s2^3);
//   coefficient X and q_a: -R1_a X_a / (q_a s2) + (v_a + sum_t v_t phi_ta / c_t) / q_a;
//   sigma^2 pair: n / (4 s2^2) + sum R2 / (2 s2^3) - sum R4 / (4 s2^4) + sum_j vs_j^2 / c_j;
//   sigma^2 and q_a: n / (2 s2) - R2_a / (2 q_a s2^2) + (vs_a + sum_t vs_t phi_ta / c_t) / q_a;
//   q_a and q_b: [a = b] / q_a^2 + sum_t phi_ta phi_tb / (c_t q_a q_b);
// (t over the non-sequenced values, s2 the residual variance). The constraint
// sum q = 1 replaces each free q_a by q_a - q_last.
#include "stats/prim_information.h"

#include "numeric/linalg.h"

#include <cmath>

namespace {

using Column = PrimNullInfo::Column;

void makeColumn(const PrimNullInfo& info, const std::vector<double>& X, Column& col) {
    const int n1 = info.n1;
    const int n0 = info.n10 - n1;
    const double s2 = info.fit.sigma11;
    const DMatrix& phi0 = info.fit.phi0;
    col.X = X;
    col.v.assign(static_cast<std::size_t>(info.n10), 0.0);
    col.hv.assign(static_cast<std::size_t>(n1), 0.0);
    for (int j = 0; j < n1; ++j) col.v[static_cast<std::size_t>(j)] = info.e[static_cast<std::size_t>(j)] * X[static_cast<std::size_t>(j)] / s2;
    for (int t = 0; t < n0; ++t) {
        const double yt = info.y10[static_cast<std::size_t>(n1 + t)];
        double sum = 0.0;
        for (int i = 0; i < n1; ++i) sum += phi0[t][i] * (yt - info.fit.etaW[i]) * X[static_cast<std::size_t>(i)];
        const double vt = sum / s2;
        col.v[static_cast<std::size_t>(n1 + t)] = vt;
        const double w = vt / info.c[static_cast<std::size_t>(n1 + t)];
        for (int a = 0; a < n1; ++a) col.hv[static_cast<std::size_t>(a)] += w * phi0[t][a];
    }
}

double coefPair(const PrimNullInfo& info, const Column& A, const Column& B) {
    double sum = 0.0;
    for (int i = 0; i < info.n1; ++i)
        sum += info.wq[static_cast<std::size_t>(i)] * A.X[static_cast<std::size_t>(i)] * B.X[static_cast<std::size_t>(i)];
    for (int j = 0; j < info.n10; ++j)
        sum += A.v[static_cast<std::size_t>(j)] * B.v[static_cast<std::size_t>(j)] / info.c[static_cast<std::size_t>(j)];
    return sum;
}

double coefSigma(const PrimNullInfo& info, const Column& A) {
    double sum = 0.0;
    for (int i = 0; i < info.n1; ++i) sum += info.ws[static_cast<std::size_t>(i)] * A.X[static_cast<std::size_t>(i)];
    for (int j = 0; j < info.n10; ++j)
        sum += A.v[static_cast<std::size_t>(j)] * info.vs[static_cast<std::size_t>(j)] / info.c[static_cast<std::size_t>(j)];
    return sum;
}

double coefQ(const PrimNullInfo& info, const Column& A, int a) {
    const double qa = info.fit.qm[a];
    const auto k = static_cast<std::size_t>(a);
    return -info.R1[k] * A.X[k] / (qa * info.fit.sigma11) + (A.v[k] + A.hv[k]) / qa;
}

// Row of the constrained information between column A and the nuisance
// parameters, in the order covariates, sigma^2, free support probabilities;
// stored at g[1 .. p + n1].
void nuisanceRow(const PrimNullInfo& info, const Column& A, DVector& g) {
    const int p = info.p;
    const int n1 = info.n1;
    for (int d = 0; d < p; ++d) g[1 + d] = coefPair(info, A, info.zcols[static_cast<std::size_t>(d)]);
    g[1 + p] = coefSigma(info, A);
    const double last = coefQ(info, A, n1 - 1);
    for (int a = 0; a + 1 < n1; ++a) g[2 + p + a] = coefQ(info, A, a) - last;
}

}  // namespace

PrimNullInfo buildPrimNullInfo(const TdsSample& sample, const TdsFit& fit, int col0,
                               NuisanceMethod method, const SupportBlockSolver* support) {
    const int n = sample.n, n10 = sample.n10, n1 = sample.n1, p = sample.p;
    const IVector& c10 = sample.c10;
    const DVector& y10 = sample.y10;
    const DMatrix& z = sample.z;
    PrimNullInfo info;
    info.n = n;
    info.n10 = n10;
    info.n1 = n1;
    info.p = p;
    info.fit = fit;
    const int n0 = n10 - n1;
    const double s2 = fit.sigma11;
    const double s4 = s2 * s2;
    const DMatrix& phi0 = fit.phi0;
    const auto N1 = static_cast<std::size_t>(n1);

    info.y10.resize(static_cast<std::size_t>(n10));
    info.c.resize(static_cast<std::size_t>(n10));
    for (int j = 0; j < n10; ++j) {
        info.y10[static_cast<std::size_t>(j)] = y10[j];
        info.c[static_cast<std::size_t>(j)] = j < n1 ? 1.0 : static_cast<double>(c10[j]);
    }

    info.e.assign(N1, 0.0);
    info.wq.assign(N1, 0.0);
    info.ws.assign(N1, 0.0);
    info.R1.assign(N1, 0.0);
    std::vector<double> R2(N1), R3(N1), R4(N1);
    for (int i = 0; i < n1; ++i) {
        const double mu = fit.etaW[i];
        const double r = y10[i] - mu;
        double r1 = r, r2 = r * r, r3 = r2 * r, r4 = r2 * r2;
        for (int t = 0; t < n0; ++t) {
            const double ph = phi0[t][i];
            const double rt = y10[n1 + t] - mu;
            const double rt2 = rt * rt;
            r1 += ph * rt;
            r2 += ph * rt2;
            r3 += ph * rt2 * rt;
            r4 += ph * rt2 * rt2;
        }
        const auto k = static_cast<std::size_t>(i);
        info.e[k] = r;
        info.R1[k] = r1;
        R2[k] = r2;
        R3[k] = r3;
        R4[k] = r4;
        info.wq[k] = n * fit.qm[i] / s2 - r2 / s4;
        info.ws[k] = r1 / s4 + r1 / (2 * s4) - r3 / (2 * s4 * s2);
    }

    // sigma^2 entries of the expected scores, and their phi-weighted sums per point.
    info.vs.assign(static_cast<std::size_t>(n10), 0.0);
    std::vector<double> hs(N1, 0.0);
    for (int j = 0; j < n1; ++j) {
        const double r = info.e[static_cast<std::size_t>(j)];
        info.vs[static_cast<std::size_t>(j)] = -1.0 / (2 * s2) + r * r / (2 * s4);
    }
    for (int t = 0; t < n0; ++t) {
        const double yt = y10[n1 + t];
        double sum = 0.0;
        for (int i = 0; i < n1; ++i) {
            const double rt = yt - fit.etaW[i];
            sum += phi0[t][i] * rt * rt;
        }
        const double ct = info.c[static_cast<std::size_t>(n1 + t)];
        const double vt = -ct / (2 * s2) + sum / (2 * s4);
        info.vs[static_cast<std::size_t>(n1 + t)] = vt;
        for (int a = 0; a < n1; ++a) hs[static_cast<std::size_t>(a)] += vt / ct * phi0[t][a];
    }

    info.zcols.assign(static_cast<std::size_t>(p), Column{});
    std::vector<double> X(N1);
    for (int d = 0; d < p; ++d) {
        for (int i = 0; i < n1; ++i) X[static_cast<std::size_t>(i)] = z[i][col0 + d];
        makeColumn(info, X, info.zcols[static_cast<std::size_t>(d)]);
    }

    // Head rows of F22 (covariates, then sigma^2) over all nuisance
    // positions: 1..p covariates, p+1 sigma^2, p+2+a free q_a.
    const int N = p + n1;
    const int h = p + 1;
    const int nq = n1 - 1;
    DMatrix head = dmatrix(1, h, 0, N);
    {
        DVector g = dvector(0, N);
        for (int d = 0; d < p; ++d) {
            nuisanceRow(info, info.zcols[static_cast<std::size_t>(d)], g);
            for (int u = 1; u <= N; ++u) head[1 + d][u] = g[u];
        }
    }
    double sumR2 = 0.0, sumR4 = 0.0, vs2 = 0.0;
    for (int i = 0; i < n1; ++i) {
        sumR2 += R2[static_cast<std::size_t>(i)];
        sumR4 += R4[static_cast<std::size_t>(i)];
    }
    for (int j = 0; j < n10; ++j)
        vs2 += info.vs[static_cast<std::size_t>(j)] * info.vs[static_cast<std::size_t>(j)] / info.c[static_cast<std::size_t>(j)];
    const int sp = p + 1;
    for (int d = 0; d < p; ++d) head[sp][1 + d] = head[1 + d][sp];
    head[sp][sp] = n / (2 * s4) - (n / (4 * s4) - sumR2 / (2 * s4 * s2) + sumR4 / (4 * s4 * s4)) + vs2;
    auto sigmaQ = [&](int a) {
        const double qa = fit.qm[a];
        const auto k = static_cast<std::size_t>(a);
        return n / (2 * s2) - R2[k] / (2 * qa * s4) + (info.vs[k] + hs[k]) / qa;
    };
    const double sigmaLast = sigmaQ(n1 - 1);
    for (int a = 0; a < nq; ++a) head[sp][sp + 1 + a] = sigmaQ(a) - sigmaLast;

    bool structured = useStructuredSupport(n0, n1);
    if (method == NuisanceMethod::Dense) structured = false;
    if (method == NuisanceMethod::Structured) structured = nq > 0;
    info.structured = structured;

    // Support block: Q(a,b) = [a = b]/q_a^2 + G_ab/(q_a q_b) with
    // G = phi0' diag(1/c) phi0, constrained with the last point l:
    // Q(a,b) - Q(l,b) - Q(a,l) + Q(l,l), formed here or solved in its
    // structured form (SupportBlockSolver).
    if (!structured) {
        info.F22 = dmatrix(0, N, 0, N);
        DMatrix& F = info.F22;
        for (int d = 1; d <= h; ++d)
            for (int u = 1; u <= N; ++u) F[d][u] = F[u][d] = head[d][u];
        if (n1 > 1) {
            DMatrix G = dmatrix(0, n1 - 1, 0, n1 - 1);
            for (int t = 0; t < n0; ++t) {
                const double w = 1.0 / info.c[static_cast<std::size_t>(n1 + t)];
                for (int a = 0; a < n1; ++a) {
                    const double fa = phi0[t][a] * w;
                    if (fa == 0.0) continue;
                    for (int b = a; b < n1; ++b) G[a][b] += fa * phi0[t][b];
                }
            }
            const int l = n1 - 1;
            auto Q = [&](int a, int b) {
                const double ab = a <= b ? G[a][b] : G[b][a];
                return (a == b ? 1.0 / (fit.qm[a] * fit.qm[a]) : 0.0) + ab / (fit.qm[a] * fit.qm[b]);
            };
            const double Qll = Q(l, l);
            std::vector<double> Ql(N1);
            for (int b = 0; b < n1; ++b) Ql[static_cast<std::size_t>(b)] = Q(l, b);
            for (int a = 0; a < l; ++a)
                for (int b = a; b < l; ++b)
                    F[sp + 1 + a][sp + 1 + b] = F[sp + 1 + b][sp + 1 + a] =
                        Q(a, b) - Ql[static_cast<std::size_t>(b)] - Ql[static_cast<std::size_t>(a)] + Qll;
        }
        info.indx = ivector(0, N);
        ludcmp(info.F22, N, info.indx);
        return info;
    }

    info.support = support ? *support
                           : SupportBlockSolver(view(phi0), std::span<const double>(fit.qm.data(), fit.qm.size()),
                                                std::span<const int>(c10.data() + n1, static_cast<std::size_t>(n0)));

    // Schur complement of the support block: A - B M^-1 B'.
    info.headSupport = dmatrix(0, h - 1, 0, nq - 1);
    for (int d = 0; d < h; ++d)
        for (int a = 0; a < nq; ++a) info.headSupport[d][a] = head[d + 1][sp + 1 + a];
    info.supportSolvedHead = dmatrix(0, nq - 1, 0, h - 1);
    std::vector<double> v(static_cast<std::size_t>(nq));
    for (int d = 0; d < h; ++d) {
        for (int a = 0; a < nq; ++a) v[static_cast<std::size_t>(a)] = info.headSupport[d][a];
        info.support.solve(v, v);
        for (int a = 0; a < nq; ++a) info.supportSolvedHead[a][d] = v[static_cast<std::size_t>(a)];
    }
    info.schur = dmatrix(0, h, 0, h);
    for (int d = 0; d < h; ++d)
        for (int e = 0; e < h; ++e) {
            double sum = 0.0;
            for (int a = 0; a < nq; ++a) sum += info.headSupport[d][a] * info.supportSolvedHead[a][e];
            info.schur[d + 1][e + 1] = head[d + 1][e + 1] - sum;
        }
    info.schurIndx = ivector(0, h);
    ludcmp(info.schur, h, info.schurIndx);
    return info;
}

void solveNuisance(const PrimNullInfo& info, DVector& g) {
    const int p = info.p;
    const int N = p + info.n1;
    if (!info.structured) {
        lubksb(info.F22, N, info.indx, g);
        return;
    }
    const int h = p + 1;
    const int nq = info.n1 - 1;
    // y2 = M^-1 g2; x1 = S^-1 (g1 - B y2); x2 = y2 - M^-1 B' x1.
    std::vector<double> y2(static_cast<std::size_t>(nq));
    for (int a = 0; a < nq; ++a) y2[static_cast<std::size_t>(a)] = g[h + 1 + a];
    info.support.solve(y2, y2);
    DVector x1 = dvector(1, h);
    for (int d = 0; d < h; ++d) {
        double sum = 0.0;
        for (int a = 0; a < nq; ++a) sum += info.headSupport[d][a] * y2[static_cast<std::size_t>(a)];
        x1[d + 1] = g[d + 1] - sum;
    }
    lubksb(info.schur, h, info.schurIndx, x1);
    for (int d = 0; d < h; ++d) g[d + 1] = x1[d + 1];
    for (int a = 0; a < nq; ++a) {
        double sum = 0.0;
        for (int d = 0; d < h; ++d) sum += info.supportSolvedHead[a][d] * x1[d + 1];
        g[h + 1 + a] = y2[static_cast<std::size_t>(a)] - sum;
    }
}

void primEfficientScores(const PrimNullInfo& info, int ncol, const ColumnMatrix& X,
                         const std::vector<char>& active, DVector& U, DMatrix& cov) {
    const int n1 = info.n1;
    const int N = info.p + n1;
    std::vector<Column> cols(static_cast<std::size_t>(ncol));
    std::vector<DVector> g(static_cast<std::size_t>(ncol)), sol(static_cast<std::size_t>(ncol));
    std::vector<double> x(static_cast<std::size_t>(n1));
    for (int k = 0; k < ncol; ++k) {
        if (!active[static_cast<std::size_t>(k)]) continue;
        const auto kk = static_cast<std::size_t>(k);
        const std::span<const double> column = X.column(kk);
        for (int i = 0; i < n1; ++i) x[static_cast<std::size_t>(i)] = column[static_cast<std::size_t>(i)];
        makeColumn(info, x, cols[kk]);
        double u = 0.0;
        for (int j = 0; j < info.n10; ++j) u += cols[kk].v[static_cast<std::size_t>(j)];
        U[k] = u;
        g[kk] = dvector(0, N);
        nuisanceRow(info, cols[kk], g[kk]);
        sol[kk] = g[kk];
        solveNuisance(info, sol[kk]);
    }
    for (int k = 0; k < ncol; ++k) {
        if (!active[static_cast<std::size_t>(k)]) continue;
        const auto kk = static_cast<std::size_t>(k);
        for (int l = k; l < ncol; ++l) {
            if (!active[static_cast<std::size_t>(l)]) continue;
            const auto ll = static_cast<std::size_t>(l);
            double adjust = 0.0;
            for (int u = 1; u <= N; ++u) adjust += g[kk][u] * sol[ll][u];
            cov[k][l] = cov[l][k] = coefPair(info, cols[kk], cols[ll]) - adjust;
        }
    }
}
