// Davies (1980), "The distribution of a linear combination of chi-squared
// random variables", Applied Statistics 29, 323-333 (AS 155).
#include "pvalue/qfc.h"

#include <cmath>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kLog28 = 0.0866;  // about ln 2 / 8

// Thrown by the call counter once `lim` calls are exceeded; caught in qfc.
struct CounterLimit {};

// Below -50, the exponential is returned as 0 instead of being computed.
double exp1(double x) { return x < -50.0 ? 0.0 : std::exp(x); }

// ln(1 + x), or ln(1 + x) - x when !first; series for small |x|.
double log1(double x, bool first) {
    if (std::fabs(x) > 0.1) return first ? std::log(1.0 + x) : (std::log(1.0 + x) - x);
    // For |x| <= 0.1, the series ln(1 + x) = 2 (y + y^3/3 + y^5/5 + ...) with y = x / (2 + x) is
    // summed until a term no longer changes s. The !first form starts from -x y, which equals 2 y
    // - x.
    double y = x / (2.0 + x);
    double term = 2.0 * y * y * y;
    double k = 3.0;
    double s = (first ? 2.0 : -x) * y;
    y = y * y;
    for (double s1 = s + term / k; s1 != s; s1 = s + term / k) {
        k += 2.0;
        term *= y;
        s = s1;
    }
    return s;
}

// State of one evaluation of qfc.
class Davies {
public:
    Davies(std::span<const double> lb, std::span<const double> nc, std::span<const int> n, int r,
           double c, int lim)
        : lb_(lb), nc_(nc), n_(n), r_(r), lim_(lim), c_(c), th_(static_cast<std::size_t>(r)) {}

    std::optional<double> run(double sigma, double acc, std::array<double, 7>& trace,
                              DaviesFault& fault);

private:
    std::optional<double> evaluate(double sigma, double acc, std::array<double, 7>& trace,
                                   DaviesFault& fault);

    void counter() {
        // Every errbd, truncation and cfe call counts. Going past lim_ throws CounterLimit, which
        // unwinds out of evaluate into run.
        ++count_;
        if (count_ > lim_) throw CounterLimit{};
    }
    void order();
    double errbd(double u, double& cx);
    double ctff(double accx, double& upn);
    double truncation(double u, double tausq);
    void findu(double& utx, double accx);
    void integrate(int nterm, double interv, double tausq, bool mainx);
    double cfe(double x);

    std::span<const double> lb_, nc_;
    std::span<const int> n_;
    int r_;
    int lim_;
    double c_;
    double sigsq_ = 0, lmax_ = 0, lmin_ = 0, mean_ = 0;
    double intl_ = 0, ersm_ = 0;
    int count_ = 0;
    bool ndtsrt_ = true, fail_ = false;
    std::vector<int> th_;
};

// Indices of the terms by decreasing |lb|; ties keep index order.
void Davies::order() {
    // Insertion sort into th_: the strict > stops at an equal |lb|, so ties keep index order.
    for (int j = 0; j < r_; ++j) {
        const double lj = std::fabs(lb_[j]);
        int k = j - 1;
        for (; k >= 0; --k) {
            if (lj > std::fabs(lb_[th_[k]])) th_[k + 1] = th_[k];
            else break;
        }
        th_[k + 1] = j;
    }
    // Cleared so that cfe sorts only on its first call.
    ndtsrt_ = false;
}

// Bound on the tail probability beyond the cut-off cx.
double Davies::errbd(double u, double& cx) {
    counter();
    // The terms need 1 - 2 u lb > 0. ctff ensures this by passing u / (1 + u rb) with rb = 2 lmax
    // (or 2 lmin); for example, u = 1 and lb = lmax = 1 give u' = 1/3 and y = 1/3. xconst
    // accumulates the cut-off returned in cx, and sum1 the exponent of the bound.
    double xconst = u * sigsq_;
    double sum1 = u * xconst;
    u = 2.0 * u;
    for (int j = r_ - 1; j >= 0; --j) {
        const double nj = n_[j];
        const double lj = lb_[j];
        const double ncj = nc_[j];
        const double x = u * lj;
        const double y = 1.0 - x;
        xconst = xconst + lj * (ncj / y + nj) / y;
        sum1 = sum1 + ncj * (x / y) * (x / y) + nj * (x * x / y + log1(-x, false));
    }
    cx = xconst;
    return exp1(-0.5 * sum1);
}

