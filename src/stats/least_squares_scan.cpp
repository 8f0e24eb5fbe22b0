// The sums below mirror those of least_squares.cpp and checks.cpp term for
// term (same products, same subject order, same matrices factorised for the
// inverse and the determinant); change them together.
#include "stats/least_squares_scan.h"

#include <cmath>
#include <utility>

namespace {

// Calls f(from, to) for the ranges of [0, n) between the ascending
// positions `leftOut`, in order.
template <class F>
void forKeptRanges(int n, const std::vector<int>& leftOut, F&& f) {
    // The positions must be ascending. For example, n = 10 and leftOut {2, 3, 7} give f(0, 2),
    // f(4, 7) and f(8, 10). The from < out test skips the empty range between adjacent or
    // duplicate positions.
    int from = 0;
    for (int out : leftOut) {
        if (from < out) f(from, out);
        from = out + 1;
    }
    if (from < n) f(from, n);
}

// Appends the positions i in [from, to) with v[i] != 0, in order; blocks of
// eight zeros (most of a rare variant's genotypes) are passed over at once.
template <class T>
void appendNonZero(const T* v, int from, int to, std::vector<int>& positions) {
    // Each block of eight is first tested as a whole, and only blocks with a non-zero entry are
    // scanned entry by entry. The fewer than eight entries at the end are tested singly, so
    // positions stay ascending.
    int i = from;
    for (; i + 8 <= to; i += 8) {
        bool any = false;
        for (int k = 0; k < 8; ++k) any |= v[i + k] != 0;
        if (!any) continue;
        for (int k = 0; k < 8; ++k)
            if (v[i + k] != 0) positions.push_back(i + k);
    }
    for (; i < to; ++i)
        if (v[i] != 0) positions.push_back(i);
}

// Calls f(i) for i in [0, n) except the ascending positions `leftOut`, in order.
template <class F>
void forKept(int n, const std::vector<int>& leftOut, F&& f) {
    forKeptRanges(n, leftOut, [&](int from, int to) {
        for (int i = from; i < to; ++i) f(i);
    });
}

}  // namespace

LeastSquaresScan::LeastSquaresScan(std::vector<int> rows, int covariates, int width, std::vector<double> columns)
    : rows_(std::move(rows)),
      covariates_(static_cast<std::size_t>(covariates)),
      width_(static_cast<std::size_t>(width)),
      columns_(std::move(columns)) {
    // identity_ and finite_ are ANDed over every entry, so a single row out of place or a single
    // non-finite value clears them.
    for (std::size_t i = 0; i < rows_.size(); ++i) identity_ = identity_ && rows_[i] == static_cast<int>(i);
    for (double v : columns_) finite_ = finite_ && std::isfinite(v);
    const std::size_t w = width_;
    // These are the upper-triangle pairs, diagonal included: w = 5 gives 15. The count is rounded
    // up to a multiple of kPairBlock so each subject's row of products splits into whole blocks.
    const std::size_t pairs = w * (w + 1) / 2;
    pairsPadded_ = (pairs + kPairBlock - 1) / kPairBlock * kPairBlock;
    // With many covariates the products would take much memory: they are
    // then formed again as the sums need them.
    if (rows_.size() * pairsPadded_ > kMaxKeptProducts) pairsPadded_ = 0;
    // With an empty leftOut, productSums takes the direct path, so the constructor never forms the
    // table.
    sums_ = productSums({});
}

const std::vector<double>& LeastSquaresScan::products() const {
    // The table is formed on first use and at most once, even when workers share this const scan
    // through products_. Each subject's row holds its pairs in (a, b >= a) order followed by zero
    // padding up to pairsPadded_.
    std::call_once(products_->formed, [this] {
        const std::size_t w = width_;
        const std::size_t pairs = w * (w + 1) / 2;
        std::vector<double>& values = products_->values;
        values.reserve(rows_.size() * pairsPadded_);
        for (int i = 0; i < subjects(); ++i) {
            const double* f = row(i);
            for (std::size_t a = 0; a < w; ++a)
                for (std::size_t b = a; b < w; ++b) values.push_back(f[a] * f[b]);
            values.resize(values.size() + pairsPadded_ - pairs, 0.0);
        }
    });
    return products_->values;
}

