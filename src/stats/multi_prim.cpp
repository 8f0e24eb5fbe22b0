// Multi-column score vectors of the primary trait.
//
// Every routine builds its columns with the coding of its test, checks each
// column with checkScore (recessive counting rule for MODEL 3) and drops
// the columns that fail or whose variance is not positive: a dropped column
// has U = 0 and a zero row and column of cov, and n_work counts the others.
#include "stats/multi_prim.h"

#include <functional>
#include <optional>
#include <vector>

#include "base/console_sink.h"
#include "stats/checks.h"
#include "stats/column_scores.h"

namespace {

// The EM warning, printed here until the multi-column engines report it as data.
void printEmNotConverged() { consoleWrite("\nEM_quan Warning: EM iteration NOT converge!\n"); }

using BuildColumn = std::function<void(int k, DVector& S, IVector& mac)>;

// Keeps the columns in subjects x columns layout (S[i][k]) with a drop flag per column; N_UNIQ_cw
// is kept equal to the number of zero flags in null_thresh as columns are dropped.
struct ColumnSet {
    DMatrix S;                // subjects x columns
    IVector null_thresh;      // 1 = dropped
    int N_UNIQ_cw = 0;
};

// Builds the ncol columns for n1 subjects and runs the per-column checks.
void buildAndCheck(int n1, int p, const DMatrix& z, int ncol, int check_model, int MAI_LB,
                   const BuildColumn& build, IVector& mac_thresh, IVector& mai_thresh,
                   ColumnSet& set) {
    // Reassigning S and null_thresh replaces anything a previous call left in the set, and
    // N_UNIQ_cw restarts at 0, so the counts describe only this call's ncol columns.
    set.S = dmatrix(0, n1 - 1, 0, ncol - 1);
    set.null_thresh = ivector(0, ncol - 1);
    set.N_UNIQ_cw = 0;
    // One scratch column and one mac vector serve every k. The loop does not clear them between
    // columns, so what is copied into set.S and checked is whatever build left in them for column
    // k.
    DVector S = dvector(0, n1 - 1);
    IVector mac = ivector(0, n1 - 1);
    for (int k = 0; k < ncol; ++k) {
        build(k, S, mac);
        for (int i = 0; i < n1; ++i) set.S[i][k] = S[i];
        // check_model 1 selects the two-or-more-alleles carrier rule; any other value, including
        // the 0 passed for weight columns, selects the any-allele rule. The counts are stored for
        // every column, whether or not it passes.
        const ScoreChecks checks =
            checkScore(check_model == 1 ? CarrierRule::TwoOrMoreAlleles : CarrierRule::AnyAllele, n1,
                       p, MAI_LB, mac, S, z);
        mac_thresh[k] = checks.alleleCount;
        mai_thresh[k] = checks.carriers;
        // A failing column is only flagged here. Its values stay in set.S, and emPrimColumns or
        // lsColumnScores zero its score and covariances later.
        if (!checks.passed()) {
            set.null_thresh[k] = 1;
        } else {
            set.null_thresh[k] = 0;
            ++set.N_UNIQ_cw;
        }
    }
}

// Only sizes the four outputs to ncol; it clears nothing. buildAndCheck fills mac_thresh and
// mai_thresh for every k. U and cov are cleared by emPrimColumns itself, or by lsColumnScores on
// the least-squares path.
void prepareOutputs(int ncol, IVector& mac_thresh, IVector& mai_thresh, DVector& U, DMatrix& cov) {
    ensureSize(mac_thresh, ncol);
    ensureSize(mai_thresh, ncol);
    ensureSize(U, ncol);
    ensureSize(cov, ncol, ncol);
}

// Likelihood family: null_info is called only when some column survives the checks.
void emPrimColumns(int n1, int p, const DMatrix& z, int ncol, int check_model, int MAI_LB,
                   const BuildColumn& build, const std::function<const PrimNullInfo&()>& null_info,
                   IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                   DMatrix& cov) {
    // Sizing must come before buildAndCheck, which writes mac_thresh[k] and mai_thresh[k] for k up
    // to ncol - 1.
    prepareOutputs(ncol, mac_thresh, mai_thresh, U, cov);
    ColumnSet set;
    buildAndCheck(n1, p, z, ncol, check_model, MAI_LB, build, mac_thresh, mai_thresh, set);
    // Clearing before scoring means that when no column survives the checks, U and cov are all
    // zero and n_work is 0, and null_info is never called.
    for (int k = 0; k < ncol; ++k) {
        U[k] = 0.0;
        for (int l = 0; l < ncol; ++l) cov[k][l] = 0.0;
    }
    // This is the only place null_info is invoked. With LazyNullModel, the nuisance information is
    // built only here. With a PrimMultiNullModel, this is where a failure met while factorising is
    // rethrown, after every column has been built and checked.
    if (set.N_UNIQ_cw > 0) {
        // active[k] is 1 exactly for the columns that passed the checks; primEfficientScores
        // receives these flags together with all ncol columns.
        std::vector<char> active(static_cast<std::size_t>(ncol));
        for (int k = 0; k < ncol; ++k) active[static_cast<std::size_t>(k)] = set.null_thresh[k] == 0;
        // A dropped column ends with zeros whatever its score, and no other
        // entry depends on it, so only the retained columns are scored.
        primEfficientScores(null_info(), ncol, set.S, active, U, cov);
        // Second drop: a column that passed the checks but has cov[k][k] <= 0 is flagged and
        // uncounted. Example: 3 columns, column 2 failed the checks, column 0 has variance 0 and
        // column 1 has a positive one, so n_work ends as 1.
        for (int k = 0; k < ncol; ++k) {
            if (set.null_thresh[k] == 0 && cov[k][k] <= 0.0) {
                set.null_thresh[k] = 1;
                --set.N_UNIQ_cw;
            }
        }
        // Runs after the variance pass, so a column dropped for its variance also loses its
        // covariances with the retained columns. Columns dropped by the checks are zeroed again
        // here, whatever the scoring left in their entries.
        for (int k = 0; k < ncol; ++k) {
            if (set.null_thresh[k] != 1) continue;
            U[k] = 0.0;
            for (int l = 0; l < ncol; ++l) cov[k][l] = cov[l][k] = 0.0;
        }
    }
    // This is the count after both drops, and 0 when nothing passed the checks.
    n_work = set.N_UNIQ_cw;
}

// Same check stage as emPrimColumns. The variance drop, the zeroing and the clearing of cov are
// all left to lsColumnScores, which updates set.null_thresh and set.N_UNIQ_cw in place.
void lsPrimColumns(int n1, int p, const DMatrix& z, int ncol, int check_model, int MAI_LB,
                   const BuildColumn& build, const LsNullFit& fit, IVector& mac_thresh,
                   IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov) {
    prepareOutputs(ncol, mac_thresh, mai_thresh, U, cov);
    ColumnSet set;
    buildAndCheck(n1, p, z, ncol, check_model, MAI_LB, build, mac_thresh, mai_thresh, set);
    // set.S is subjects x columns, while lsColumnScores reads each column as a row of length N, so
    // the matrix is transposed into an ncol x n1 copy.
    DMatrix rows = dmatrix(0, ncol - 1, 0, n1 - 1);
    for (int i = 0; i < n1; ++i)
        for (int k = 0; k < ncol; ++k) rows[k][i] = set.S[i][k];
    lsColumnScores(fit, z, ncol, rows, set.null_thresh, set.N_UNIQ_cw, U, cov);
    n_work = set.N_UNIQ_cw;
}

// Scalars are captured by value and the arrays by reference, so the returned function must not
// outlive x, thresh, maf_hat or q. Column k is coded with threshold thresh[k].
BuildColumn vtBuilder(int MODEL, int n1, int N_SNP, const DMatrix& x, const DVector& thresh,
                      const DVector& maf_hat, const DVector& q) {
    return [=, &x, &thresh, &maf_hat, &q](int k, DVector& S, IVector& mac) {
        vtColumn(MODEL, n1, N_SNP, x, maf_hat, thresh[k], q, S, mac);
    };
}

// Column k is passed to skatColumn as the index, with the primary-trait coding.
BuildColumn skatBuilder(int MODEL, int n1, const DMatrix& x, const DVector& q) {
    return [=, &x, &q](int k, DVector& S, IVector& mac) {
        skatColumn(SkatCoding::Primary, MODEL, n1, k, x, q, S, mac);
    };
}

// Column k is built from weight vector k of wt.
BuildColumn weightBuilder(int n1, int N_SNP, const DMatrix& x, const DMatrix& wt, const DVector& q) {
    return [=, &x, &wt, &q](int k, DVector& S, IVector& mac) {
        weightColumn(n1, N_SNP, k, x, wt, q, S, mac);
    };
}

// Fits the null EM at once (it always runs) and builds the nuisance
// information only when a column needs it.
class LazyNullModel {
public:
    // The EM fit runs in the constructor, so its warning is printed before any column is built,
    // even when every column later fails.
    LazyNullModel(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                  const DMatrix& z)
        : sample_{n, n10, n1, c10, y10, z, p} {
        fit_ = fitTdsEm(sample_);
        if (!fit_.em.converged) printEmNotConverged();
    }
    int convergeN() const { return fit_.em.iterations; }
    // Builds the information on the first call and caches it in info_. Later calls return the same
    // object, valid while this LazyNullModel lives.
    const PrimNullInfo& info() {
        if (!info_) {
            info_ = buildPrimNullInfo(sample_, fit_);
        }
        return *info_;
    }

private:
    TdsSample sample_;
    TdsFit fit_;
    // Empty until info() is first called.
    std::optional<PrimNullInfo> info_;
};

// What a refit would print or throw before the columns; returns the
// iteration count.
int startFromNullModel(const PrimMultiNullModel& null_model) {
    // A failure from the EM fit itself is thrown before the warning. A failure from building the
    // information is held back until nullInfo, which runs only when some column survives the
    // checks.
    if (null_model.failure && null_model.failedInFit) throw *null_model.failure;
    if (!null_model.info.fit.em.converged) printEmNotConverged();
    return null_model.info.fit.em.iterations;
}

// When failedInFit is set, startFromNullModel has already thrown, so a failure reaching this point
// came from building the information.
const PrimNullInfo& nullInfo(const PrimMultiNullModel& null_model) {
    if (null_model.failure) throw *null_model.failure;
    return null_model.info;
}

}  // namespace