// Cut-off beyond which the tail (upper for upn > 0, else lower) is below accx.
double Davies::ctff(double accx, double& upn) {
    double u2 = upn;
    double u1 = 0.0;
    double c1 = mean_;
    double c2;
    const double rb = 2.0 * ((u2 > 0.0) ? lmax_ : lmin_);
    // u2 is doubled until the bound falls to accx, then bisected against u1 until (c1 - mean) /
    // (c2 - mean) reaches 0.9. The cut-off c2 is then known within 10% of its distance from the
    // mean, and the final u2 is returned in upn for the next call.
    while (errbd(u2 / (1.0 + u2 * rb), c2) > accx) {
        u1 = u2;
        c1 = c2;
        u2 = 2.0 * u2;
    }
    while ((c1 - mean_) / (c2 - mean_) < 0.9) {
        const double u = (u1 + u2) / 2.0;
        double xc;
        if (errbd(u / (1.0 + u * rb), xc) > accx) {
            u1 = u;
            c1 = xc;
        } else {
            u2 = u;
            c2 = xc;
        }
    }
    upn = u2;
    return c2;
}

// Bound on the integration (truncation) error at u with convergence factor tausq.
double Davies::truncation(double u, double tausq) {
    counter();
    double sum1 = 0.0, prod2 = 0.0, prod3 = 0.0;
    int s = 0;
    // Terms with (2 u lb)^2 > 1 enter prod2 through ln x and prod3 through ln(1 + x), and s counts
    // their degrees of freedom. The result is the smallest of the bounds err1, err2 and y / (sum2
    // / 2), each capped at 1.
    double sum2 = (sigsq_ + tausq) * u * u;
    double prod1 = 2.0 * sum2;
    u = 2.0 * u;
    for (int j = 0; j < r_; ++j) {
        const double lj = lb_[j];
        const double ncj = nc_[j];
        const int nj = n_[j];
        const double x = (u * lj) * (u * lj);
        sum1 = sum1 + ncj * x / (1.0 + x);
        if (x > 1.0) {
            prod2 = prod2 + nj * std::log(x);
            prod3 = prod3 + nj * log1(x, true);
            s = s + nj;
        } else {
            prod1 = prod1 + nj * log1(x, true);
        }
    }
    sum1 = 0.5 * sum1;
    prod2 = prod1 + prod2;
    prod3 = prod1 + prod3;
    double x = exp1(-sum1 - 0.25 * prod2) / kPi;
    const double y = exp1(-sum1 - 0.25 * prod3) / kPi;
    double err1 = (s == 0) ? 1.0 : x * 2.0 / s;
    double err2 = (prod3 > 1.0) ? 2.5 * y : 1.0;
    if (err2 < err1) err1 = err2;
    x = 0.5 * sum2;
    err2 = (x <= y) ? 1.0 : y / x;
    return (err1 < err2) ? err1 : err2;
}

// Truncation point utx with truncation error below accx.
void Davies::findu(double& utx, double accx) {
    static constexpr double divis[4] = {2.0, 1.4, 1.2, 1.1};
    // The bound is searched by factors of 4: upwards while it exceeds accx, or downwards while it
    // stays within it. It is then refined by dividing by 2, 1.4, 1.2 and 1.1, keeping each smaller
    // u that still meets accx. For example, utx = 1 with the bound met at 0.25 and 0.0625 but not
    // at 0.015625 starts the refinement from 0.0625.
    double ut = utx;
    double u = ut / 4.0;
    if (truncation(u, 0.0) > accx) {
        for (u = ut; truncation(u, 0.0) > accx; u = ut) ut = ut * 4.0;
    } else {
        ut = u;
        for (u = u / 4.0; truncation(u, 0.0) <= accx; u = u / 4.0) ut = u;
    }
    for (const double d : divis) {
        u = ut / d;
        if (truncation(u, 0.0) <= accx) ut = u;
    }
    utx = ut;
}

// Trapezoidal terms nterm..0 of the inversion integral with step interv.
void Davies::integrate(int nterm, double interv, double tausq, bool mainx) {
    // Terms are taken at the midpoints (k + 0.5) interv, from the last one down. intl_ gathers
    // sin(sum1 / 2) times the weight x, and ersm_ gathers the same weight times half the absolute
    // phase sum, which the round-off test in evaluate reads. With !mainx, each term is multiplied
    // by 1 - exp(-tausq u^2 / 2).
    const double inpi = interv / kPi;
    for (int k = nterm; k >= 0; --k) {
        const double u = (k + 0.5) * interv;
        double sum1 = -2.0 * u * c_;
        double sum2 = std::fabs(sum1);
        double sum3 = -0.5 * sigsq_ * u * u;
        for (int j = r_ - 1; j >= 0; --j) {
            const int nj = n_[j];
            const double x = 2.0 * lb_[j] * u;
            double y = x * x;
            sum3 = sum3 - 0.25 * nj * log1(y, true);
            y = nc_[j] * x / (1.0 + y);
            const double z = nj * std::atan(x) + y;
            sum1 = sum1 + z;
            sum2 = sum2 + std::fabs(z);
            sum3 = sum3 - 0.5 * x * y;
        }
        double x = inpi * exp1(sum3) / u;
        if (!mainx) x = x * (1.0 - exp1(-0.5 * tausq * u * u));
        sum1 = std::sin(0.5 * sum1) * x;
        sum2 = 0.5 * sum2 * x;
        intl_ = intl_ + sum1;
        ersm_ = ersm_ + sum2;
    }
}

