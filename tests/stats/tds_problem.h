// Small trait-dependent-sampling problems and the semiparametric
// log-likelihood written directly from its definition, for checking the EM
// fit, the score and the information against numerical derivatives.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numeric/containers.h"
#include "numeric/matrix.h"
#include "stats/coded_columns.h"

struct TdsProblem {
    int n = 0, n10 = 0, n1 = 0, p = 0;
    IVector c10;
    DVector y10;
    DVector g;
    DMatrix z;
};

// The analysis sample of a trait-dependent-sampling study: the sequenced
// values with count 1, then each distinct non-sequenced value (in order of
// first appearance) with its count.
inline void groupSample(const std::vector<double>& ySeq, const std::vector<double>& nonSeq, int& n10,
                        IVector& c10, DVector& y10) {
    std::vector<double> vals;
    std::vector<int> counts;
    for (double v : nonSeq) {
        size_t t = 0;
        while (t < vals.size() && vals[t] != v) t++;
        if (t == vals.size()) {
            vals.push_back(v);
            counts.push_back(0);
        }
        counts[t]++;
    }
    const int n1 = int(ySeq.size());
    n10 = n1 + int(vals.size());
    c10 = ivector(0, n10 - 1);
    y10 = dvector(0, n10 - 1);
    for (int i = 0; i < n1; i++) {
        c10[i] = 1;
        y10[i] = ySeq[size_t(i)];
    }
    for (size_t t = 0; t < vals.size(); t++) {
        c10[n1 + int(t)] = counts[t];
        y10[n1 + int(t)] = vals[t];
    }
}

// A missing genotype, as the readers give it.
inline constexpr double kMissingGenotype = std::numeric_limits<double>::quiet_NaN();

// A study's genotypes (n1 x m, row by row) by column, as the gene loop holds
// them, and the coding's view of the first `subjects` of them. Neither copied
// nor moved: the view reads the columns in place.
class GenotypeColumns {
public:
    GenotypeColumns(const DMatrix& x, int n1, int m, const DVector& q, int subjects)
        : x_(static_cast<std::size_t>(n1), static_cast<std::size_t>(m)), view_(genotypesOf(fill(x), q, subjects)) {}
    GenotypeColumns(const GenotypeColumns&) = delete;
    GenotypeColumns& operator=(const GenotypeColumns&) = delete;
    operator const GeneGenotypes&() const { return view_; }

private:
    const ColumnMatrix& fill(const DMatrix& x) {
        for (std::size_t j = 0; j < x_.cols(); ++j)
            for (std::size_t i = 0; i < x_.rows(); ++i)
                x_(i, j) = x[static_cast<std::int64_t>(i)][static_cast<std::int64_t>(j)];
        return x_;
    }
    ColumnMatrix x_;
    GeneGenotypes view_;
};

// 1 - (minor-allele frequency) of column j of x over its called genotypes
// (missing ones are NaN).
inline double majorFrequency(const DMatrix& x, int n1, int j) {
    double sum = 0;
    int called = 0;
    for (int i = 0; i < n1; ++i)
        if (!std::isnan(x[i][j])) {
            sum += x[i][j];
            ++called;
        }
    return 1.0 - sum / (2.0 * called);
}

// n1 sequenced subjects from the extremes of a cohort; the non-sequenced
// values rounded to 1 / roundingScale.
inline TdsProblem makeTdsProblem(int n1, int nNonSeq, int p, unsigned seed, double beta = 0.4,
                                 double roundingScale = 4.0) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    std::bernoulli_distribution carrier(0.25);
    struct Subject { double y; double g; std::vector<double> z; };
    std::vector<Subject> cohort;
    for (int k = 0; k < n1 + nNonSeq; k++) {
        Subject s;
        s.z.push_back(1.0);
        for (int d = 1; d < p; d++) s.z.push_back(d == 1 ? nd(rng) : double(carrier(rng)));
        s.g = double(carrier(rng)) + double(carrier(rng));
        s.y = 0.3 + beta * s.g + (p > 1 ? 0.5 * s.z[1] : 0.0) + nd(rng);
        cohort.push_back(s);
    }
    // Sequence the n1 subjects with the largest |y - median|-like extremes.
    std::vector<int> order(cohort.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = int(k);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return std::fabs(cohort[a].y - 0.3) > std::fabs(cohort[b].y - 0.3);
    });
    TdsProblem P;
    P.n1 = n1;
    P.p = p;
    P.n = n1 + nNonSeq;
    std::vector<double> ySeq, nonSeq;
    for (int i = 0; i < n1; i++) ySeq.push_back(cohort[order[i]].y);
    for (int k = n1; k < int(order.size()); k++)
        nonSeq.push_back(std::round(cohort[order[k]].y * roundingScale) / roundingScale);
    groupSample(ySeq, nonSeq, P.n10, P.c10, P.y10);
    P.g = dvector(0, n1 - 1);
    P.z = dmatrix(0, n1 - 1, 0, p - 1);
    for (int i = 0; i < n1; i++) {
        const Subject& s = cohort[order[i]];
        P.g[i] = s.g;
        for (int d = 0; d < p; d++) P.z[i][d] = s.z[d];
    }
    return P;
}