// Every one of the m1 columns is scored: no checks are run and nothing is dropped, so a
// non-positive variance stays in cov as computed.
void getUCOV_prim(int n, int n10, int n1, int m, int m1, const TdsFit& fit, const DVector& y10,
                  const IVector& c10, const DMatrix& SZ, DVector& U, DMatrix& cov) {
    ensureSize(U, m1);
    ensureSize(cov, m1, m1);
    const PrimNullInfo info = buildPrimNullInfo(TdsSample{n, n10, n1, c10, y10, SZ, m - m1}, fit, m1);
    std::vector<char> active(static_cast<std::size_t>(m1), 1);
    primEfficientScores(info, m1, SZ, active, U, cov);
}

// Reset first, so that a reused model does not carry a failure from an earlier sample into this
// one.
void fitPrimMultiNullModel(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                           const DMatrix& z, PrimMultiNullModel& null_model) {
    null_model.n1 = n1;
    null_model.p = p;
    null_model.failure.reset();
    null_model.failedInFit = false;
    const TdsSample sample{n, n10, n1, c10, y10, z, p};
    TdsFit fit;
    try {
        // When the EM fit throws, the function returns with failedInFit set, and info and info.fit
        // keep their previous contents.
        fit = fitTdsEm(sample);
    } catch (const NumericalExit& e) {
        null_model.failure = e;
        null_model.failedInFit = true;
        return;
    }
    try {
        null_model.info = buildPrimNullInfo(sample, fit);
    } catch (const NumericalExit& e) {
        null_model.failure = e;
    }
    // Assigned even when buildPrimNullInfo threw, so startFromNullModel can still read the
    // convergence flag and the iteration count of this fit.
    null_model.info.fit = fit;
}

