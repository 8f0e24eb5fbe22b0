// Accuracy and cost of the gene-level p-values (QUAV_metaPval_v2).
//
// Build against an optimised library and run:
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DTINDLE_TESTS=OFF
//   cmake --build build-rel -j2
//   g++ -std=c++20 -O2 -Isrc -Itests bench/pvalue_accuracy.cpp build-rel/libtindle_core.a \
//       $(pkg-config --libs gsl) -o build-rel/pvalue_accuracy
//   build-rel/pvalue_accuracy
// Results recorded in bench/pvalue_accuracy.txt.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pvalue/reference_tails.h"
#include "stats/combination.h"

namespace {

struct Out {
    double T, p;
    int inform;
};

Out run(int method, const std::vector<double>& U, const std::vector<std::vector<double>>& V) {
    const int m = static_cast<int>(U.size());
    DVector u = dvector(0, m - 1), w = dvector(0, m - 1);
    DMatrix v = dmatrix(0, m - 1, 0, m - 1);
    for (int i = 0; i < m; ++i) {
        u[i] = U[i];
        w[i] = 1;
        for (int j = 0; j < m; ++j) v[i][j] = V[i][j];
    }
    Out o{};
    QUAV_metaPval_v2(method, m, u, v, w, o.T, o.p, o.inform);
    return o;
}

std::vector<std::vector<double>> equi(int k, double rho) {
    std::vector<std::vector<double>> V(k, std::vector<double>(k, rho));
    for (int i = 0; i < k; ++i) V[i][i] = 1;
    return V;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    // "skat" as the only argument runs the SKAT part alone.
    const bool skat_only = argc > 1 && std::string(argv[1]) == "skat";
    if (!skat_only) {
    std::printf("== Method 1 (maximum statistic), equicorrelated scores, vs 1-D integral\n");
    std::printf("k    rho  T      exact        computed     rel.err   inform  seconds\n");
    for (const int k : {5, 10, 19}) {
        for (const double rho : {0.5, 0.9}) {
            double worst = 0;
            for (double T = 0.5; T < 7.0; T += 0.5) {
                const double exact = reference::max_abs_normal_tail_equicorrelated(k, rho, T);
                if (exact < 1e-10) break;
                std::vector<double> U(k, 0.0);
                U[0] = T;
                const auto t0 = std::chrono::steady_clock::now();
                const Out o = run(1, U, equi(k, rho));
                const double secs = seconds_since(t0);
                const double rel = o.p / exact - 1;
                worst = std::max(worst, std::fabs(rel));
                std::printf("%-4d %.1f  %-5.2f  %.4e   %.4e   %+.2e  %d       %.3f\n", k, rho, T,
                            exact, o.p, rel, o.inform, secs);
                std::fflush(stdout);
            }
            std::printf("largest relative error k=%d rho=%.1f: %.3g\n", k, rho, worst);
        }
    }

    }
    std::printf("\n== Method 2 (SKAT), eigenvalues 1/(j+1), vs inversion on the saddlepoint line\n");
    std::printf("m    q          exact        computed     rel.err   inform  seconds\n");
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
            const auto t0 = std::chrono::steady_clock::now();
            const Out o = run(2, U, V);
            const double secs = seconds_since(t0);
            const double rel = o.p / exact - 1;
            worst = std::max(worst, std::fabs(rel));
            std::printf("%-4d %-9.3f  %.4e   %.4e   %+.2e  %d       %.3f\n", m, q, exact, o.p, rel,
                        o.inform, secs);
            std::fflush(stdout);
        }
        std::printf("largest relative error m=%d: %.3g\n", m, worst);
    }
}
