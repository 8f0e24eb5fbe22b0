#include "analysis/runner_single.h"

#include <cmath>

#include "base/console.h"
#include "analysis/sample_layout.h"
#include "study/settings.h"
#include "study/study.h"
#include "base/errors.h"
#include "numeric/gamma.h"
#include "stats/checks.h"
#include "stats/em_tds.h"
#include "stats/least_squares.h"
#include "stats/mle_sec.h"
#include "stats/score_mle_prim.h"

namespace {

constexpr int kEMLimit = 2000;

// Result of one score test.
struct TestResult {
    double U = 0, V = 0, T = 0, pvalue = -999.0, beta_est = 0, beta_se = 0;
    int NCOV = 0;
    bool defined() const { return pvalue != -999.0; }
};

double chiSquareTail(double T) { return gammq(0.5, 0.5 * T * T); }

// Least-squares test of S in y ~ z over the first N subjects; U and V are
// reported on the scale of the error variance.
TestResult lsTest(int N, const DVector& y, const DVector& S, const DMatrix& z) {
    TestResult r;
    const int D = static_cast<int>(z.cols());
    double errVar = 0;
    scoreLinear_UV(N, D, y, S, z, r.U, r.V, r.T, errVar);
    estLinear(N, D, y, S, z, r.beta_est, r.beta_se);
    if (std::isfinite(r.T)) {
        r.pvalue = chiSquareTail(r.T);
        r.U = r.U / errVar;
        r.V = r.V / (errVar * errVar);
    }
    return r;
}

// Results group and log tokens of a likelihood test.
void writeMleTest(const TestResult& r, std::string& results, std::string& log) {
    if (r.NCOV == kEMLimit) log += kTokenNonConvergence;
    if (r.defined()) {
        results += singleGroup(r.U, r.V, r.pvalue, r.beta_est, r.beta_se);
        if (r.NCOV < kEMLimit) log += kTokenOK;
    } else {
        results += singleGroupUndefined(r.beta_est, r.beta_se);
        log += kTokenUndefinedV;
    }
}

// Results group and log tokens of a least-squares test; the conditional test
// never adds the full stop.
void writeLsTest(const TestResult& r, bool conditional, std::string& results, std::string& log) {
    if (r.defined()) {
        results += singleGroup(r.U, r.V, r.pvalue, r.beta_est, r.beta_se);
        if (!conditional) log += kTokenOK;
    } else {
        results += singleGroupUndefined(r.beta_est, r.beta_se);
        log += kTokenUndefinedV;
    }
}

std::string warningTokens(int Low_MAI, int singular_score, int singular_covariates) {
    std::string tokens;
    if (Low_MAI) tokens += kTokenLowMAC;
    if (singular_score) tokens += kTokenSingularScore;
    if (singular_covariates) tokens += kTokenSingularCovariates;
    return tokens;
}

}  // namespace

int singleGroupWidth(const Settings& settings) {
    return (!settings.mleMode() && settings.design != Design::Random) ? 10 : 5;
}

bool isPerGeneTrouble(const NumericalExit& e, bool& singular) {
    if (e.kind() == NumericalExit::Kind::RecessiveType) {
        singular = false;
        return true;
    }
    if (e.kind() == NumericalExit::Kind::NrError && e.detail() == "Sigmatrix in ludcmp") {
        singular = true;
        return true;
    }
    return false;
}

void writeUncomputedSingle(const Settings& settings, const std::string& geneID, int MAI0,
                           const char* token, GeneRows& rows) {
    rows.results += geneID;
    rows.log += geneID;
    if (settings.N_SEC == 0) {
        rows.results += naFields(5);
        rows.log += logCount(MAI0) + token;
    } else {
        for (int s = 1; s <= settings.N_SEC; ++s) {
            rows.results += naFields(singleGroupWidth(settings));
            rows.log += logCount(MAI0) + token;
        }
    }
    rows.results += "\n";
    rows.log += "\n";
}