// Unlike fitPrimMultiNullModel, this prints the EM warning at once and lets any exception from
// fitting or factorising propagate to the caller.
void fitPrimNullInfo(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                     const DMatrix& z, PrimNullInfo& null_model) {
    const TdsSample sample{n, n10, n1, c10, y10, z, p};
    const TdsFit fit = fitTdsEm(sample);
    if (!fit.em.converged) printEmNotConverged();
    null_model = buildPrimNullInfo(sample, fit);
}

// Prints nothing; EMconvergeN comes from the stored fit.
void EM_prim_VTtest_fixThresh2(const PrimNullInfo& null_model, const DMatrix& z, int MODEL,
                               int N_SNP, const DMatrix& x, int N_UNIQ, const DVector& thresh,
                               const DVector& maf_hat, const DVector& q, int MAI_LB,
                               IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                               DMatrix& cov, int& EMconvergeN) {
    const int n1 = null_model.n1;
    EMconvergeN = null_model.fit.em.iterations;
    emPrimColumns(n1, null_model.p, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                  vtBuilder(MODEL, n1, N_SNP, x, thresh, maf_hat, q),
                  [&]() -> const PrimNullInfo& { return null_model; }, mac_thresh, mai_thresh,
                  n_work, U, cov);
}

void EM_prim_SKAT(const PrimNullInfo& null_model, const DMatrix& z, int MODEL, int N_SNP,
                  const DMatrix& x, const DVector& q, int MAI_LB, IVector& mac_thresh,
                  IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov, int& EMconvergeN) {
    const int n1 = null_model.n1;
    EMconvergeN = null_model.fit.em.iterations;
    emPrimColumns(n1, null_model.p, z, N_SNP, checkModel(MODEL), MAI_LB,
                  skatBuilder(MODEL, n1, x, q),
                  [&]() -> const PrimNullInfo& { return null_model; }, mac_thresh, mai_thresh,
                  n_work, U, cov);
}

