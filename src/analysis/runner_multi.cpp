#include "analysis/runner_multi.h"

#include <gsl/gsl_randist.h>

#include "base/console.h"
#include "analysis/runner_single.h"
#include "analysis/sample_layout.h"
#include "study/settings.h"
#include "study/study.h"
#include "base/errors.h"
#include "pvalue/combination.h"
#include "stats/multi_prim.h"
#include "stats/multi_sec.h"
#include "stats/thresholds.h"

namespace {

enum class MultiKind { VT, SKAT, Tmax };

MultiKind kindOf(BurdenType type) {
    if (type == BurdenType::VT) return MultiKind::VT;
    if (type == BurdenType::SKAT) return MultiKind::SKAT;
    return MultiKind::Tmax;
}

const char* testName(MultiKind kind) {
    switch (kind) {
    case MultiKind::VT: return "VT";
    case MultiKind::SKAT: return "SKAT";
    default: return "Tmax";
    }
}

// Score vector of one test with the counts the score routine reports.
struct Scores {
    DVector U;
    DMatrix cov;
    IVector mac_thresh, mai_thresh;
    int n_work = 0;
    int NCOV = 0;
    explicit Scores(int m)
        : U(dvector(0, m - 1)), cov(dmatrix(0, m - 1, 0, m - 1)), mac_thresh(ivector(0, m - 1)),
          mai_thresh(ivector(0, m - 1)) {}
};

// What every score routine call of one gene shares.
struct GeneContext {
    MultiKind kind;
    int MODEL;
    int MAI_LB;
    int n, n10, n1;
    int m;
    const IVector* c10;
    const GeneData* gene;
    const DVector* thresh;  // VT: the gene's thresholds
};

void primaryScores(const GeneContext& g, bool mle, const DVector& y10, const DMatrix& z1,
                   MultiScoreCache& cache, Scores& s) {
    const GeneData& d = *g.gene;
    const int p = static_cast<int>(z1.cols());
    if (mle) {
        // The null model is fitted once per analysis sample; each scoring call
        // prints the EM warning (and replays a fitting failure) where a fresh
        // fit would.
        if (!cache.primNull) {
            PrimMultiNullModel null_model;
            fitPrimMultiNullModel(g.n, g.n10, g.n1, p, *g.c10, y10, z1, null_model);
            cache.primNull = std::move(null_model);
        }
        const PrimMultiNullModel& null_model = *cache.primNull;
        switch (g.kind) {
        case MultiKind::VT:
            EM_prim_VTtest_fixThresh2(null_model, z1, g.MODEL, d.N_SNP, d.snp, g.m, *g.thresh, d.maf,
                                      d.snp_q, g.MAI_LB, s.mac_thresh, s.mai_thresh, s.n_work, s.U,
                                      s.cov, s.NCOV);
            break;
        case MultiKind::SKAT:
            EM_prim_SKAT(null_model, z1, g.MODEL, d.N_SNP, d.snp, d.snp_q, g.MAI_LB, s.mac_thresh,
                         s.mai_thresh, s.n_work, s.U, s.cov, s.NCOV);
            break;
        case MultiKind::Tmax:
            EM_prim_MULTI(null_model, z1, d.N_SNP, d.snp, d.n_weight, d.customized_wt, d.snp_q,
                          g.MAI_LB, s.mac_thresh, s.mai_thresh, s.n_work, s.U, s.cov, s.NCOV);
            break;
        }
        return;
    }
    if (!cache.primLsNull) {
        LsNullFit null_model;
        fitPrimLsNull(g.n1, p, y10, z1, null_model);
        cache.primLsNull = std::move(null_model);
    }
    const LsNullFit& null_model = *cache.primLsNull;
    switch (g.kind) {
    case MultiKind::VT:
        EM_prim_VTtest_naive_fixThresh2(null_model, z1, g.MODEL, d.N_SNP, d.snp, g.m, *g.thresh,
                                        d.maf, d.snp_q, g.MAI_LB, s.mac_thresh, s.mai_thresh,
                                        s.n_work, s.U, s.cov);
        break;
    case MultiKind::SKAT:
        EM_prim_SKAT_naive(null_model, z1, g.MODEL, d.N_SNP, d.snp, d.N_SNP, d.snp_q, g.MAI_LB,
                           s.mac_thresh, s.mai_thresh, s.n_work, s.U, s.cov);
        break;
    case MultiKind::Tmax:
        EM_prim_MULTI_naive(null_model, z1, d.N_SNP, d.snp, d.n_weight, d.customized_wt, d.snp_q,
                            g.MAI_LB, s.mac_thresh, s.mai_thresh, s.n_work, s.U, s.cov);
        break;
    }
}

void secondaryScoresMle(const GeneContext& g, int n2, const DVector& y10, const DVector& y2,
                        const DMatrix& geno, const DMatrix& z1, const DMatrix& z2, Scores& s) {
    const GeneData& d = *g.gene;
    const int p1 = static_cast<int>(z1.cols());
    const int p2 = static_cast<int>(z2.cols());
    switch (g.kind) {
    case MultiKind::VT:
        EM_sec_VTtest_fixThresh2_v2(g.MODEL, g.n, g.n10, g.n1, n2, p1, p2, d.N_SNP, *g.c10, y10, y2,
                                    geno, z1, z2, g.m, *g.thresh, d.maf, d.snp_q, g.MAI_LB,
                                    s.mac_thresh, s.mai_thresh, s.n_work, s.U, s.cov, s.NCOV);
        break;
    case MultiKind::SKAT:
        EM_sec_SKAT2_v2(g.MODEL, g.n, g.n10, g.n1, n2, p1, p2, d.N_SNP, *g.c10, y10, y2, geno, z1, z2,
                        d.N_SNP, d.snp_q, g.MAI_LB, s.mac_thresh, s.mai_thresh, s.n_work, s.U, s.cov,
                        s.NCOV);
        break;
    case MultiKind::Tmax:
        EM_sec_MULTI(g.n, g.n10, g.n1, n2, p1, p2, d.N_SNP, *g.c10, y10, y2, geno, z1, z2,
                     d.n_weight, d.customized_wt, d.snp_q, g.MAI_LB, s.mac_thresh, s.mai_thresh,
                     s.n_work, s.U, s.cov, s.NCOV);
        break;
    }
}

// Marginal (z = z2) or conditional (z = zy1) least-squares scores of a secondary trait.
void secondaryScoresLs(const GeneContext& g, int n2, const DVector& y10, const DVector& y2,
                       const DMatrix& geno, const DMatrix& z, Scores& s) {
    const GeneData& d = *g.gene;
    const int p = static_cast<int>(z.cols());
    switch (g.kind) {
    case MultiKind::VT:
        EM_sec_VTtest_naive_fixThresh2(g.MODEL, n2, p, d.N_SNP, y10, y2, geno, z, g.m, *g.thresh,
                                       d.maf, d.snp_q, g.MAI_LB, s.mac_thresh, s.mai_thresh,
                                       s.n_work, s.U, s.cov);
        break;
    case MultiKind::SKAT:
        EM_sec_SKAT_naive(g.MODEL, n2, p, d.N_SNP, y10, y2, geno, z, d.N_SNP, d.snp_q, g.MAI_LB,
                          s.mac_thresh, s.mai_thresh, s.n_work, s.U, s.cov);
        break;
    case MultiKind::Tmax:
        EM_sec_MULTI_naive(n2, p, d.N_SNP, y10, y2, geno, z, d.n_weight, d.customized_wt, d.snp_q,
                           g.MAI_LB, s.mac_thresh, s.mai_thresh, s.n_work, s.U, s.cov);
        break;
    }
}

// The gene-level statistic and p-value pair of one score vector, with the
// accuracy warning on standard output.
std::string combine(const GeneContext& g, const DVector& weight_sq, const Scores& s) {
    const bool usable = g.kind == MultiKind::Tmax ? (s.n_work >= 1 && s.n_work <= 19) : s.n_work > 0;
    if (!usable) return multiNAPair();
    const int method = g.kind == MultiKind::SKAT ? 2 : 1;
    double T = 0, pvalue = -999.0;
    int inform = 0;
    QUAV_metaPval_v2(method, g.m, s.U, s.cov, weight_sq, T, pvalue, inform);
    if (inform > 0 || !printablePvalue(pvalue)) printMessage(accuracyWarning(g.gene->geneID, testName(g.kind)));
    const double statistic = method == 1 ? T * T : T;
    return multiPair(statistic, pvalue);
}

// Detail lines of one trait: the scores, their covariance rows and, with the
// conditional test, the conditional score and covariance row.
std::string detailLines(const GeneContext& g, const Scores& s, const Scores* cond, bool fullRow) {
    const GeneData& d = *g.gene;
    std::string text;
    for (int i = 0; i < g.m; ++i) {
        switch (g.kind) {
        case MultiKind::VT:
            text += detailLeadVT(d.geneID, (*g.thresh)[i], s.mai_thresh[i], s.U[i]);
            break;
        case MultiKind::SKAT:
            text += detailLeadSKAT(d.geneID, d.snpID[i], d.maf[i], s.mai_thresh[i], s.U[i]);
            break;
        case MultiKind::Tmax:
            text += detailLeadTmax(d.geneID, s.mac_thresh[i], s.U[i]);
            break;
        }
        text += detailCovRow(s.cov, i, g.m, fullRow);
        if (cond) {
            text += detailScore(cond->U[i]);
            text += detailCovRow(cond->cov, i, g.m, false);
        }
        text += "\n";
    }
    return text;
}

}  // namespace

