// The least-squares engine of one trait.
#include "stats/least_squares_engine.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "base/errors.h"
#include "stats/least_squares_columns.h"
#include "stats/score_engine.h"

// Each subject's row is laid out as the columns of z, then y, then the conditioning value. For
// example, 3 covariates with conditioning give width 5, trait 3, conditioning 4 and design {0, 1,
// 2}. rows is the identity 0 .. n-1.
LsFrame lsFrameOf(int n, const DVector& y, const DMatrix& z, const DVector* conditioning) {
    const ConstMatrixView design = view(z);
    LsFrame frame;
    frame.covariates = static_cast<int>(design.cols);
    frame.width = frame.covariates + 1 + (conditioning ? 1 : 0);
    frame.columns.reserve(static_cast<std::size_t>(n * frame.width));
    for (int i = 0; i < n; ++i) {
        frame.rows.push_back(i);
        const std::span<const double> row = design.row(i);
        frame.columns.insert(frame.columns.end(), row.begin(), row.end());
        frame.columns.push_back(y[i]);
        if (conditioning) frame.columns.push_back((*conditioning)[i]);
    }
    frame.trait = frame.covariates;
    for (int d = 0; d < frame.covariates; ++d) frame.design.push_back(d);
    if (conditioning) frame.conditioning = frame.covariates + 1;
    return frame;
}

LeastSquaresEngine::LeastSquaresEngine(LsFrame frame, std::span<const LsModel> models)
    : scan_(frame.rows, frame.covariates, frame.width, frame.columns) {
    const int n = scan_.subjects();
    const auto rows = static_cast<std::size_t>(n);
    const auto width = static_cast<std::size_t>(frame.width);
    for (LsModel model : models) {
        std::vector<int> design = frame.design;
        // Dereferencing the optional needs a frame built with a conditioning column whenever
        // Conditional is requested. The extra column goes last in the design.
        if (model == LsModel::Conditional) design.push_back(*frame.conditioning);
        const int trait = *frame.trait;
        const std::size_t D = design.size();
        // The model is registered with the scan, which forms its own whole-sample fit. The engine
        // keeps a separate n x D copy of the design and a fitLeastSquaresNull fit for the K-column
        // path.
        ModelFit m{model, scan_.addModel(trait, design), dmatrix(0, n - 1, 0, static_cast<std::int64_t>(D) - 1), {}};
        std::vector<double> y(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const double* row = frame.columns.data() + i * width;
            for (std::size_t d = 0; d < D; ++d) m.z[i][d] = row[design[d]];
            y[i] = row[trait];
        }
        m.fit = fitLeastSquaresNull(y, view(m.z));
        fits_.push_back(std::move(m));
    }
}

// The search is linear over the fitted models. If a model was listed twice, the first fit is
// returned.
const LeastSquaresEngine::ModelFit* LeastSquaresEngine::fitOf(LsModel model) const {
    for (const ModelFit& m : fits_)
        if (m.model == model) return &m;
    return nullptr;
}

// Asking for a model the constructor was not given is a programming error, so it throws rather
// than reporting a status.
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
    const bool fitted = m.fit.status == FactorStatus::Ok;
    ScoreSet out = emptyScoreSet(columns.count);
    // The scale is recorded with the divisor n - D so that readers of the set know how V was
    // estimated.
    out.ls = LsScale{n, D, LsVarianceDivisor::NMinusCoefficients};
    // The primary trait's fit comes before its columns are checked; columns
    // whose coding failed are not checked.
    if (model == LsModel::Primary && !fitted) {
        out.status.fail(NumericalExit::singularMatrix());
        return out;
    }
    if (columns.failure) {
        out.status.fail(columns.failure->exit);
        return out;
    }
    std::vector<char> retained = checkColumns(columns, n, m.z, minCarriers, out);
    // A singular secondary fit is reported only after the checks have run, and only if some column
    // passed them. When every column fails, the set returns with its check results and no failure.
    if (countRetained(retained) > 0 && !fitted) {
        out.status.fail(NumericalExit::singularMatrix());
        return out;
    }
    // lsColumnScores may drop further columns whose variance is not positive, lowering
    // usableColumns again.
    lsColumnScores(m.fit, view(m.z), columns.scores, retained, out);
    return out;
}

// The scan returns U = e'S and V including sigma^2 on the trait's scale. Dividing U by sigma^2 and
// V by sigma^4 puts them on the score scale, and T is unchanged: (U/s)/sqrt(V/s²) = U/sqrt(V).
ScoreTestResult LeastSquaresEngine::scoreOne(ScanScore& column, LsModel model) const {
    const LinearScore score = column.scoreTest(at(model).scanModel);
    if (score.status != FactorStatus::Ok) throw NumericalExit::singularMatrix();
    const double sigma2 = score.errorVariance;
    ScoreTestResult out;
    out.U = score.U / sigma2;
    out.V = score.V / (sigma2 * sigma2);
    out.T = score.T;
    return out;
}

// A singular cross-product is converted into the same thrown report as in scoreOne.
EffectEstimate LeastSquaresEngine::effect(ScanScore& column, LsModel model) const {
    const LinearEffect effect = column.effect(at(model).scanModel);
    if (effect.status != FactorStatus::Ok) throw NumericalExit::singularMatrix();
    return effect.estimate;
}