void EM_prim_MULTI(const PrimNullInfo& null_model, const DMatrix& z, int N_SNP, const DMatrix& x,
                   int n_weight, const DMatrix& wt, const DVector& q, int MAI_LB,
                   IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                   DMatrix& cov, int& EMconvergeN) {
    const int n1 = null_model.n1;
    EMconvergeN = null_model.fit.em.iterations;
    // check_model 0 applies the any-allele rule to weight columns, whatever the model.
    emPrimColumns(n1, null_model.p, z, n_weight, 0, MAI_LB, weightBuilder(n1, N_SNP, x, wt, q),
                  [&]() -> const PrimNullInfo& { return null_model; }, mac_thresh, mai_thresh,
                  n_work, U, cov);
}

void fitPrimLsNull(int n1, int p, const DVector& y10, const DMatrix& z, LsNullFit& null_model) {
    fitLsNull(n1, p, y10, z, null_model);
}

// ---- Likelihood routines -------------------------------------------------

void EM_prim_VTtest_fixThresh2(int MODEL, int n, int n10, int n1, int p, int N_SNP,
                               const IVector& c10, const DVector& y10, const DMatrix& x,
                               const DMatrix& z, int N_UNIQ, const DVector& thresh,
                               const DVector& maf_hat, const DVector& q, int MAI_LB,
                               IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                               DMatrix& cov, int& EMconvergeN) {
    // The EM fit and its warning happen here. The information is built later, and only if a column
    // passes the checks.
    LazyNullModel null_model(n, n10, n1, p, c10, y10, z);
    EMconvergeN = null_model.convergeN();
    emPrimColumns(n1, p, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                  vtBuilder(MODEL, n1, N_SNP, x, thresh, maf_hat, q),
                  [&]() -> const PrimNullInfo& { return null_model.info(); }, mac_thresh,
                  mai_thresh, n_work, U, cov);
}

