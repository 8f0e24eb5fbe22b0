// Accuracy and cost of the gene-level p-values (maxScorePvalue, skatPvalue).
//
// Built by `make bench` (build/release/bench/pvalue_accuracy); run as
//   pvalue_accuracy [max | skat]
// Results recorded in bench/pvalue_accuracy.txt (max) and bench/skat_accuracy.txt
// (skat).
#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "pvalue/reference_tails.h"
#include "pvalue/combination.h"

namespace {

enum class Method { MaxScore, Skat };

// The statistic, the p-value (NaN when empty) and the status name.
struct Out {
    double T, p;
    std::string status;
};

Out run(Method method, const std::vector<double>& U, const std::vector<std::vector<double>>& V) {
    const int m = static_cast<int>(U.size());
    DVector u = dvector(0, m - 1), w = dvector(0, m - 1);
    DMatrix v = dmatrix(0, m - 1, 0, m - 1);
    for (int i = 0; i < m; ++i) {
        u[i] = U[i];
        w[i] = 1;
        for (int j = 0; j < m; ++j) v[i][j] = V[i][j];
    }
    const GenePvalue r = method == Method::MaxScore ? maxScorePvalue(m, u, v)
                                                    : skatPvalue(m, u, v, w);
    return {r.statistic, r.pvalue.value_or(std::nan("")), std::string(pvalueStatusName(r.status))};
}

std::vector<std::vector<double>> equi(int k, double rho) {
    std::vector<std::vector<double>> V(k, std::vector<double>(k, rho));
    for (int i = 0; i < k; ++i) V[i][i] = 1;
    return V;
}

// Processor time of this (single-threaded) process, so that the figures do
// not depend on the load others put on a shared machine.
double cpu_now() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
double seconds_since(double t0) {
    return cpu_now() - t0;
}

// Threshold T at which the exact tail equals p (the tail falls with T).
template <class Tail>
double threshold_for(double p, Tail tail) {
    double lo = 0, hi = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        if (tail(mid) > p) lo = mid;
        else hi = mid;
    }
    return (lo + hi) / 2;
}

// Largest relative error per range of the exact p-value; below 1e-4 the
// error is also shown relative to the promise max(2 %, 1e-8 / p).
struct Worst {
    double above = 0, middle = 0, below = 0, below_promise = 0;
    void add(double exact, double rel) {
        const double a = std::fabs(rel);
        if (exact >= 0.1) above = std::max(above, a);
        else if (exact >= 1e-4) middle = std::max(middle, a);
        else {
            below = std::max(below, a);
            below_promise = std::max(below_promise, a / std::max(0.02, 1e-8 / exact));
        }
    }
    void print(const char* what) const {
        std::printf("largest relative error %s: p>=0.1 %.2e, 1e-4<=p<0.1 %.2e, p<1e-4 %.2e "
                    "(%.2f of the promise max(2%%, 1e-8 abs))\n",
                    what, above, middle, below, below_promise);
    }
};

const double kTargets[] = {0.5, 0.1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};

// Over every call of the maximum statistic: the largest and the mean
// relative error per range of p, and the processor time.
struct Overall {
    Worst worst;
    double sum[3] = {}, seconds = 0, slowest = 0;
    int count[3] = {};
    void add(double exact, double rel, double secs) {
        worst.add(exact, rel);
        const int r = exact >= 0.1 ? 0 : exact >= 1e-4 ? 1 : 2;
        sum[r] += std::fabs(rel);
        ++count[r];
        seconds += secs;
        slowest = std::max(slowest, secs);
    }
    void print() const {
        worst.print("over all cases");
        std::printf("mean relative error over all cases: p>=0.1 %.2e (%d), 1e-4<=p<0.1 %.2e (%d), "
                    "p<1e-4 %.2e (%d)\n",
                    sum[0] / std::max(1, count[0]), count[0], sum[1] / std::max(1, count[1]),
                    count[1], sum[2] / std::max(1, count[2]), count[2]);
        std::printf("processor time: %.3f s over %d calls, slowest call %.4f s\n", seconds,
                    count[0] + count[1] + count[2], slowest);
    }
};
Overall overall;