// The model's design columns and then its trait are copied per subject into a contiguous block of
// stride D + 1, which nullFit and ScanScore::effect read. The whole-sample fit is stored at the
// same index that is returned.
int LeastSquaresScan::addModel(int trait, std::vector<int> design) {
    Model model{trait, std::move(design), {}};
    model.columns.reserve(rows_.size() * (model.design.size() + 1));
    for (int i = 0; i < subjects(); ++i) {
        const double* f = row(i);
        for (int c : model.design) model.columns.push_back(f[c]);
        model.columns.push_back(f[trait]);
    }
    fits_.push_back(nullFit(model, sums_, {}));
    models_.push_back(std::move(model));
    return static_cast<int>(models_.size()) - 1;
}

// The result is the full w x w symmetric matrix, row-major, summed over the subjects not in
// leftOut.
std::vector<double> LeastSquaresScan::productSums(const std::vector<int>& leftOut) const {
    // Each pair's sum runs over the subjects in order, as the cross-products
    // of the straightforward fit add them; the pairs are taken kPairBlock at
    // a time so that their running sums stay in registers.
    // Both forms add the same products in the same order: the whole sample's
    // sums, formed once, need no table.
    const int n = subjects();
    const std::size_t w = width_;
    if (pairsPadded_ == 0 || leftOut.empty()) {
        std::vector<double> sums(w * w, 0.0);
        forKept(n, leftOut, [&](int i) {
            const double* f = row(i);
            for (std::size_t a = 0; a < w; ++a)
                for (std::size_t b = a; b < w; ++b) sums[a * w + b] += f[a] * f[b];
        });
        // Only a <= b was accumulated, so the lower triangle is filled from the upper.
        for (std::size_t a = 0; a < w; ++a)
            for (std::size_t b = 0; b < a; ++b) sums[a * w + b] = sums[b * w + a];
        return sums;
    }
    const std::vector<double>& table = products();
    std::vector<double> acc(pairsPadded_, 0.0);
    // Each block of kPairBlock pair sums is accumulated across the kept subjects before moving to
    // the next block. This reads the table one block column at a time.
    for (std::size_t block = 0; block < pairsPadded_; block += kPairBlock) {
        double sum[kPairBlock] = {};
        const double* products = table.data() + block;
        forKeptRanges(n, leftOut, [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const double* p = products + static_cast<std::size_t>(i) * pairsPadded_;
                for (std::size_t k = 0; k < kPairBlock; ++k) sum[k] += p[k];
            }
        });
        for (std::size_t k = 0; k < kPairBlock; ++k) acc[block + k] = sum[k];
    }
    std::vector<double> sums(w * w);
    // acc follows the pair order of products(), (r, c >= r), so k walks the same sequence here.
    std::size_t k = 0;
    for (std::size_t r = 0; r < w; ++r) {
        for (std::size_t c = r; c < w; ++c, ++k) {
            sums[r * w + c] = acc[k];
            sums[c * w + r] = acc[k];
        }
    }
    return sums;
}

LeastSquaresScan::NullFit LeastSquaresScan::nullFit(const Model& model, const std::vector<double>& sums,
                                                    const std::vector<int>& leftOut) const {
    const std::size_t D = model.design.size();
    Matrix crossProduct(D, D);
    std::vector<double> yz(D);
    // The cross-products are read from the given sums, which cover only the kept subjects. The fit
    // therefore describes that sample.
    for (std::size_t a = 0; a < D; ++a) {
        const int ca = model.design[a];
        yz[a] = product(sums, model.trait, ca);
        for (std::size_t b = 0; b < D; ++b) crossProduct(a, b) = product(sums, ca, model.design[b]);
    }
    const LuFactorization lu(std::move(crossProduct));
    NullFit out;
    out.status = lu.status();
    if (out.status != FactorStatus::Ok) return out;
    out.inverse = lu.inverse();

    std::vector<double> gamma(D, 0.0);
    for (std::size_t d = 0; d < D; ++d)
        for (std::size_t e = 0; e < D; ++e) gamma[d] += out.inverse(d, e) * yz[e];
    // residuals spans every scan position; left-out subjects keep 0.
    out.residuals.assign(rows_.size(), 0.0);
    double* residuals = out.residuals.data();
    const double* g = gamma.data();
    const double* columns = model.columns.data();
    const std::size_t stride = D + 1;
    double ss = 0.0;
    int N = 0;
    forKept(subjects(), leftOut, [&](int i) {
        const double* c = columns + static_cast<std::size_t>(i) * stride;
        double fit = 0.0;
        for (std::size_t d = 0; d < D; ++d) fit += g[d] * c[d];
        const double e = c[D] - fit;
        residuals[i] = e;
        ss += e * e;
        ++N;
    });
    // N counts the kept subjects. If every subject is left out, this is 0/0, which is NaN.
    out.errorVariance = ss / N;
    // A non-finite residual makes ss non-finite, and then scoreTest does not restrict U's sum to
    // the non-zero scores.
    out.finite = std::isfinite(ss);
    return out;
}