// Coefficient of tausq in the error of the convergence factor at x.
double Davies::cfe(double x) {
    counter();
    // Terms of the same sign as x are visited from the smallest |lb| up, since th_ is in
    // decreasing order. Each removes its mean |lb| (n + nc) from |x| until the rest drops to |lb|
    // / kLog28. sum1 then adds the degrees of freedom and noncentrality of the larger terms not
    // yet visited.
    if (ndtsrt_) order();
    double axl = std::fabs(x);
    const double sxl = (x > 0.0) ? 1.0 : -1.0;
    double sum1 = 0.0;
    for (int j = r_ - 1; j >= 0; --j) {
        const int t = th_[j];
        if (lb_[t] * sxl > 0.0) {
            const double lj = std::fabs(lb_[t]);
            const double axl1 = axl - lj * (n_[t] + nc_[t]);
            const double axl2 = lj / kLog28;
            if (axl1 > axl2) {
                axl = axl1;
            } else {
                if (axl > axl2) axl = axl2;
                sum1 = (axl - axl1) / lj;
                for (int k = j - 1; k >= 0; --k) sum1 = sum1 + (n_[th_[k]] + nc_[th_[k]]);
                break;
            }
        }
    }
    // Above 100 the factor is refused: fail_ is set for the caller to check and clear, and 1 is
    // returned.
    if (sum1 > 100.0) {
        fail_ = true;
        return 1.0;
    }
    return std::pow(2.0, sum1 / 4.0) / (kPi * axl * axl);
}

