/*
 * Lays out, once per run, the per-trait samples that the likelihood and least-squares engines are
 * built on. The layout helpers give sizes, designs and secondary orders. frameOf packs the chosen
 * subjects' covariates, an intercept if one is needed, and trait or conditioning columns into a
 * row-major LsFrame. buildLikelihoodFrames makes the primary TdsSample, or, for each secondary
 * trait, a primary sample and a secondary design in that trait's observed-first order.
 * buildLeastSquaresEngines wraps frames in engines with the models that the design allows.
 */
#include "analysis/trait_frames.h"

#include <cmath>
#include <functional>
#include <utility>

#include "study/settings.h"
#include "study/study.h"

void initSampleLayout(const Settings& settings, const Study& study, int n1, int& n, int& n10,
                      DVector& y10, IVector& c10) {
    const bool nonseq = settings.useNonseq();
    const int n0 = nonseq ? study.nonseq.n0 : 0;
    const int N0 = nonseq ? study.nonseq.N0 : 0;
    n10 = n1 + n0;
    n = n1 + N0;
    y10 = dvector(0, n10 - 1);
    c10 = ivector(0, n10 - 1);
    for (int i = 0; i < n1; ++i) c10[i] = 1;
    for (int t = 0; t < n0; ++t) {
        y10[n1 + t] = study.nonseq.nonseq_prim_unique[t];
        c10[n1 + t] = study.nonseq.c0[t];
    }
}

DMatrix traitDesign(const DMatrix& covariates, int rows, int p, const std::vector<std::vector<char>>& uses, int s) {
    const std::vector<char>& used = uses[static_cast<std::size_t>(s)];
    int columns = 1;
    for (int k = 0; k < p - 1; ++k)
        if (used[static_cast<std::size_t>(k)]) ++columns;
    DMatrix z = dmatrix(0, rows - 1, 0, columns - 1);
    for (int i = 0; i < rows; ++i) z[i][0] = 1.0;
    int column = 1;
    for (int k = 0; k < p - 1; ++k) {
        if (!used[static_cast<std::size_t>(k)]) continue;
        for (int i = 0; i < rows; ++i) z[i][column] = covariates[i][k + 1];
        ++column;
    }
    return z;
}

DMatrix withLastColumn(const DMatrix& design, int rows, const DVector& last) {
    const auto columns = design.cols();
    DMatrix z = dmatrix(0, rows - 1, 0, columns);
    for (int i = 0; i < rows; ++i) {
        for (std::int64_t d = 0; d < columns; ++d) z[i][d] = design[i][d];
        z[i][columns] = last[i];
    }
    return z;
}

bool designHasZeroColumn(const DMatrix& z, int rows) {
    for (std::int64_t d = 0; d < z.cols(); ++d) {
        bool zero = true;
        for (int i = 0; i < rows && zero; ++i) zero = z[i][d] == 0.0;
        if (zero) return true;
    }
    return false;
}

SecondaryOrder secondaryTraitOrder(const Study& study, int trait, const std::vector<int>& subjects) {
    const DMatrix& sec = study.pheno.sec;
    const int count = static_cast<int>(subjects.size());
    SecondaryOrder out;
    out.order.resize(subjects.size());
    // Two stable passes: with three subjects and the trait missing for the second, order becomes
    // {0, 2, 1} and n2 = 2. The entries are analysis-subject indices, not study rows.
    for (int a = 0; a < count; ++a)
        if (!std::isnan(sec[subjects[static_cast<std::size_t>(a)]][trait - 1]))
            out.order[static_cast<std::size_t>(out.n2++)] = a;
    int pos = out.n2;
    for (int a = 0; a < count; ++a)
        if (std::isnan(sec[subjects[static_cast<std::size_t>(a)]][trait - 1]))
            out.order[static_cast<std::size_t>(pos++)] = a;
    return out;
}

namespace {

// The frame of the subjects `rows` (study rows) with the columns `extra`
// (one function of the study row per column) after the covariates and the
// intercept; the first of them is the trait, the second (if any) the
// conditioning column. The design is that of trait s (0 primary).
LsFrame frameOf(const Study& study, int s, std::vector<int> rows,
                const std::vector<std::function<double(int)>>& extra) {
    const PhenoSeq& ph = study.pheno;
    bool unitFirst = true;
    // Column 0 serves as the intercept only if it is 1.0 for every row of this frame; otherwise a
    // 1.0 column is appended at index p. An empty row set counts as unit-first.
    for (int i : rows) unitFirst = unitFirst && ph.covariates[i][0] == 1.0;
    const int intercept = unitFirst ? 0 : ph.p;
    LsFrame frame;
    frame.covariates = ph.p;
    // Example: p = 3, column 0 not all ones, and a trait and a conditioning column give width = 3
    // + 1 + 2 = 6, with the intercept at 3, the trait at 4 and the conditioning column at 5.
    frame.width = ph.p + (unitFirst ? 0 : 1) + static_cast<int>(extra.size());
    frame.columns.reserve(rows.size() * static_cast<std::size_t>(frame.width));
    // Values are stored row by row, width values per subject, in the order of rows.
    for (int i : rows) {
        for (int d = 0; d < ph.p; ++d) frame.columns.push_back(ph.covariates[i][d]);
        if (!unitFirst) frame.columns.push_back(1.0);
        for (const auto& column : extra) frame.columns.push_back(column(i));
    }
    frame.rows = std::move(rows);
    const int first = frame.width - static_cast<int>(extra.size());
    // A frame without extra columns keeps no trait and an empty design list. Otherwise design
    // lists the intercept, then covariate k + 1 for each covariate that trait s uses.
    if (!extra.empty()) {
        frame.trait = first;
        frame.design.push_back(intercept);
        for (int k = 0; k < ph.p - 1; ++k)
            if (study.cov.uses[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)])
                frame.design.push_back(k + 1);
    }
    if (extra.size() > 1) frame.conditioning = first + 1;
    return frame;
}

}  // namespace