// One line per target p-value for correlation matrix V through the
// combination; `exact` gives the true tail at a threshold.
template <class Tail>
void sweep(const char* label, const std::vector<std::vector<double>>& V, Tail exact_tail,
           double pmin, Worst& worst) {
    const int k = static_cast<int>(V.size());
    for (const double target : kTargets) {
        if (target < pmin) break;
        const double T = threshold_for(target, exact_tail);
        const double exact = exact_tail(T);
        std::vector<double> U(k, 0.0);
        U[0] = T;
        const double t0 = cpu_now();
        const Out o = run(Method::MaxScore, U, V);
        const double secs = seconds_since(t0);
        const double rel = o.p / exact - 1;
        worst.add(exact, rel);
        overall.add(exact, rel, secs);
        std::printf("%-22s %-3d %-6.3f  %.4e   %.4e   %+.2e  %-8s %.4f\n", label, k, T, exact,
                    o.p, rel, o.status.c_str(), secs);
        std::fflush(stdout);
    }
}

// Correlations of nested variable-threshold burdens with n_i = i + 1 carriers:
// r_i = sqrt(n_i / n_{i+1}) between neighbours.
std::vector<std::vector<double>> nested(int k, std::vector<double>& r) {
    r.assign(static_cast<std::size_t>(k - 1), 0.0);
    for (int i = 0; i < k - 1; ++i) r[i] = std::sqrt((i + 1.0) / (i + 2.0));
    std::vector<std::vector<double>> V(k, std::vector<double>(k, 1.0));
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j) {
            double c = 1;
            for (int l = i; l < j; ++l) c *= r[l];
            V[i][j] = V[j][i] = c;
        }
    return V;
}

std::vector<std::vector<double>> factor(const std::vector<double>& a) {
    const int k = static_cast<int>(a.size());
    std::vector<std::vector<double>> V(k, std::vector<double>(k, 1.0));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            if (i != j) V[i][j] = a[i] * a[j];
    return V;
}

}  // namespace

