// Accuracy and cost of the SKAT-O p-value (pvalue/skato.h), and how far the
// moment-matched approximation of Lee, Wu and Lin (2012) would be off.
//
// Built by `make bench` (build/release/bench/skato_accuracy); run by
// bench/run.sh as
//   skato_accuracy FIXTURES [random-genes-per-target]
// with FIXTURES the tests/fixtures folder. Results recorded in
// bench/skato_accuracy.txt.
//
// 1. The genes of the reference runs and the synthetic tail genes against
//    their exact values (tests/fixtures/omnibus, an independent
//    implementation), with the moment-matched value the same source gives.
// 2. Seeded random genes (rare variants of a simulated cohort, Beta(1, 25)
//    weights, null scores plus an effect of one sign or of mixed signs scaled
//    so that T is 1e-1 ... 1e-12): against the direction-conditioned Monte
//    Carlo estimate
//    (tests/support/skato_reference.h), and the moment-matched approximation
//    (the remainder beyond the burden direction taken as independent of it,
//    matched by mean, variance and kurtosis, with the exact quantiles)
//    against the exact value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pvalue/skato.h"
#include "support/omnibus_fixtures.h"
#include "support/skato_reference.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

double cpu_now() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Run {
    SkatoPvalue result;
    double seconds = 0;
};

Run run(const std::vector<double>& S, const Matrix& Phi) {
    const int m = static_cast<int>(S.size());
    DVector s = dvector(0, m - 1);
    DMatrix p = dmatrix(0, m - 1, 0, m - 1);
    for (int i = 0; i < m; ++i) {
        s[i] = S[static_cast<std::size_t>(i)];
        for (int j = 0; j < m; ++j) p[i][j] = Phi[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
    const double t0 = cpu_now();
    Run r;
    r.result = skatoPvalue(m, s, p);
    r.seconds = cpu_now() - t0;
    return r;
}

double beta_weight(double maf) { return 25 * std::pow(1 - maf, 24); }

// Ranges of the exact p-value the errors are summarised over.
const double kEdges[] = {1.0, 1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 0.0};
constexpr int kRanges = 6;
int range_of(double p) {
    int r = 0;
    while (r + 1 < kRanges && p < kEdges[r + 1]) ++r;
    return r;
}
std::string range_name(int r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%.0e, %.0e)", kEdges[r + 1], kEdges[r]);
    return buf;
}

// Relative errors collected per range.
struct Errors {
    std::vector<double> by[kRanges];
    void add(double exact, double rel) { by[range_of(exact)].push_back(rel); }
    void print(const char* what) const {
        std::printf("%s\n  %-18s %5s %12s %12s %12s\n", what, "exact p", "genes", "median", "largest |.|",
                    "share < 0");
        for (int r = 0; r < kRanges; ++r) {
            std::vector<double> v = by[r];
            if (v.empty()) continue;
            std::sort(v.begin(), v.end());
            double worst = 0;
            int negative = 0;
            for (const double x : v) {
                worst = std::max(worst, std::fabs(x));
                negative += x < 0;
            }
            std::printf("  %-18s %5zu %+12.2e %12.2e %12.2f\n", range_name(r).c_str(), v.size(),
                        v[v.size() / 2], worst, static_cast<double>(negative) / v.size());
        }
    }
};

void reference_values(const std::string& fixtures) {
    std::vector<omnibus_fixtures::Problem> problems =
        omnibus_fixtures::reference_genes(fixtures + "/omnibus", fixtures + "/reference/expected");
    for (const auto& p : omnibus_fixtures::tail_cases(fixtures + "/omnibus")) problems.push_back(p);
    std::printf("== 1. Reference genes and synthetic tail genes against their exact values\n");
    std::printf("%-28s %3s  %-11s %-11s %-10s %-10s %s\n", "gene", "m", "exact", "computed", "rel.err",
                "moment", "seconds");
    Errors ours, moment;
    double worstPromise = 0, slowest = 0;
    for (const omnibus_fixtures::Problem& p : problems) {
        std::vector<std::size_t> use;
        for (std::size_t i = 0; i < p.U.size(); ++i)
            if (p.V[i][i] > 0) use.push_back(i);
        std::vector<double> S;
        Matrix Phi(use.size(), std::vector<double>(use.size()));
        for (std::size_t a = 0; a < use.size(); ++a) {
            S.push_back(beta_weight(p.maf[use[a]]) * p.U[use[a]]);
            for (std::size_t b = 0; b < use.size(); ++b)
                Phi[a][b] = beta_weight(p.maf[use[a]]) * beta_weight(p.maf[use[b]]) * p.V[use[a]][use[b]];
        }
        const Run r = run(S, Phi);
        const double exact = p.expected.at("p_skato");
        const double computed = r.result.pvalue.value_or(std::nan(""));
        const double rel = computed / exact - 1;
        const double mom = p.expected.at("p_skato_moment_approx") / exact - 1;
        ours.add(exact, rel);
        moment.add(exact, mom);
        worstPromise = std::max(worstPromise, std::fabs(rel) / (exact >= 1e-8 ? 0.02 : 0.05));
        slowest = std::max(slowest, r.seconds);
        std::printf("%-28s %3zu  %.4e  %.4e  %+.2e  %+.2e  %.4f\n", p.label.c_str(), use.size(), exact,
                    computed, rel, mom, r.seconds);
    }
    ours.print("SKAT-O (this program) against the exact values:");
    moment.print("Moment-matched approximation (the reference's column) against the exact values:");
    std::printf("largest error as a share of the promise (2 %% down to 1e-8, 5 %% below): %.2e; "
                "slowest gene %.4f s\n\n", worstPromise, slowest);
}

// A random gene: m rare variants in n subjects (frequencies up to 5 %, some
// variants copies or sums of others), centred genotypes G, Phi = W G'G W;
// scores S = W G'(e + effect) for standard normal e.
struct Gene {
    Matrix G;
    std::vector<double> w;
    Matrix Phi;
};
Gene random_gene(int m, int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unif(0, 1);
    Gene g;
    g.G.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(m)));
    std::vector<double> maf(static_cast<std::size_t>(m));
    for (double& f : maf) f = 0.001 + 0.049 * unif(rng) * unif(rng);
    for (auto& row : g.G)
        for (int j = 0; j < m; ++j) row[j] = (unif(rng) < maf[j]) + (unif(rng) < maf[j]);
    if (m >= 6 && unif(rng) < 0.3)
        for (auto& row : g.G) row[5] = row[4];
    for (int j = 0; j < m; ++j) {
        double mean = 0;
        for (const auto& row : g.G) mean += row[j];
        mean /= n;
        for (auto& row : g.G) row[j] -= mean;
        g.w.push_back(beta_weight(maf[j]));
    }
    g.Phi.assign(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(m), 0.0));
    for (const auto& row : g.G)
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) g.Phi[a][b] += g.w[a] * g.w[b] * row[a] * row[b];
    return g;
}