void runSingleScore(const Settings& settings, const Study& study, const std::string& geneID,
                    const DVector& x_all, const IVector& mac_all, const IVector& index_NAscore,
                    SingleScoreCache& cache, GeneRows& rows) {
    const PhenoSeq& ph = study.pheno;
    const int nAll = ph.n1;
    const int p = ph.p;
    const bool mle = settings.mleMode();
    const bool conditional = !mle && settings.design != Design::Random;
    const bool hasPrimary = static_cast<int>(ph.seq_prim.size()) == nAll;

    rows.results += geneID;
    rows.log += geneID;

    // Analysis subset: subjects with a score, in file order.
    std::vector<int> keep;
    keep.reserve(static_cast<std::size_t>(nAll));
    for (int i = 0; i < nAll; ++i)
        if (index_NAscore[i] == 0) keep.push_back(i);
    const int n1 = static_cast<int>(keep.size());

    DVector seq_prim2 = dvector(0, n1 - 1);
    DMatrix covariates2 = dmatrix(0, n1 - 1, 0, p - 1);
    DVector score2 = dvector(0, n1 - 1);
    IVector mac2 = ivector(0, n1 - 1);
    for (int a = 0; a < n1; ++a) {
        const int i = keep[a];
        seq_prim2[a] = hasPrimary ? ph.seq_prim[i] : 0.0;
        for (int d = 0; d < p; ++d) covariates2[a][d] = ph.covariates[i][d];
        score2[a] = x_all[i];
        mac2[a] = mac_all[i];
    }

    int MAC0 = 0, MAI0 = 0, Low_MAI = 0, singular_score = 0, singular_covariates = 0;
    checkWarning2(settings.recessive ? 1 : 0, n1, p, settings.MAI_LB, mac2, score2, covariates2, MAC0, MAI0,
                  Low_MAI, singular_score, singular_covariates);
    if (Low_MAI || singular_score || singular_covariates) {
        const std::string tokens = warningTokens(Low_MAI, singular_score, singular_covariates);
        if (settings.N_SEC == 0) {
            rows.results += naFields(5);
            rows.log += logCount(MAI0) + tokens;
        } else {
            for (int s = 1; s <= settings.N_SEC; ++s) {
                rows.results += naFields(singleGroupWidth(settings));
                rows.log += logCount(MAI0) + tokens;
            }
        }
        rows.results += "\n";
        rows.log += "\n";
        return;
    }

    int n = 0, n10 = 0;
    DVector y10;
    IVector c10;
    initSampleLayout(settings, study, n1, n, n10, y10, c10);

    // Statistics of one trait; a singular system or a non-integer recessive
    // count is reported for this gene and the run goes on.
    auto guarded = [&](auto&& compute, std::string& results, std::string& log, int naWidth,
                       const DMatrix& nullDesign, int nullRows) {
        std::string groupText, logText;
        try {
            compute(groupText, logText);
        } catch (const NumericalExit& e) {
            bool singular = false;
            if (!isPerGeneTrouble(e, singular) || (singular && designHasZeroColumn(nullDesign, nullRows)))
                throw;
            printMessage(numericalTroubleWarning(geneID, singular));
            groupText = naFields(naWidth);
            logText = singular ? kTokenSingularMatrix : kTokenNonIntegerGenotype;
        }
        results += groupText;
        log += logText;
    };

    if (settings.N_SEC == 0) {
        for (int i = 0; i < n1; ++i) y10[i] = seq_prim2[i];
        const DVector& x = score2;
        DMatrix z1 = traitDesign(covariates2, n1, p, study.cov.cov_ind, 0);
        const int pv0 = static_cast<int>(z1.cols());
        rows.log += logCount(MAI0);
        guarded(
            [&](std::string& results, std::string& log) {
                TestResult r;
                if (mle) {
                    DVector prim_est = dvector(0, pv0 + 1);
                    DMatrix prim_cov = dmatrix(0, pv0 + 1, 0, pv0 + 1);
                    EM_quan2_time(n, n10, n1, pv0, c10, y10, x, z1, prim_est, prim_cov, r.NCOV);
                    r.beta_est = prim_est[0];
                    r.beta_se = std::sqrt(prim_cov[0][0]);
                    // The null fit is the same for every gene of this sample.
                    if (!cache.primNull ||
                        !primNullModelMatches(*cache.primNull, n, n10, n1, pv0, c10, y10, z1))
                        cache.primNull = buildPrimNullModel(n, n10, n1, pv0, c10, y10, z1);
                    scoreTest_MLE_Prim_fromNull(*cache.primNull, x, r.U, r.V, r.T, r.NCOV);
                    if (std::isfinite(r.T)) r.pvalue = chiSquareTail(r.T);
                    writeMleTest(r, results, log);
                } else {
                    r = lsTest(n1, y10, x, z1);
                    writeLsTest(r, false, results, log);
                }
            },
            rows.results, rows.log, 5, z1, n1);
        rows.results += "\n";
        rows.log += "\n";
        return;
    }

    // Secondary traits.
    DVector x = dvector(0, n1 - 1);
    IVector mac = ivector(0, n1 - 1);
    DMatrix z = dmatrix(0, n1 - 1, 0, p - 1);
    std::vector<int> order(static_cast<std::size_t>(n1));
    for (int s = 1; s <= settings.N_SEC; ++s) {
        // Subjects with the trait first, then the others, each group in file order.
        int n2 = 0;
        for (int a = 0; a < n1; ++a)
            if (ph.sec[keep[a]][s - 1] != -999.0) order[n2++] = a;
        int pos = n2;
        for (int a = 0; a < n1; ++a)
            if (ph.sec[keep[a]][s - 1] == -999.0) order[pos++] = a;
        DVector y2 = dvector(0, n2 - 1);
        for (int b = 0; b < n1; ++b) {
            const int a = order[b];
            y10[b] = seq_prim2[a];
            x[b] = score2[a];
            mac[b] = mac2[a];
            for (int d = 0; d < p; ++d) z[b][d] = covariates2[a][d];
            if (b < n2) y2[b] = ph.sec[keep[a]][s - 1];
        }

        if (n2 < n1) {
            int MAC = 0, MAI = 0;
            checkWarning2(settings.recessive ? 1 : 0, n2, p, settings.MAI_LB, mac, x, z, MAC, MAI, Low_MAI,
                          singular_score, singular_covariates);
            rows.log += logCount(MAI);
            if (Low_MAI || singular_score || singular_covariates) {
                rows.results += naFields(singleGroupWidth(settings));
                rows.log += warningTokens(Low_MAI, singular_score, singular_covariates);
                continue;
            }
        } else {
            rows.log += logCount(MAI0);
        }

        DMatrix z1 = traitDesign(z, n1, p, study.cov.cov_ind, 0);
        DMatrix z2 = traitDesign(z, n2, p, study.cov.cov_ind, s);
        const int pv0 = static_cast<int>(z1.cols());
        const int pvs = static_cast<int>(z2.cols());
        guarded(
            [&](std::string& results, std::string& log) {
                if (mle) {
                    TestResult r;
                    MLE_Sec_v2(n, n10, n1, n2, pv0, pvs, c10, y10, x, z1, y2, x, z2, r.U, r.V, r.T,
                               r.NCOV, r.beta_est, r.beta_se);
                    if (std::isfinite(r.T)) r.pvalue = chiSquareTail(r.T);
                    writeMleTest(r, results, log);
                    return;
                }
                writeLsTest(lsTest(n2, y2, x, z2), false, results, log);
                if (conditional) {
                    DMatrix zy1 = withLastColumn(z2, n2, y10);
                    writeLsTest(lsTest(n2, y2, x, zy1), true, results, log);
                }
            },
            rows.results, rows.log, singleGroupWidth(settings), z2, n2);
    }
    rows.results += "\n";
    rows.log += "\n";
}