template <class F>
void ScanScore::forSample(F&& f) const {
    forKept(scan_.subjects(), leftOut_, f);
}

// Zero scores contribute nothing, so only the non-zero positions are summed.
double ScanScore::scoreSum() const {
    double sum = 0;
    for (const int i : nonZero_) sum += scoreAt(i);
    return sum;
}

// Positions are scan positions i, and entry rows[i] of the vectors belongs to subject i. anyAllele
// counts kept subjects with mac > 0, twoAlleles those with mac >= 2, and alleles sums mac.
ScanScore::ScanScore(const LeastSquaresScan& scan, std::span<const double> score, std::span<const int> mac,
                     std::span<const int> leftOut)
    : scan_(scan), score_(score) {
    const int n = scan.subjects();
    const int* rows = scan.rows_.data();
    const double* x = score.data();
    const int* m = mac.data();
    const int* out = leftOut.data();
    int anyAllele = 0, twoAlleles = 0, alleles = 0;
    auto count = [&](int a) {
        anyAllele += a > 0;
        twoAlleles += a >= 2;
        alleles += a;
    };
    // When rows is the identity, the vectors are indexed directly, so the left-out and non-zero
    // positions can be found with the block scan.
    if (scan.identity_) {
        appendNonZero(out, 0, n, leftOut_);
        forKeptRanges(n, leftOut_, [&](int from, int to) {
            for (int i = from; i < to; ++i) count(m[i]);
            appendNonZero(x, from, to, nonZero_);
        });
    } else {
        for (int i = 0; i < n; ++i)
            if (out[rows[i]] != 0) leftOut_.push_back(i);
        forKeptRanges(n, leftOut_, [&](int from, int to) {
            for (int i = from; i < to; ++i) count(m[rows[i]]);
            for (int i = from; i < to; ++i)
                if (x[rows[i]] != 0.0) nonZero_.push_back(i);
        });
    }
    n_ = n - static_cast<int>(leftOut_.size());
    carriers_[0] = anyAllele;
    carriers_[1] = twoAlleles;
    alleleCount_ = alleles;
    // One value throughout: no subject, or all scores zero, or all non-zero
    // and equal to the first.
    if (!nonZero_.empty()) {
        // For example, n_ = 4 with scores {1, 1, 0, 1} gives three non-zero entries, not 4, so the
        // score is not single-valued.
        singleValued_ = static_cast<int>(nonZero_.size()) == n_;
        const double s0 = scoreAt(nonZero_.front());
        for (std::size_t k = 0; singleValued_ && k < nonZero_.size(); ++k) singleValued_ = scoreAt(nonZero_[k]) == s0;
    }

    // Without left-out subjects, the scan's whole-sample sums and fits are shared. Otherwise this
    // score forms its own sums, and fits are formed per model on request.
    if (leftOut_.empty()) {
        sums_ = &scan.sums_;
    } else {
        ownSums_ = scan.productSums(leftOut_);
        sums_ = &ownSums_;
        ownFits_.resize(scan.models_.size());
    }

    const std::size_t w = scan.width_;
    scoreProducts_.assign(w, 0.0);
    // scoreProducts_ holds S'f_c for every fixed column, the trait included. checks, scoreTest and
    // effect all read these.
    auto add = [&](int i) {
        const double s = scoreAt(i);
        const double* f = scan.row(i);
        scoreSquares_ += s * s;
        for (std::size_t c = 0; c < w; ++c) scoreProducts_[c] += s * f[c];
    };
    // When all fixed columns are finite, a zero score adds exactly zero, so only the non-zero
    // positions are visited.
    if (scan.finite_) {
        for (int i : nonZero_) add(i);
    } else {
        // A zero times an infinite value is not zero: every subject counts.
        forSample(add);
    }
}

ScoreChecks ScanScore::checks(CarrierRule rule, int minCarriers) const {
    ScoreChecks out;
    // rule selects between the count of subjects with any minor allele and the count with two or
    // more.
    out.carriers = carriers_[rule == CarrierRule::TwoOrMoreAlleles ? 1 : 0];
    out.alleleCount = alleleCount_;
    // The cross-products of the score and the covariates, score first.
    const std::size_t p = scan_.covariates_;
    // Only the first p fixed columns, the covariates, enter this determinant, so the trait and
    // conditioning columns do not affect collinearity. Example: |det| = 1e-21 is below 1e-20, so
    // the score counts as collinear.
    Matrix xtx(p + 1, p + 1);
    xtx(0, 0) = scoreSquares_;
    for (std::size_t e = 0; e < p; ++e) {
        xtx(0, e + 1) = scoreProducts_[e];
        xtx(e + 1, 0) = scoreProducts_[e];
        for (std::size_t d = 0; d < p; ++d) xtx(d + 1, e + 1) = scan_.product(*sums_, d, e);
    }
    out.tooFewCarriers = out.carriers < minCarriers;
    out.singleValued = singleValued_;
    out.collinear = std::fabs(LuFactorization(std::move(xtx)).determinant()) < 1e-20;
    return out;
}