// T of scores S, or NaN.
double minimum_of(const std::vector<double>& S, const Matrix& Phi) {
    return run(S, Phi).result.minimum.value_or(std::nan(""));
}

void random_genes(int perTarget) {
    std::printf("== 2. Random genes: against the direction-conditioned Monte Carlo (200,000 "
                "directions; z = (p - mc) / se where se < 5 %% of p), and the moment-matched "
                "approximation against the exact value\n");
    std::printf("%3s %-9s %-11s %-11s %9s %-10s %-10s %s\n", "m", "effect", "T", "computed", "z",
                "mc se/p", "moment", "seconds");
    std::mt19937_64 rng(20260611);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unif(0, 1);
    Errors moment;
    double worstZ = 0;
    std::map<int, double> slowest, total;
    std::map<int, int> count;
    const double targets[] = {1e-1, 1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12};
    for (const int m : {3, 6, 12, 25, 40}) {
        for (int kind = 0; kind < 2; ++kind) {
            for (const double target : targets) {
                for (int rep = 0; rep < perTarget; ++rep) {
                    const int n = 400;
                    const Gene g = random_gene(m, n, rng);
                    // Null scores W G'e plus an effect W G'G beta on about half of
                    // the variants, of one sign or of mixed signs, scaled so that
                    // T reaches the target.
                    std::vector<double> S0(static_cast<std::size_t>(m), 0.0), d(static_cast<std::size_t>(m), 0.0);
                    std::vector<double> beta(static_cast<std::size_t>(m));
                    for (int j = 0; j < m; ++j)
                        beta[j] = (unif(rng) < 0.5 ? 1.0 : 0.0) * (kind == 1 && unif(rng) < 0.5 ? -1 : 1);
                    beta[0] = 1;
                    for (const auto& row : g.G) {
                        const double e = normal(rng);
                        double effect = 0;
                        for (int j = 0; j < m; ++j) effect += beta[j] * row[j];
                        for (int j = 0; j < m; ++j) {
                            S0[j] += g.w[j] * row[j] * e;
                            d[j] += g.w[j] * row[j] * effect;
                        }
                    }
                    auto scores = [&](double c) {
                        std::vector<double> S(S0);
                        for (int j = 0; j < m; ++j) S[j] += c * d[j];
                        return S;
                    };
                    double lo = 0, hi = 1;
                    while (minimum_of(scores(hi), g.Phi) > target && hi < 1e6) hi *= 2;
                    for (int it = 0; it < 40; ++it) {
                        const double mid = 0.5 * (lo + hi);
                        if (minimum_of(scores(mid), g.Phi) > target) lo = mid;
                        else hi = mid;
                    }
                    const std::vector<double> S = scores(0.5 * (lo + hi));
                    const Run r = run(S, g.Phi);
                    if (!r.result.pvalue) {
                        std::printf("%3d no p-value (T %g)\n", m, r.result.minimum.value_or(std::nan("")));
                        continue;
                    }
                    const double p = *r.result.pvalue;
                    const skato_reference::Setup s = skato_reference::setup(S, g.Phi);
                    const skato_reference::Estimate mc = skato_reference::montecarlo(s, 200000, 11 + rep);
                    const double mom = skato_reference::moment_matched(S, g.Phi) / p - 1;
                    const double relSe = mc.standardError / mc.value;
                    char z[32] = "        -";
                    if (relSe < 0.05) {
                        const double zz = (p - mc.value) / mc.standardError;
                        worstZ = std::max(worstZ, std::fabs(zz));
                        std::snprintf(z, sizeof z, "%+9.2f", zz);
                    }
                    moment.add(p, mom);
                    slowest[m] = std::max(slowest[m], r.seconds);
                    total[m] += r.seconds;
                    ++count[m];
                    std::printf("%3d %-9s %.4e  %.4e  %s %.2e   %+.2e  %.4f\n", m,
                                kind == 0 ? "one-sign" : "mixed", *r.result.minimum, p, z, relSe, mom,
                                r.seconds);
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf("largest |z| against the Monte Carlo: %.2f\n", worstZ);
    moment.print("Moment-matched approximation against the exact value (random genes):");
    std::printf("seconds per gene by number of variants:");
    for (const auto& [m, t] : total) std::printf("  m=%d mean %.4f max %.4f;", m, t / count[m], slowest[m]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: skato_accuracy FIXTURES [random-genes-per-target]\n");
        return 2;
    }
    reference_values(argv[1]);
    random_genes(argc > 2 ? std::atoi(argv[2]) : 1);
    return 0;
}