DVector skatWeightsSquared(int N_SNP, const DVector& maf) {
    DVector weight_sq = dvector(0, N_SNP - 1);
    for (int j = 0; j < N_SNP; ++j) {
        const double w = gsl_ran_beta_pdf(maf[j], 1.0, 25.0);
        weight_sq[j] = w * w;
    }
    return weight_sq;
}

bool runMultiScore(const Settings& settings, const Study& study, const GeneData& geneIn,
                   MultiScoreCache& cache, GeneRows& rows) {
    const MultiKind kind = kindOf(settings.burdenType);
    const PhenoSeq& ph = study.pheno;
    const int n1 = ph.n1;
    const int p = ph.p;
    const bool mle = settings.mleMode();

    // The gene's scores: thresholds, variants or weight columns.
    const GeneData* gene = &geneIn;
    DVector thresh;
    int m = 0;
    if (kind == MultiKind::VT) {
        if (study.map.EXT_THRESH == 1) {
            thresh = geneIn.thresh;
            m = geneIn.n_thresh;
        } else {
            thresh = dvector(0, geneIn.N_SNP - 1);
            getThresh(n1, geneIn.N_SNP, geneIn.maf, geneIn.snp_mac, settings.MAI_LB, m, thresh);
        }
    } else if (kind == MultiKind::SKAT) {
        m = geneIn.N_SNP;
    } else {
        m = geneIn.n_weight;
    }
    if (m < 1) return false;

    DVector weight_sq = dvector(0, m - 1);
    if (kind == MultiKind::SKAT)
        weight_sq = skatWeightsSquared(m, gene->maf);
    else
        weight_sq.fill(1.0);

    int n = 0, n10 = 0;
    DVector y10;
    IVector c10;
    initSampleLayout(settings, study, n1, n, n10, y10, c10);
    const bool hasPrimary = static_cast<int>(ph.seq_prim.size()) == n1;
    GeneContext g{kind, modelCode(settings.model()), settings.MAI_LB, n, n10, n1, m, &c10, gene, &thresh};

    rows.results += gene->geneID;

    // One trait's pairs and detail lines; a singular system or a
    // non-integer recessive count gives this gene NA pairs and the run goes on.
    auto guarded = [&](auto&& compute, int pairs, const std::string& detailPath,
                       const DMatrix& nullDesign, int nullRows) {
        std::string results, details;
        try {
            compute(results, details);
        } catch (const NumericalExit& e) {
            acceptGeneTrouble(e, nullDesign, nullRows, gene->geneID);
            results.clear();
            for (int k = 0; k < pairs; ++k) results += multiNAPair();
            details.clear();
        }
        rows.results += results;
        rows.details.emplace_back(detailPath, details);
    };

    if (settings.N_SEC == 0) {
        for (int i = 0; i < n1; ++i) y10[i] = hasPrimary ? ph.seq_prim[i] : 0.0;
        DMatrix z1 = traitDesign(ph.covariates, n1, p, study.cov.cov_ind, 0);
        guarded(
            [&](std::string& results, std::string& details) {
                Scores s(m);
                primaryScores(g, mle, y10, z1, cache, s);
                details = detailLines(g, s, nullptr, false);
                results = combine(g, weight_sq, s);
            },
            1, detailFileName(settings.outFile, ph.traitHeader[0]), z1, n1);
        rows.results += "\n";
        return true;
    }

    const int N_SNP = gene->N_SNP;
    DMatrix z = dmatrix(0, n1 - 1, 0, p - 1);
    DMatrix geno = dmatrix(0, n1 - 1, 0, N_SNP - 1);
    std::vector<int> order(static_cast<std::size_t>(n1));
    for (int s = 1; s <= settings.N_SEC; ++s) {
        int n2 = 0;
        for (int i = 0; i < n1; ++i)
            if (ph.sec[i][s - 1] != -999.0) order[n2++] = i;
        int pos = n2;
        for (int i = 0; i < n1; ++i)
            if (ph.sec[i][s - 1] == -999.0) order[pos++] = i;
        DVector y2 = dvector(0, n2 - 1);
        for (int b = 0; b < n1; ++b) {
            const int i = order[b];
            y10[b] = hasPrimary ? ph.seq_prim[i] : 0.0;
            for (int d = 0; d < p; ++d) z[b][d] = ph.covariates[i][d];
            for (int j = 0; j < N_SNP; ++j) geno[b][j] = gene->snp[i][j];
            if (b < n2) y2[b] = ph.sec[i][s - 1];
        }
        DMatrix z1 = traitDesign(z, n1, p, study.cov.cov_ind, 0);
        DMatrix z2 = traitDesign(z, n2, p, study.cov.cov_ind, s);
        const std::string detailPath = detailFileName(settings.outFile, ph.traitHeader[s]);

        if (mle) {
            guarded(
                [&](std::string& results, std::string& details) {
                    Scores sc(m);
                    secondaryScoresMle(g, n2, y10, y2, geno, z1, z2, sc);
                    details = detailLines(g, sc, nullptr, false);
                    results = combine(g, weight_sq, sc);
                },
                1, detailPath, z2, n2);
        } else if (settings.design == Design::Random) {
            guarded(
                [&](std::string& results, std::string& details) {
                    Scores sc(m);
                    secondaryScoresLs(g, n2, y10, y2, geno, z2, sc);
                    details = detailLines(g, sc, nullptr, kind != MultiKind::VT);
                    results = combine(g, weight_sq, sc);
                },
                1, detailPath, z2, n2);
        } else {
            guarded(
                [&](std::string& results, std::string& details) {
                    Scores marginal(m);
                    secondaryScoresLs(g, n2, y10, y2, geno, z2, marginal);
                    results = combine(g, weight_sq, marginal);
                    DMatrix zy1 = withLastColumn(z2, n2, y10);
                    Scores conditional(m);
                    secondaryScoresLs(g, n2, y10, y2, geno, zy1, conditional);
                    // The counts printed are those of the last routine run.
                    marginal.mac_thresh = conditional.mac_thresh;
                    marginal.mai_thresh = conditional.mai_thresh;
                    details = detailLines(g, marginal, &conditional, false);
                    results += combine(g, weight_sq, conditional);
                },
                2, detailPath, z2, n2);
        }
    }
    rows.results += "\n";
    return true;
}
