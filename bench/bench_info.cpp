// Side-by-side timings of the likelihood routines of one primary-trait gene
// at study size, optimised against straightforward forms:
//   - the EM fit (fitTdsEm against fitTdsEmReference), with the rate of
//     exponentials of the E-step;
//   - the information step of the full-model fit: covariance of (beta, eta,
//     sigma^2) by the Woodbury path (tdsCovarianceLeading) against the
//     K x K route (louisInformation, constrainSupport, invv);
//   - the score variance of the burden test at the null fit
//     (PrimaryLikelihoodEngine::scoreOne on its shared null) against the K x K
//     inverse of the constrained information;
//   - a whole T1 gene (full-model fit + score test), with and without reuse of
//     the null model.
//
// Usage: bench_info PHENO_SEQ PHENO_NONSEQ [-nsec N] [-rounding N] [-n0 N] [-reps R] [-noref]
// The phenotype files are those of the program (primary trait first, then
// -nsec secondary traits, then covariates; -nsec N skips N columns).
// Times are CPU seconds of the (single) thread, best of R repetitions (one
// run for the references).
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/containers.h"
#include "numeric/heap_tuning.h"
#include "numeric/linalg.h"
#include "numeric/vector_exp.h"
#include "stats/em_tds.h"
#include "support/em_tds_reference.h"
#include "stats/rounding.h"
#include "stats/primary_likelihood_engine.h"

namespace {

struct Problem {
    int n = 0, n10 = 0, n1 = 0, p = 0;
    IVector c10;
    DVector y10;
    DVector g;  // burden score
    DMatrix z;  // intercept and covariates
};

std::vector<std::vector<std::string>> readTable(const std::string& path, bool header) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "bench_info: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<std::vector<std::string>> rows;
    std::string line;
    if (header) std::getline(in, line);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string x;
        while (std::getline(ss, x, '\t')) f.push_back(x);
        rows.push_back(f);
    }
    return rows;
}

double field(const std::string& s) {
    if (s.rfind("NA", 0) == 0) return NAN;
    return std::strtod(s.c_str(), nullptr);
}

// spread > 0: the non-sequenced values are moved to the nearest of `spread`
// equally spaced points over their range instead of being rounded, which
// gives close to `spread` distinct values.
Problem loadProblem(const std::string& seqFile, const std::string& nonseqFile, int nsec,
                    long rounding, int spread) {
    const auto seq = readTable(seqFile, true);
    const auto nonseq = readTable(nonseqFile, false);
    Problem P;
    P.n1 = static_cast<int>(seq.size());
    const int N0 = static_cast<int>(nonseq.size());
    const int ncov = static_cast<int>(seq[0].size()) - 1 - nsec;
    P.p = ncov + 1;
    P.n = P.n1 + N0;

    // Primary trait of everyone rounded together, as the program does.
    DVector all = dvector(0, P.n - 1), rounded = dvector(0, P.n - 1);
    for (int i = 0; i < P.n1; i++) all[i] = field(seq[i][0]);
    for (int t = 0; t < N0; t++) all[P.n1 + t] = field(nonseq[t][0]);
    rounded = roundToDistinctLimit(rounding, P.n, all).values;
    DVector y0 = dvector(0, N0 - 1);
    for (int t = 0; t < N0; t++) y0[t] = rounded[P.n1 + t];
    if (spread > 1) {
        double lo = all[P.n1], hi = all[P.n1];
        for (int t = 0; t < N0; t++) {
            lo = std::min(lo, all[P.n1 + t]);
            hi = std::max(hi, all[P.n1 + t]);
        }
        const double step = (hi - lo) / (spread - 1);
        for (int t = 0; t < N0; t++) y0[t] = lo + step * std::round((all[P.n1 + t] - lo) / step);
    }
    const DistinctValues distinct = distinctValues(N0, y0);
    const int n0 = distinct.count;
    const DVector& uniq = distinct.values;
    const IVector& where = distinct.index;
    P.n10 = P.n1 + n0;
    P.y10 = dvector(0, P.n10 - 1);
    P.c10 = ivector(0, P.n10 - 1);
    for (int i = 0; i < P.n1; i++) {
        P.y10[i] = rounded[i];
        P.c10[i] = 1;
    }
    for (int t = 0; t < n0; t++) P.y10[P.n1 + t] = uniq[t];
    for (int t = 0; t < N0; t++) P.c10[P.n1 + where[t]]++;

    // Intercept, then the covariates; one with many values standardised.
    P.z = dmatrix(0, P.n1 - 1, 0, P.p - 1);
    for (int i = 0; i < P.n1; i++) P.z[i][0] = 1.0;
    for (int k = 0; k < ncov; k++) {
        std::vector<double> v(P.n1);
        double sum = 0, sum2 = 0;
        int cnt = 0;
        bool binary = true;
        for (int i = 0; i < P.n1; i++) {
            v[i] = field(seq[i][1 + nsec + k]);
            if (std::isnan(v[i])) continue;
            if (v[i] != 0.0 && v[i] != 1.0) binary = false;
            sum += v[i];
            sum2 += v[i] * v[i];
            cnt++;
        }
        const double mean = sum / cnt, sd = std::sqrt((sum2 - cnt * mean * mean) / (cnt - 1));
        for (int i = 0; i < P.n1; i++) {
            double x = std::isnan(v[i]) ? (binary ? 0.0 : mean) : v[i];
            P.z[i][k + 1] = binary ? x : (x - mean) / sd;
        }
    }
    // A burden score of a rare-variant gene: about 4 % carriers.
    std::mt19937 rng(2013);
    std::bernoulli_distribution carrier(0.02);
    P.g = dvector(0, P.n1 - 1);
    for (int i = 0; i < P.n1; i++) P.g[i] = double(carrier(rng)) + double(carrier(rng));
    return P;
}