void EM_prim_SKAT(int MODEL, int n, int n10, int n1, int p, int N_SNP, const IVector& c10,
                  const DVector& y10, const DMatrix& x, const DMatrix& z, const DVector& q,
                  int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                  DMatrix& cov, int& EMconvergeN) {
    LazyNullModel null_model(n, n10, n1, p, c10, y10, z);
    EMconvergeN = null_model.convergeN();
    emPrimColumns(n1, p, z, N_SNP, checkModel(MODEL), MAI_LB, skatBuilder(MODEL, n1, x, q),
                  [&]() -> const PrimNullInfo& { return null_model.info(); }, mac_thresh,
                  mai_thresh, n_work, U, cov);
}

void EM_prim_MULTI(int n, int n10, int n1, int p, int N_SNP, const IVector& c10,
                   const DVector& y10, const DMatrix& x, const DMatrix& z, int n_weight,
                   const DMatrix& wt, const DVector& q, int MAI_LB, IVector& mac_thresh,
                   IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov, int& EMconvergeN) {
    LazyNullModel null_model(n, n10, n1, p, c10, y10, z);
    EMconvergeN = null_model.convergeN();
    emPrimColumns(n1, p, z, n_weight, 0, MAI_LB, weightBuilder(n1, N_SNP, x, wt, q),
                  [&]() -> const PrimNullInfo& { return null_model.info(); }, mac_thresh,
                  mai_thresh, n_work, U, cov);
}

// startFromNullModel replays the warning and any fitting failure before the columns are built, in
// the same order as the overloads that refit.
void EM_prim_VTtest_fixThresh2(const PrimMultiNullModel& null_model, const DMatrix& z, int MODEL,
                               int N_SNP, const DMatrix& x, int N_UNIQ, const DVector& thresh,
                               const DVector& maf_hat, const DVector& q, int MAI_LB,
                               IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                               DMatrix& cov, int& EMconvergeN) {
    const int n1 = null_model.n1;
    EMconvergeN = startFromNullModel(null_model);
    emPrimColumns(n1, null_model.p, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                  vtBuilder(MODEL, n1, N_SNP, x, thresh, maf_hat, q),
                  [&]() -> const PrimNullInfo& { return nullInfo(null_model); }, mac_thresh, mai_thresh,
                  n_work, U, cov);
}

void EM_prim_SKAT(const PrimMultiNullModel& null_model, const DMatrix& z, int MODEL, int N_SNP,
                  const DMatrix& x, const DVector& q, int MAI_LB, IVector& mac_thresh,
                  IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov, int& EMconvergeN) {
    const int n1 = null_model.n1;
    EMconvergeN = startFromNullModel(null_model);
    emPrimColumns(n1, null_model.p, z, N_SNP, checkModel(MODEL), MAI_LB,
                  skatBuilder(MODEL, n1, x, q),
                  [&]() -> const PrimNullInfo& { return nullInfo(null_model); }, mac_thresh, mai_thresh,
                  n_work, U, cov);
}

void EM_prim_MULTI(const PrimMultiNullModel& null_model, const DMatrix& z, int N_SNP, const DMatrix& x,
                   int n_weight, const DMatrix& wt, const DVector& q, int MAI_LB,
                   IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                   DMatrix& cov, int& EMconvergeN) {
    const int n1 = null_model.n1;
    EMconvergeN = startFromNullModel(null_model);
    emPrimColumns(n1, null_model.p, z, n_weight, 0, MAI_LB, weightBuilder(n1, N_SNP, x, wt, q),
                  [&]() -> const PrimNullInfo& { return nullInfo(null_model); }, mac_thresh, mai_thresh,
                  n_work, U, cov);
}

