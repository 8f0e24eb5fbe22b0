// The sums below mirror those of least_squares.cpp and checks.cpp term for
// term (same products, same subject order, same 1-based matrices handed to
// invv and Determinant); change them together.
#include "stats/least_squares_scan.h"

#include <cmath>
#include <utility>

#include "numeric/linalg.h"

LeastSquaresScan::LeastSquaresScan(std::vector<int> rows, int covariates, int width, std::vector<double> columns)
    : rows_(std::move(rows)), covariates_(covariates), width_(width), columns_(std::move(columns)) {
    for (double v : columns_) finite_ = finite_ && std::isfinite(v);
    sums_ = productSums({});
}

int LeastSquaresScan::addModel(int trait, std::vector<int> design) {
    models_.push_back({trait, std::move(design)});
    fits_.emplace_back();
    return static_cast<int>(models_.size()) - 1;
}

std::vector<double> LeastSquaresScan::productSums(const std::vector<int>& leftOut) const {
    const auto w = static_cast<std::size_t>(width_);
    std::vector<double> sums(w * w, 0.0);
    std::size_t next = 0;
    const int n = subjects();
    for (int i = 0; i < n; ++i) {
        if (next < leftOut.size() && leftOut[next] == i) {
            ++next;
            continue;
        }
        const double* f = row(i);
        for (std::size_t a = 0; a < w; ++a) {
            const double fa = f[a];
            double* sa = sums.data() + a * w;
            for (std::size_t b = a; b < w; ++b) sa[b] += fa * f[b];
        }
    }
    for (std::size_t a = 0; a < w; ++a)
        for (std::size_t b = 0; b < a; ++b) sums[a * w + b] = sums[b * w + a];
    return sums;
}

LeastSquaresScan::NullFit LeastSquaresScan::nullFit(const Model& model, const std::vector<double>& sums,
                                                    const std::vector<int>& leftOut) const {
    const int D = static_cast<int>(model.design.size());
    DMatrix inv = dmatrix(0, D, 0, D);
    DVector yz = dvector(0, D - 1);
    for (int a = 0; a < D; ++a) {
        const int ca = model.design[static_cast<std::size_t>(a)];
        yz[a] = product(sums, model.trait, ca);
        for (int b = 0; b < D; ++b) inv[a + 1][b + 1] = product(sums, ca, model.design[static_cast<std::size_t>(b)]);
    }
    invv(inv, D);

    NullFit out;
    out.inverse = dmatrix(0, D - 1, 0, D - 1);
    DVector gamma = dvector(0, D - 1);
    for (int d = 0; d < D; ++d) {
        for (int e = 0; e < D; ++e) {
            out.inverse[d][e] = inv[d + 1][e + 1];
            gamma[d] += inv[d + 1][e + 1] * yz[e];
        }
    }
    const int n = subjects();
    out.residuals.assign(static_cast<std::size_t>(n), 0.0);
    double ss = 0.0;
    int N = 0;
    std::size_t next = 0;
    for (int i = 0; i < n; ++i) {
        if (next < leftOut.size() && leftOut[next] == i) {
            ++next;
            continue;
        }
        const double* f = row(i);
        double fit = 0.0;
        for (int d = 0; d < D; ++d) fit += gamma[d] * f[model.design[static_cast<std::size_t>(d)]];
        const double e = f[model.trait] - fit;
        out.residuals[static_cast<std::size_t>(i)] = e;
        ss += e * e;
        ++N;
    }
    out.errorVariance = ss / N;
    out.finite = std::isfinite(ss);
    return out;
}

ScanScore::ScanScore(LeastSquaresScan& scan, const DVector& score, const IVector& mac, const IVector& leftOut)
    : scan_(scan), score_(score), mac_(mac) {
    const int n = scan.subjects();
    for (int i = 0; i < n; ++i) {
        const int r = scan.rows_[static_cast<std::size_t>(i)];
        if (leftOut[r] != 0) leftOut_.push_back(i);
        else if (score[r] != 0.0) nonZero_.push_back(i);
    }
    n_ = n - static_cast<int>(leftOut_.size());
    if (leftOut_.empty()) {
        sums_ = &scan.sums_;
    } else {
        ownSums_ = scan.productSums(leftOut_);
        sums_ = &ownSums_;
        ownFits_.resize(scan.models_.size());
    }

    const auto w = static_cast<std::size_t>(scan.width_);
    scoreProducts_.assign(w, 0.0);
    auto add = [&](int i) {
        const double s = scoreAt(i);
        const double* f = scan.row(i);
        scoreSquares_ += s * s;
        for (std::size_t c = 0; c < w; ++c) scoreProducts_[c] += s * f[c];
    };
    if (scan.finite_) {
        for (int i : nonZero_) add(i);
    } else {
        // A zero times an infinite value is not zero: every subject counts.
        std::size_t next = 0;
        for (int i = 0; i < n; ++i) {
            if (next < leftOut_.size() && leftOut_[next] == i) ++next;
            else add(i);
        }
    }
}