// The full design of a problem: its count column g, then its covariates z.
inline DMatrix fullDesign(const TdsProblem& P) {
    DMatrix GZ = dmatrix(0, P.n1 - 1, 0, P.p);
    for (int i = 0; i < P.n1; i++) {
        GZ[i][0] = P.g[i];
        for (int d = 0; d < P.p; d++) GZ[i][d + 1] = P.z[i][d];
    }
    return GZ;
}

// Log-likelihood at eta (design x, m columns), sigma^2 and q (all n1 entries):
// sequenced: log q_i + log f(y_i | x_i); value j: c_j log sum_i q_i f(y_j | x_i).
inline double tdsLogLik(const TdsProblem& P, const DMatrix& x, int m, const std::vector<double>& eta,
                        double sig2, const std::vector<double>& q) {
    auto logf = [&](double y, double mu) {
        return -0.5 * std::log(2 * M_PI * sig2) - (y - mu) * (y - mu) / (2 * sig2);
    };
    std::vector<double> mu(P.n1);
    for (int i = 0; i < P.n1; i++) {
        mu[i] = 0;
        for (int d = 0; d < m; d++) mu[i] += x[i][d] * eta[d];
    }
    double l = 0;
    for (int i = 0; i < P.n1; i++) l += std::log(q[i]) + logf(P.y10[i], mu[i]);
    for (int j = P.n1; j < P.n10; j++) {
        double s = 0;
        for (int i = 0; i < P.n1; i++) s += q[i] * std::exp(logf(P.y10[j], mu[i]));
        l += P.c10[j] * std::log(s);
    }
    return l;
}

// Gradient of the log-likelihood in the free parameters theta = (eta, sigma^2,
// q_0..q_{n1-2}), q_{n1-1} = 1 - sum of the others; analytic, from the
// definition above.
inline std::vector<double> tdsFreeGradient(const TdsProblem& P, const DMatrix& x, int m,
                                           const std::vector<double>& theta) {
    const int n1 = P.n1;
    std::vector<double> eta(theta.begin(), theta.begin() + m);
    const double sig2 = theta[m];
    std::vector<double> q(n1);
    double rest = 1.0;
    for (int i = 0; i < n1 - 1; i++) rest -= (q[i] = theta[m + 1 + i]);
    q[n1 - 1] = rest;
    std::vector<double> mu(n1);
    for (int i = 0; i < n1; i++) {
        mu[i] = 0;
        for (int d = 0; d < m; d++) mu[i] += x[i][d] * eta[d];
    }
    std::vector<double> gEta(m, 0.0), gQ(n1, 0.0);
    double gS = 0;
    auto addSubject = [&](double weight, int i, double y) {  // weight = expected count on i
        const double r = y - mu[i];
        for (int d = 0; d < m; d++) gEta[d] += weight * r * x[i][d] / sig2;
        gS += weight * (-1 / (2 * sig2) + r * r / (2 * sig2 * sig2));
    };
    for (int i = 0; i < n1; i++) {
        addSubject(1.0, i, P.y10[i]);
        gQ[i] += 1.0 / q[i];
    }
    for (int j = n1; j < P.n10; j++) {
        std::vector<double> f(n1);
        double s = 0;
        for (int i = 0; i < n1; i++) {
            const double r = P.y10[j] - mu[i];
            f[i] = std::exp(-r * r / (2 * sig2)) / std::sqrt(2 * M_PI * sig2);
            s += q[i] * f[i];
        }
        for (int i = 0; i < n1; i++) {
            addSubject(P.c10[j] * q[i] * f[i] / s, i, P.y10[j]);
            gQ[i] += P.c10[j] * f[i] / s;
        }
    }
    std::vector<double> grad(gEta);
    grad.push_back(gS);
    for (int i = 0; i < n1 - 1; i++) grad.push_back(gQ[i] - gQ[n1 - 1]);
    return grad;
}

// Negative Hessian of the log-likelihood in the free parameters by central
// differences of the analytic gradient.
inline std::vector<std::vector<double>> tdsNumericalInformation(const TdsProblem& P, const DMatrix& x,
                                                                int m, const std::vector<double>& theta) {
    const size_t L = theta.size();
    std::vector<std::vector<double>> H(L, std::vector<double>(L));
    for (size_t b = 0; b < L; b++) {
        const double h = 1e-6 * std::max(1e-3, std::fabs(theta[b]));
        std::vector<double> tp = theta, tm = theta;
        tp[b] += h;
        tm[b] -= h;
        const auto gp = tdsFreeGradient(P, x, m, tp), gm = tdsFreeGradient(P, x, m, tm);
        for (size_t a = 0; a < L; a++) H[a][b] = -(gp[a] - gm[a]) / (2 * h);
    }
    for (size_t a = 0; a < L; a++)  // symmetrise
        for (size_t b = a + 1; b < L; b++) H[a][b] = H[b][a] = 0.5 * (H[a][b] + H[b][a]);
    return H;
}