std::optional<double> Davies::evaluate(double sigma, double acc, std::array<double, 7>& trace,
                                       DaviesFault& fault) {
    double acc1 = acc;
    // lmax_ and lmin_ start at 0, so lmax_ >= 0 >= lmin_ throughout. sd accumulates the variance
    // of the combination and mean_ its mean.
    double xlim = lim_;
    sigsq_ = sigma * sigma;
    double sd = sigsq_;
    for (int j = 0; j < r_; ++j) {
        const int nj = n_[j];
        const double lj = lb_[j];
        const double ncj = nc_[j];
        if (nj < 0 || ncj < 0.0) {
            fault = DaviesFault::InvalidParameters;
            return std::nullopt;
        }
        sd = sd + lj * lj * (2 * nj + 4.0 * ncj);
        mean_ = mean_ + lj * (nj + ncj);
        if (lmax_ < lj) lmax_ = lj;
        else if (lmin_ > lj) lmin_ = lj;
    }
    // Zero variance leaves the whole mass at 0, so the probability is 1 for c > 0 and 0 otherwise.
    if (sd == 0.0) return (c_ > 0.0) ? 1.0 : 0.0;
    if (lmin_ == 0.0 && lmax_ == 0.0 && sigma == 0.0) {
        fault = DaviesFault::InvalidParameters;
        return std::nullopt;
    }
    sd = std::sqrt(sd);
    const double almx = (lmax_ < -lmin_) ? -lmin_ : lmax_;

    // Starting values for the truncation point and the cut-offs.
    double utx = 16.0 / sd;
    double up = 4.5 / sd;
    double un = -up;
    findu(utx, 0.5 * acc1);
    // A convergence factor is tried only when c != 0 and the largest |lb| is above 0.07 sd. It is
    // kept only if the truncation bound with it stays below 0.2 acc1; sigsq_ then grows by tausq
    // and the truncation point is found again at a quarter of the accuracy.
    if (c_ != 0.0 && almx > 0.07 * sd) {
        const double tausq = 0.25 * acc1 / cfe(c_);
        if (fail_) {
            fail_ = false;
        } else if (truncation(utx, tausq) < 0.2 * acc1) {
            sigsq_ = sigsq_ + tausq;
            findu(utx, 0.25 * acc1);
            trace[5] = std::sqrt(tausq);
        }
    }
    trace[4] = utx;
    acc1 = 0.5 * acc1;

    double intv, xnt;
    for (;;) {
        const double d1 = ctff(acc1, up) - c_;
        // A negative d1 puts c above the upper cut-off, so the probability is taken as 1; a
        // negative d2 likewise gives 0.
        if (d1 < 0.0) return 1.0;
        const double d2 = c_ - ctff(acc1, un);
        if (d2 < 0.0) return 0.0;
        // The step is 2 pi over the wider of the two distances, and xnt = utx / intv terms are
        // needed. Up to 1.5 xntm terms are accepted; for example, acc1 = 1e-4 gives xntm = 300 and
        // at most 450 terms.
        intv = 2.0 * kPi / ((d1 > d2) ? d1 : d2);
        xnt = utx / intv;
        const double xntm = 3.0 / std::sqrt(acc1);
        if (xnt <= xntm * 1.5) break;
        // Too many terms: an auxiliary integration with a convergence factor
        // first, then a new range.
        if (xntm > xlim) {
            fault = DaviesFault::AccuracyNotReached;
            return std::nullopt;
        }
        // The auxiliary pass uses ntm terms. If its frequency 2 pi / intv1 does not exceed |c|, or
        // cfe fails, the loop ends and the main integration proceeds with the current step.
        const int ntm = static_cast<int>(std::floor(xntm + 0.5));
        const double intv1 = utx / ntm;
        const double x = 2.0 * kPi / intv1;
        if (x <= std::fabs(c_)) break;
        const double tausq = 0.33 * acc1 / (1.1 * (cfe(c_ - x) + cfe(c_ + x)));
        if (fail_) break;
        // Part of the accuracy goes to the auxiliary pass, and its terms count against xlim. The
        // added tausq then widens sigsq_ for the next round.
        acc1 = 0.67 * acc1;
        integrate(ntm, intv1, tausq, false);
        xlim = xlim - xntm;
        sigsq_ = sigsq_ + tausq;
        trace[2] = trace[2] + 1;
        trace[1] = trace[1] + ntm + 1;
        findu(utx, 0.25 * acc1);
        acc1 = 0.75 * acc1;
    }

    trace[3] = intv;
    if (xnt > xlim) {
        fault = DaviesFault::AccuracyNotReached;
        return std::nullopt;
    }
    const int nt = static_cast<int>(std::floor(xnt + 0.5));
    integrate(nt, intv, 0.0, true);
    trace[2] = trace[2] + 1;
    trace[1] = trace[1] + nt + 1;
    // intl_ may already hold auxiliary sums; the distribution function is 1/2 minus the whole sum.
    const double qfval = 0.5 - intl_;
    trace[0] = ersm_;

    // Round-off test against the caller's accuracy.
    up = ersm_;
    // If adding acc / 10 to ersm_, scaled by 1, 2, 4 or 8, leaves it unchanged, the error sum
    // dwarfs the requested accuracy. RoundOff is flagged, but the value is still returned.
    const double x = up + acc / 10.0;
    for (int m = 1; m <= 8; m = m * 2) {
        if (m * x == m * up) fault = DaviesFault::RoundOff;
    }
    return qfval;
}

std::optional<double> Davies::run(double sigma, double acc, std::array<double, 7>& trace,
                                  DaviesFault& fault) {
    // The trace is filled below as follows: [0] error sum, [1] terms, [2] integrations, [3] step,
    // [4] truncation point, [5] convergence-factor sd, [6] counted calls.
    trace.fill(0.0);
    fault = DaviesFault::None;
    std::optional<double> res;
    try {
        res = evaluate(sigma, acc, trace, fault);
    } catch (const CounterLimit&) {
        fault = DaviesFault::CallLimitExceeded;
        res.reset();
    }
    trace[6] = count_;
    return res;
}

}  // namespace

DaviesResult qfc(const QuadFormProblem& q, double c, const DaviesOptions& options) {
    DaviesResult out;
    // r comes from lb alone, so nc and n need at least as many entries. A bad_alloc, as from
    // allocating th_, yields OutOfMemory with no value.
    const int r = static_cast<int>(q.lb.size());
    try {
        Davies davies(q.lb, q.nc, q.n, r, c, options.lim);
        out.cdf = davies.run(q.sigma, options.acc, out.trace, out.fault);
    } catch (const std::bad_alloc&) {
        out.trace.fill(0.0);
        out.fault = DaviesFault::OutOfMemory;
        out.cdf.reset();
    }
    return out;
}