ScoreChecks ScanScore::checks(CarrierRule rule, int minCarriers) const {
    ScoreChecks out;
    const int n = scan_.subjects();
    std::size_t next = 0;
    bool first = true;
    double s0 = 0.0;
    bool singleValued = true;
    for (int i = 0; i < n; ++i) {
        if (next < leftOut_.size() && leftOut_[next] == i) {
            ++next;
            continue;
        }
        const int m = mac_[scan_.rows_[static_cast<std::size_t>(i)]];
        if (rule == CarrierRule::TwoOrMoreAlleles ? m >= 2 : m > 0) ++out.carriers;
        out.alleleCount += m;
        const double s = scoreAt(i);
        if (first) {
            s0 = s;
            first = false;
        }
        if (s != s0) singleValued = false;
    }

    const int p = scan_.covariates_;
    const int k = p + 1;
    DMatrix xtx = dmatrix(1, k, 1, k);
    xtx[1][1] = scoreSquares_;
    for (int e = 0; e < p; ++e) {
        xtx[1][e + 2] = scoreProducts_[static_cast<std::size_t>(e)];
        xtx[e + 2][1] = scoreProducts_[static_cast<std::size_t>(e)];
        for (int d = 0; d < p; ++d) xtx[d + 2][e + 2] = scan_.product(*sums_, d, e);
    }
    out.tooFewCarriers = out.carriers < minCarriers;
    out.singleValued = singleValued;
    out.collinear = std::fabs(Determinant(xtx, k)) < 1e-20;
    return out;
}

const LeastSquaresScan::NullFit& ScanScore::fit(int model) {
    const auto m = static_cast<std::size_t>(model);
    const LeastSquaresScan::Model& spec = scan_.models_[m];
    if (leftOut_.empty()) {
        if (!scan_.fits_[m]) scan_.fits_[m] = scan_.nullFit(spec, scan_.sums_, leftOut_);
        return *scan_.fits_[m];
    }
    if (!ownFits_[m]) ownFits_[m] = scan_.nullFit(spec, *sums_, leftOut_);
    return *ownFits_[m];
}

LinearScore ScanScore::scoreTest(int model) {
    const LeastSquaresScan::NullFit& null = fit(model);
    const LeastSquaresScan::Model& spec = scan_.models_[static_cast<std::size_t>(model)];
    const int D = static_cast<int>(spec.design.size());

    DVector SZ = dvector(0, D - 1);
    for (int d = 0; d < D; ++d) SZ[d] = scoreProducts_[static_cast<std::size_t>(spec.design[static_cast<std::size_t>(d)])];
    double U = 0.0;
    if (scan_.finite_ && null.finite) {
        for (int i : nonZero_) U += null.residuals[static_cast<std::size_t>(i)] * scoreAt(i);
    } else {
        std::size_t next = 0;
        for (int i = 0; i < scan_.subjects(); ++i) {
            if (next < leftOut_.size() && leftOut_[next] == i) ++next;
            else U += null.residuals[static_cast<std::size_t>(i)] * scoreAt(i);
        }
    }
    double quad = 0.0;
    for (int d = 0; d < D; ++d)
        for (int f = 0; f < D; ++f) quad += SZ[d] * null.inverse[d][f] * SZ[f];
    LinearScore out;
    out.U = U;
    out.V = (scoreSquares_ - quad) * null.errorVariance;
    out.T = U / std::sqrt(out.V);
    out.errorVariance = null.errorVariance;
    return out;
}

EffectEstimate ScanScore::effect(int model) {
    const LeastSquaresScan::Model& spec = scan_.models_[static_cast<std::size_t>(model)];
    const int D = static_cast<int>(spec.design.size());
    const int K = D + 1;
    DMatrix inv = dmatrix(0, K, 0, K);
    DVector Xy = dvector(0, K - 1);
    inv[1][1] = scoreSquares_;
    Xy[0] = scoreProducts_[static_cast<std::size_t>(spec.trait)];
    for (int a = 0; a < D; ++a) {
        const int ca = spec.design[static_cast<std::size_t>(a)];
        inv[1][a + 2] = scoreProducts_[static_cast<std::size_t>(ca)];
        inv[a + 2][1] = scoreProducts_[static_cast<std::size_t>(ca)];
        Xy[a + 1] = scan_.product(*sums_, spec.trait, ca);
        for (int b = 0; b < D; ++b)
            inv[a + 2][b + 2] = scan_.product(*sums_, ca, spec.design[static_cast<std::size_t>(b)]);
    }
    invv(inv, K);
    DVector beta = dvector(0, K - 1);
    for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b) beta[a] += inv[a + 1][b + 1] * Xy[b];

    double rss = 0.0;
    std::size_t next = 0;
    for (int i = 0; i < scan_.subjects(); ++i) {
        if (next < leftOut_.size() && leftOut_[next] == i) {
            ++next;
            continue;
        }
        const double* f = scan_.row(i);
        double fit = beta[0] * scoreAt(i);
        for (int d = 0; d < D; ++d) fit += beta[d + 1] * f[spec.design[static_cast<std::size_t>(d)]];
        const double r = f[spec.trait] - fit;
        rss += r * r;
    }
    return EffectEstimate{beta[0], std::sqrt(rss / n_ * inv[1][1])};
}