std::shared_ptr<const LikelihoodFrames> buildLikelihoodFrames(const Settings& settings, const Study& study) {
    const PhenoSeq& ph = study.pheno;
    const int n1 = ph.n1;
    const int p = ph.p;
    // Without a primary trait vector of n1 entries, the trait values are taken as 0.0.
    const bool hasPrimary = static_cast<int>(ph.seq_prim.size()) == n1;
    auto frames = std::make_shared<LikelihoodFrames>();
    int n = 0, n10 = 0;
    DVector y10;
    IVector c10;
    initSampleLayout(settings, study, n1, n, n10, y10, c10);
    if (settings.N_SEC == 0) {
        for (int i = 0; i < n1; ++i) y10[i] = hasPrimary ? ph.seq_prim[i] : 0.0;
        DMatrix z1 = traitDesign(ph.covariates, n1, p, study.cov.uses, 0);
        const int pv = static_cast<int>(z1.cols());
        frames->primary = TdsSample{n, n10, n1, c10, y10, std::move(z1), pv};
        return frames;
    }
    std::vector<int> subjects(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) subjects[static_cast<std::size_t>(i)] = i;
    DMatrix z = dmatrix(0, n1 - 1, 0, p - 1);
    for (int s = 1; s <= settings.N_SEC; ++s) {
        LikelihoodFrames::Secondary trait;
        trait.order = secondaryTraitOrder(study, s, subjects);
        const int n2 = trait.order.n2;
        trait.y2 = dvector(0, n2 - 1);
        // y10 and z are rewritten for each trait in its order, where b is the position and i the
        // study row. y2 fills only the first n2 positions, which secondaryTraitOrder makes the
        // observed ones.
        for (int b = 0; b < n1; ++b) {
            const int i = trait.order.order[static_cast<std::size_t>(b)];
            y10[b] = hasPrimary ? ph.seq_prim[i] : 0.0;
            for (int d = 0; d < p; ++d) z[b][d] = ph.covariates[i][d];
            if (b < n2) trait.y2[b] = ph.sec[i][s - 1];
        }
        // z1 spans all n1 subjects with the primary trait's covariates, while z2 spans only the
        // first n2 rows with the covariates of trait s.
        DMatrix z1 = traitDesign(z, n1, p, study.cov.uses, 0);
        trait.z2 = traitDesign(z, n2, p, study.cov.uses, s);
        const int pv = static_cast<int>(z1.cols());
        trait.primary = TdsSample{n, n10, n1, c10, y10, std::move(z1), pv};
        frames->secondary.push_back(std::move(trait));
    }
    return frames;
}

std::shared_ptr<const LeastSquaresEngines> buildLeastSquaresEngines(const Settings& settings, const Study& study) {
    const PhenoSeq& ph = study.pheno;
    const int nAll = ph.n1;
    const bool hasPrimary = static_cast<int>(ph.seq_prim.size()) == nAll;
    // Conditional tests, which add the primary trait as a column, are built unless the design is
    // Random.
    const bool conditional = settings.design != Design::Random;
    const auto primary = [&ph, hasPrimary](int i) { return hasPrimary ? ph.seq_prim[i] : 0.0; };
    std::vector<int> everyone(static_cast<std::size_t>(nAll));
    for (int i = 0; i < nAll; ++i) everyone[static_cast<std::size_t>(i)] = i;

    auto engines = std::make_shared<LeastSquaresEngines>();
    if (settings.N_SEC == 0) {
        const LsModel models[] = {LsModel::Primary};
        engines->traits.emplace_back(frameOf(study, 0, everyone, {primary}), models);
        return engines;
    }
    // The all-subject frame has no extra columns, so it sets no trait or design and gets no
    // models.
    engines->all.emplace(frameOf(study, 0, everyone, {}), std::span<const LsModel>());
    engines->traits.reserve(static_cast<std::size_t>(settings.N_SEC));
    for (int s = 1; s <= settings.N_SEC; ++s) {
        std::vector<int> observed;
        // Each secondary engine sees only the subjects whose trait is observed, in file order.
        for (int i = 0; i < nAll; ++i)
            if (!std::isnan(ph.sec[i][s - 1])) observed.push_back(i);
        std::vector<std::function<double(int)>> extra{[&ph, s](int i) { return ph.sec[i][s - 1]; }};
        if (conditional) extra.push_back(primary);
        const LsModel both[] = {LsModel::Marginal, LsModel::Conditional};
        // When conditional is false, the span takes one model from both: Marginal.
        engines->traits.emplace_back(frameOf(study, s, std::move(observed), extra),
                                     std::span<const LsModel>(both, conditional ? 2 : 1));
    }
    return engines;
}
