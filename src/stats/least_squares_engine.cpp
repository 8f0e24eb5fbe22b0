// The least-squares engine of one trait.
#include "stats/least_squares_engine.h"

#include <stdexcept>
#include <utility>

#include "stats/least_squares_columns.h"
#include "stats/score_engine.h"

LsFrame lsFrameOf(int n, const DVector& y, const DMatrix& z, const DVector* conditioning) {
    const int D = static_cast<int>(z.cols());
    LsFrame frame;
    frame.covariates = D;
    frame.width = D + 1 + (conditioning ? 1 : 0);
    frame.columns.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(frame.width));
    for (int i = 0; i < n; ++i) {
        frame.rows.push_back(i);
        for (int d = 0; d < D; ++d) frame.columns.push_back(z[i][d]);
        frame.columns.push_back(y[i]);
        if (conditioning) frame.columns.push_back((*conditioning)[i]);
    }
    frame.trait = D;
    for (int d = 0; d < D; ++d) frame.design.push_back(d);
    if (conditioning) frame.conditioning = D + 1;
    return frame;
}

LeastSquaresEngine::LeastSquaresEngine(LsFrame frame, std::span<const LsModel> models)
    : scan_(frame.rows, frame.covariates, frame.width, frame.columns) {
    const int n = scan_.subjects();
    const auto width = static_cast<std::size_t>(frame.width);
    for (LsModel model : models) {
        std::vector<int> design = frame.design;
        if (model == LsModel::Conditional) design.push_back(*frame.conditioning);
        const int trait = *frame.trait;
        const int D = static_cast<int>(design.size());
        ModelFit m{model, scan_.addModel(trait, design), dmatrix(0, n - 1, 0, D - 1), std::nullopt, std::nullopt};
        DVector y = dvector(0, n - 1);
        for (int i = 0; i < n; ++i) {
            const double* row = frame.columns.data() + static_cast<std::size_t>(i) * width;
            for (int d = 0; d < D; ++d) m.z[i][d] = row[design[static_cast<std::size_t>(d)]];
            y[i] = row[trait];
        }
        try {
            m.fit = fitLeastSquaresNull(n, D, y, m.z);
        } catch (const NumericalExit& e) {
            m.failure = e;
        }
        fits_.push_back(std::move(m));
    }
}

const LeastSquaresEngine::ModelFit* LeastSquaresEngine::fitOf(LsModel model) const {
    for (const ModelFit& m : fits_)
        if (m.model == model) return &m;
    return nullptr;
}

const LeastSquaresEngine::ModelFit& LeastSquaresEngine::at(LsModel model) const {
    const ModelFit* m = fitOf(model);
    if (!m) throw std::logic_error("least-squares engine without the model asked for");
    return *m;
}

const DMatrix& LeastSquaresEngine::design(LsModel model) const { return at(model).z; }

ScoreSet LeastSquaresEngine::score(const CodedColumns& columns, LsModel model, int minCarriers) const {
    const ModelFit& m = at(model);
    const int n = subjects();
    const int D = static_cast<int>(m.z.cols());
    ScoreSet out = emptyScoreSet(columns.count);
    out.ls = LsScale{n, D, LsVarianceDivisor::NMinusCoefficients};
    try {
        // The primary trait's fit comes before its columns are checked.
        if (model == LsModel::Primary && m.failure) throw *m.failure;
        std::vector<char> retained = checkColumns(columns, n, m.z, minCarriers, out);
        if (countRetained(retained) > 0 && m.failure) throw *m.failure;
        static const LeastSquaresNullFit kUnused;
        lsColumnScores(m.fit ? *m.fit : kUnused, m.z, columns.scores, retained, out);
    } catch (const NumericalExit& e) {
        out.status.fail(e);
    }
    return out;
}

ScoreTestResult LeastSquaresEngine::scoreOne(ScanScore& column, LsModel model) const {
    const LinearScore score = column.scoreTest(at(model).scanModel);
    const double sigma2 = score.errorVariance;
    ScoreTestResult out;
    out.U = score.U / sigma2;
    out.V = score.V / (sigma2 * sigma2);
    out.T = score.T;
    return out;
}

EffectEstimate LeastSquaresEngine::effect(ScanScore& column, LsModel model) const {
    return column.effect(at(model).scanModel);
}