DMatrix fullDesign(const Problem& P) {
    DMatrix x = dmatrix(0, P.n1 - 1, 0, P.p);
    for (int i = 0; i < P.n1; i++) {
        x[i][0] = P.g[i];
        for (int d = 0; d < P.p; d++) x[i][d + 1] = P.z[i][d];
    }
    return x;
}

// CPU seconds of this thread: on a machine shared with other work, the CPU
// time of a single-threaded step is its cost, while wall time also counts
// the waits for a core.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double seconds(const std::function<void()>& f) {
    const double t0 = cpuNow();
    f();
    return cpuNow() - t0;
}

double best(int reps, const std::function<void()>& f) {
    double b = 1e300;
    for (int r = 0; r < reps; r++) b = std::min(b, seconds(f));
    return b;
}

double relDiff(double a, double b) {
    const double scale = std::max(std::fabs(a), std::fabs(b));
    return scale == 0.0 ? 0.0 : std::fabs(a - b) / scale;
}

TdsSample sampleWith(const Problem& P, const DMatrix& x, int m) {
    return TdsSample{P.n, P.n10, P.n1, P.c10, P.y10, x, m};
}

// Leading (m + 1) x (m + 1) block of J^-1 by the K x K route.
void referenceCovariance(const Problem& P, const DMatrix& x, int mx, const TdsFit& fit,
                         bool crossTerms, DMatrix& omega, double& tLouis, double& tInv) {
    const int K = mx + 1 + P.n1;
    DMatrix J;
    tLouis = seconds([&] {
        J = constrainSupport(louisInformation(sampleWith(P, x, mx), fit, crossTerms), K, mx + 1);
    });
    tInv = seconds([&] { invv(J, K - 1); });
    omega = dmatrix(0, mx, 0, mx);
    for (int a = 0; a <= mx; a++)
        for (int b = 0; b <= mx; b++) omega[a][b] = J[a + 1][b + 1];
}