int main(int argc, char** argv) {
    // "skat" runs the SKAT part alone; "max" the maximum statistic alone.
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool skat_only = mode == "skat";
    if (!skat_only) {
    std::printf("== Maximum statistic through maxScorePvalue, vs independent exact tails\n");
    std::printf("case                   k   T       exact        computed     rel.err   status   seconds\n");
    for (const int k : {2, 3, 5, 10, 15, 19}) {
        for (const double rho : {0.1, 0.5, 0.9, 0.95}) {
            Worst worst;
            char label[64];
            std::snprintf(label, sizeof label, "equi rho=%.2f", rho);
            sweep(label, equi(k, rho),
                  [&](double T) { return reference::max_abs_normal_tail_equicorrelated(k, rho, T); },
                  1e-8, worst);
            std::snprintf(label, sizeof label, "k=%d equi rho=%.2f", k, rho);
            worst.print(label);
        }
    }
    for (const int k : {5, 10, 15, 19}) {
        std::vector<double> r;
        const auto V = nested(k, r);
        Worst worst;
        sweep("nested VT", V, [&](double T) { return reference::max_abs_normal_tail_markov(r, T); },
              1e-8, worst);
        char label[64];
        std::snprintf(label, sizeof label, "k=%d nested VT", k);
        worst.print(label);
    }
    {
        const std::vector<double> a = {0.9, -0.8, 0.95, 0.3, -0.6, 0.85, 0.7};
        Worst worst;
        sweep("factor, mixed signs", factor(a),
              [&](double T) { return reference::max_abs_normal_tail_factor(a, T); }, 1e-8, worst);
        worst.print("k=7 factor mixed signs");
    }
    overall.print();
    }
    if (mode == "max") return 0;
    std::printf("\n== SKAT through skatPvalue, eigenvalues 1/(j+1), vs inversion on the saddlepoint line\n");
    std::printf("m    q          exact        computed     rel.err   status   seconds\n");
    for (const int m : {5, 10, 19}) {
        std::vector<double> lambda(m);
        double mean = 0;
        for (int j = 0; j < m; ++j) mean += lambda[j] = 1.0 / (j + 1);
        std::vector<std::vector<double>> V(m, std::vector<double>(m, 0.0));
        for (int j = 0; j < m; ++j) V[j][j] = lambda[j];
        const reference::ChisqMix mix{lambda, {}, {}, 0};
        double worst = 0;
        for (double q = 1.5 * mean;; q *= 1.3) {
            const double exact = reference::chisq_mix_tail_reference(mix, q);
            if (exact < 1e-10) break;
            std::vector<double> U(m, 0.0);
            U[0] = std::sqrt(q);
            const double t0 = cpu_now();
            const Out o = run(Method::Skat, U, V);
            const double secs = seconds_since(t0);
            const double rel = o.p / exact - 1;
            worst = std::max(worst, std::fabs(rel));
            std::printf("%-4d %-9.3f  %.4e   %.4e   %+.2e  %-8s %.3f\n", m, q, exact, o.p, rel,
                        o.status.c_str(), secs);
            std::fflush(stdout);
        }
        std::printf("largest relative error m=%d: %.3g\n", m, worst);
    }

    // Closed forms from p near 1 to the smallest double: pairs of equal
    // eigenvalues (sums of exponentials) and equal eigenvalues (a scaled
    // chi-square); per range of p the largest error (absolute at and above
    // 1e-6, where Davies' 1 - F is taken to 1e-8, relative below), and the
    // calls flagged "may not be accurate".
    std::printf("\n== SKAT through skatPvalue, closed-form tails from 1 to 1e-300\n");
    struct Family {
        const char* name;
        std::vector<double> lambda;
        std::vector<double> distinct;  // pairs: the distinct values
        int df = 0;                    // equal: degrees of freedom
    };
    const Family families[] = {
        {"pairs 2,1,0.5", {2, 2, 1, 1, 0.5, 0.5}, {2, 1, 0.5}},
        {"pairs 3,0.1", {3, 3, 0.1, 0.1}, {3, 0.1}},
        {"pairs 5,4,3,2,1", {5, 5, 4, 4, 3, 3, 2, 2, 1, 1}, {5, 4, 3, 2, 1}},
        {"equal 0.7 x5", {0.7, 0.7, 0.7, 0.7, 0.7}, {}, 5},
        {"equal 1 x12", std::vector<double>(12, 1.0), {}, 12},
    };
    std::printf("family             p>=1e-6 abs  1e-12<=p<1e-6 rel  p<1e-12 rel  flagged  seconds\n");
    for (const Family& f : families) {
        const int m = static_cast<int>(f.lambda.size());
        std::vector<std::vector<double>> V(m, std::vector<double>(m, 0.0));
        for (int j = 0; j < m; ++j) V[j][j] = f.lambda[j];
        double upper = 0, middle = 0, lower = 0, secs = 0;
        int flagged = 0;
        for (double q = 0.5;; q *= 1.05) {
            const double exact = f.df > 0 ? gsl_cdf_chisq_Q(q / f.lambda[0], f.df)
                                          : reference::paired_chisq_tail(f.distinct, q);
            if (exact < 1e-300) break;
            std::vector<double> U(m, 0.0);
            U[0] = std::sqrt(q);
            const double t0 = cpu_now();
            const Out o = run(Method::Skat, U, V);
            secs += seconds_since(t0);
            if (o.status != "accurate") ++flagged;
            if (exact >= 1e-6) upper = std::max(upper, std::fabs(o.p - exact));
            else if (exact >= 1e-12) middle = std::max(middle, std::fabs(o.p / exact - 1));
            else lower = std::max(lower, std::fabs(o.p / exact - 1));
        }
        std::printf("%-18s %.2e     %.2e          %.2e     %-8d %.2f\n", f.name, upper, middle, lower, flagged, secs);
    }
}