// A fit for a sample with left-out subjects is formed on the first request for each model and then
// cached, which is why this method and its callers are not const.
const LeastSquaresScan::NullFit& ScanScore::fit(int model) {
    if (leftOut_.empty()) return scan_.fits_[model];
    std::optional<LeastSquaresScan::NullFit>& own = ownFits_[model];
    if (!own) own = scan_.nullFit(scan_.models_[model], *sums_, leftOut_);
    return *own;
}

// U = e'S and quad = S'z (z'z)^-1 z'S both use the kept sample's fit. V = (S'S - quad) times
// sigma^2, with divisor equal to the number of kept subjects. A V of zero gives T infinite or NaN.
LinearScore ScanScore::scoreTest(int model) {
    const LeastSquaresScan::NullFit& null = fit(model);
    LinearScore out;
    out.status = null.status;
    if (out.status != FactorStatus::Ok) return out;
    const std::vector<int>& design = scan_.models_[model].design;
    const std::size_t D = design.size();

    std::vector<double> SZ(D);
    for (std::size_t d = 0; d < D; ++d) SZ[d] = scoreProducts_[design[d]];
    double U = 0.0;
    // The shortcut over non-zero scores needs both the fixed columns and the residuals to be
    // finite, since 0 times an infinite value is NaN.
    if (scan_.finite_ && null.finite) {
        for (int i : nonZero_) U += null.residuals[i] * scoreAt(i);
    } else {
        forSample([&](int i) { U += null.residuals[i] * scoreAt(i); });
    }
    double quad = 0.0;
    for (std::size_t d = 0; d < D; ++d)
        for (std::size_t f = 0; f < D; ++f) quad += SZ[d] * null.inverse(d, f) * SZ[f];
    out.U = U;
    out.V = (scoreSquares_ - quad) * null.errorVariance;
    out.T = U / std::sqrt(out.V);
    out.errorVariance = null.errorVariance;
    return out;
}

LinearEffect ScanScore::effect(int model) {
    const LeastSquaresScan::Model& def = scan_.models_[model];
    const std::size_t D = def.design.size();
    const std::size_t K = D + 1;
    // The cross-products of (score, design) and their products with the trait.
    Matrix crossProduct(K, K);
    std::vector<double> Xy(K);
    crossProduct(0, 0) = scoreSquares_;
    Xy[0] = scoreProducts_[def.trait];
    for (std::size_t a = 0; a < D; ++a) {
        const int ca = def.design[a];
        crossProduct(0, a + 1) = scoreProducts_[ca];
        crossProduct(a + 1, 0) = scoreProducts_[ca];
        Xy[a + 1] = scan_.product(*sums_, def.trait, ca);
        for (std::size_t b = 0; b < D; ++b) crossProduct(a + 1, b + 1) = scan_.product(*sums_, ca, def.design[b]);
    }
    const LuFactorization lu(std::move(crossProduct));
    LinearEffect out;
    out.status = lu.status();
    if (out.status != FactorStatus::Ok) return out;
    const Matrix inv = lu.inverse();
    std::vector<double> beta(K, 0.0);
    for (std::size_t a = 0; a < K; ++a)
        for (std::size_t b = 0; b < K; ++b) beta[a] += inv(a, b) * Xy[b];

    double rss = 0.0;
    const double* columns = def.columns.data();
    forSample([&](int i) {
        // def.columns has stride K = D + 1 with the trait at offset D, as addModel laid it out.
        const double* c = columns + static_cast<std::size_t>(i) * K;
        double fit = beta[0] * scoreAt(i);
        for (std::size_t d = 0; d < D; ++d) fit += beta[d + 1] * c[d];
        const double r = c[D] - fit;
        rss += r * r;
    });
    // The standard error is sqrt(RSS / n_ times the score's diagonal entry of the inverse), with
    // divisor n_ rather than n_ - K.
    out.estimate = EffectEstimate{beta[0], std::sqrt(rss / n_ * inv(0, 0))};
    return out;
}