void row(const char* what, double optimised, double reference, const std::string& note) {
    if (reference > 0)
        std::printf("%-44s %10.4f %10.4f %8.1fx  %s\n", what, optimised, reference,
                    reference / optimised, note.c_str());
    else
        std::printf("%-44s %10.4f %10s %9s  %s\n", what, optimised, "-", "-", note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    keepLargeBlocksOnHeap();  // as the program does
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_info PHENO_SEQ PHENO_NONSEQ [-nsec N] [-rounding N] [-n0 N] [-reps R] [-noref]\n");
        return 2;
    }
    int nsec = 2, reps = 3, spread = 0;
    long rounding = 500;
    bool withRef = true;
    for (int a = 3; a < argc; a++) {
        const std::string o = argv[a];
        if (o == "-nsec" && a + 1 < argc) nsec = std::atoi(argv[++a]);
        else if (o == "-rounding" && a + 1 < argc) rounding = std::atol(argv[++a]);
        else if (o == "-reps" && a + 1 < argc) reps = std::atoi(argv[++a]);
        else if (o == "-n0" && a + 1 < argc) spread = std::atoi(argv[++a]);
        else if (o == "-noref") withRef = false;
    }
    const Problem P = loadProblem(argv[1], argv[2], nsec, rounding, spread);
    const int n0 = P.n10 - P.n1;
    const DMatrix x = fullDesign(P);
    const int m = P.p + 1;
    std::printf("Problem: n1 = %d sequenced, %d non-sequenced in n0 = %d distinct values, "
                "p = %d (intercept + %d covariates), K = %d; exp variant: %s\n",
                P.n1, P.n - P.n1, n0, P.p, P.p - 1, m + 1 + P.n1,
                expVariantName(expArrayVariant()));
    std::printf("%-44s %10s %10s %9s  %s\n", "step (CPU seconds, best of runs)", "optimised",
                "reference", "speed-up", "agreement / notes");

    // EM of the full model (burden score and covariates).
    const TdsSample full = sampleWith(P, x, m);
    const TdsSample nullSample = sampleWith(P, P.z, P.p);
    TdsFit fit, fitRef;
    const double tEm = best(reps, [&] { fit = fitTdsEm(full); });
    double tEmRef = 0;
    std::string emNote;
    if (withRef) {
        tEmRef = seconds([&] {
            fitRef = fitTdsEmReference(full);
        });
        double d = relDiff(fit.sigma11, fitRef.sigma11);
        for (int k = 0; k < m; k++) d = std::max(d, relDiff(fit.eta[k], fitRef.eta[k]));
        for (int i = 0; i < P.n1; i++) d = std::max(d, relDiff(fit.qm[i], fitRef.qm[i]));
        char buf[160];
        std::snprintf(buf, sizeof buf, "iterations %d / %d, max rel diff %.1e", fit.em.iterations,
                      fitRef.em.iterations, d);
        emNote = buf;
    } else {
        emNote = "iterations " + std::to_string(fit.em.iterations);
    }
    const double pairs = double(P.n1) * n0 * fit.em.iterations;
    row("EM fit, full model (m = p + 1)", tEm, tEmRef, emNote);
    {
        char buf[200];
        if (withRef)
            std::snprintf(buf, sizeof buf, "exp/s: %.3g optimised, %.3g reference", pairs / tEm,
                          double(P.n1) * n0 * fitRef.em.iterations / tEmRef);
        else
            std::snprintf(buf, sizeof buf, "exp/s: %.3g", pairs / tEm);
        row("  per E-step iteration", tEm / fit.em.iterations,
            withRef ? tEmRef / fitRef.em.iterations : 0, buf);
    }

    // Information step of the full-model fit.
    DMatrix omega;
    const double tCov = best(reps, [&] { omega = tdsCovarianceLeading(full, fit, false); });
    if (withRef) {
        DMatrix omegaRef;
        double tLouis = 0, tInv = 0;
        referenceCovariance(P, x, m, fit, false, omegaRef, tLouis, tInv);
        double d = 0;
        for (int a = 0; a <= m; a++)
            for (int b = 0; b <= m; b++)
                d = std::max(d, std::fabs(omega[a][b] - omegaRef[a][b]) /
                                    std::sqrt(std::fabs(omegaRef[a][a] * omegaRef[b][b])));
        char buf[200];
        std::snprintf(buf, sizeof buf, "K x K: Louis %.2f s + inverse %.2f s; max rel diff %.1e",
                      tLouis, tInv, d);
        row("Information step of the full-model fit", tCov, tLouis + tInv, buf);
    } else {
        row("Information step of the full-model fit", tCov, 0, "");
    }

    // Null model and score variance.
    const PrimaryScoreForms oneColumn{true, false};
    PrimaryNull null;
    const double tNull =
        best(reps, [&] { null = PrimaryLikelihoodEngine::buildNull(nullSample, oneColumn, 1e-4, 1); });
    const PrimaryLikelihoodEngine engine(nullSample, 1, oneColumn);
    double V = engine.scoreOne(P.g, SampleKey{}).V;  // the engine's null, built once
    const double tScore = best(reps, [&] { V = engine.scoreOne(P.g, SampleKey{}).V; });
    row("Null model (EM on covariates + Woodbury F22)", tNull, 0,
        "iterations " + std::to_string(null.fit.em.iterations));
    if (withRef) {
        DMatrix omegaRef;
        double tLouis = 0, tInv = 0;
        referenceCovariance(P, x, m, null.fit, true, omegaRef, tLouis, tInv);
        const double Vref = 1.0 / omegaRef[0][0];
        char buf[200];
        std::snprintf(buf, sizeof buf, "K x K inverse: V rel diff %.1e", relDiff(V, Vref));
        row("Score test of one gene, null model reused", tScore, tLouis + tInv, buf);
    } else {
        row("Score test of one gene, null model reused", tScore, 0, "");
    }

    // A whole T1 gene: full fit with covariance, and the score test.
    const double tGeneReuse = best(reps, [&] {
        const PrimaryFullFit primary = fitPrimaryWithBurden(nullSample, P.g);
        static_cast<void>(primary);
        V = engine.scoreOne(P.g, SampleKey{}).V;
    });
    const double tGene = best(reps, [&] {
        const PrimaryFullFit primary = fitPrimaryWithBurden(nullSample, P.g);
        static_cast<void>(primary);
        V = PrimaryLikelihoodEngine(nullSample, 1, oneColumn).scoreOne(P.g, SampleKey{}).V;
    });
    row("T1 MLE gene: full fit + score, reuse", tGeneReuse, 0, "target < 1 s");
    row("T1 MLE gene: full fit + score, refit", tGene, 0, "null model rebuilt per gene");

    // Raw exponential throughput of each variant on E-step-like arguments.
    {
        const int N = 1 << 20;
        std::vector<double> a(N), o(N);
        for (int k = 0; k < N; k++) a[k] = -((k * 7919LL) % 100000) / 5000.0;
        for (ExpVariant v : {ExpVariant::Scalar, ExpVariant::Sse2, ExpVariant::Avx2}) {
            if (!expVariantAvailable(v)) continue;
            const double t = best(reps, [&] { expArrayBy(v, a.data(), o.data(), N); });
            char buf[120];
            std::snprintf(buf, sizeof buf, "%.3g exp/s", N / t);
            row((std::string("exp of 2^20 values, ") + expVariantName(v)).c_str(), t, 0, buf);
        }
    }
    return 0;
}