// ---- Least-squares routines ----------------------------------------------

void EM_prim_VTtest_naive_fixThresh2(int MODEL, int n1, int p, int N_SNP, const DVector& y10,
                                     const DMatrix& x, const DMatrix& z, int N_UNIQ,
                                     const DVector& thresh, const DVector& maf_hat,
                                     const DVector& q, int MAI_LB, IVector& mac_thresh,
                                     IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov) {
    LsNullFit fit;
    // The null fit uses y10 for the first n1 subjects on z and is recomputed on every call. The
    // LsNullFit overloads below reuse one fit instead.
    fitLsNull(n1, p, y10, z, fit);
    lsPrimColumns(n1, p, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                  vtBuilder(MODEL, n1, N_SNP, x, thresh, maf_hat, q), fit, mac_thresh, mai_thresh,
                  n_work, U, cov);
}

// N_SNP is not used; the SKAT columns are indexed up to N_UNIQ.
void EM_prim_SKAT_naive(int MODEL, int n1, int p, int /*N_SNP*/, const DVector& y10,
                        const DMatrix& x, const DMatrix& z, int N_UNIQ, const DVector& q,
                        int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                        DVector& U, DMatrix& cov) {
    LsNullFit fit;
    fitLsNull(n1, p, y10, z, fit);
    lsPrimColumns(n1, p, z, N_UNIQ, checkModel(MODEL), MAI_LB, skatBuilder(MODEL, n1, x, q), fit,
                  mac_thresh, mai_thresh, n_work, U, cov);
}

void EM_prim_MULTI_naive(int n1, int p, int N_SNP, const DVector& y10, const DMatrix& x,
                         const DMatrix& z, int n_weight, const DMatrix& wt, const DVector& q,
                         int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                         DVector& U, DMatrix& cov) {
    LsNullFit fit;
    fitLsNull(n1, p, y10, z, fit);
    lsPrimColumns(n1, p, z, n_weight, 0, MAI_LB, weightBuilder(n1, N_SNP, x, wt, q), fit,
                  mac_thresh, mai_thresh, n_work, U, cov);
}

void EM_prim_VTtest_naive_fixThresh2(const LsNullFit& null_model, const DMatrix& z, int MODEL,
                                     int N_SNP, const DMatrix& x, int N_UNIQ,
                                     const DVector& thresh, const DVector& maf_hat,
                                     const DVector& q, int MAI_LB, IVector& mac_thresh,
                                     IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov) {
    // The subject count is taken from the fit, so z, x and q must describe the same N subjects the
    // fit was made on.
    const int n1 = null_model.N;
    lsPrimColumns(n1, null_model.p, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                  vtBuilder(MODEL, n1, N_SNP, x, thresh, maf_hat, q), null_model, mac_thresh,
                  mai_thresh, n_work, U, cov);
}

void EM_prim_SKAT_naive(const LsNullFit& null_model, const DMatrix& z, int MODEL, int /*N_SNP*/,
                        const DMatrix& x, int N_UNIQ, const DVector& q, int MAI_LB,
                        IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                        DMatrix& cov) {
    const int n1 = null_model.N;
    lsPrimColumns(n1, null_model.p, z, N_UNIQ, checkModel(MODEL), MAI_LB,
                  skatBuilder(MODEL, n1, x, q), null_model, mac_thresh, mai_thresh, n_work, U,
                  cov);
}

void EM_prim_MULTI_naive(const LsNullFit& null_model, const DMatrix& z, int N_SNP,
                         const DMatrix& x, int n_weight, const DMatrix& wt, const DVector& q,
                         int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                         DVector& U, DMatrix& cov) {
    const int n1 = null_model.N;
    lsPrimColumns(n1, null_model.p, z, n_weight, 0, MAI_LB, weightBuilder(n1, N_SNP, x, wt, q),
                  null_model, mac_thresh, mai_thresh, n_work, U, cov);
}
