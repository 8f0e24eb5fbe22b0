// Variance term of the secondary-trait likelihood scores for the uncertainty
// of the primary fit: the derivative of a score with respect to the primary
// coefficients theta1, which the delta method turns into V += D' P D (P the
// covariance of the primary estimates).
//
// A secondary score is U = S'r / sigma2, r the residual of the secondary null
// fit of y2 on W0 = (yw, z2) and sigma2 = r'r / n2, where yw = y1 - theta1'u
// is the primary residual (u: the primary design columns). Two variance terms:
//
//   Fixed  the partial derivative with the secondary null fit held fixed:
//          D_c = alpha S'u_c / sigma2.
//   Refit  the total derivative with the null fit (its coefficients and
//          sigma2) refitted as theta1 moves. With dyw/dtheta_c = -u_c,
//          G0 = (W0'W0)^-1 and e0 the yw position,
//            dr_c = alpha M0 u_c + W0 G0 e0 (u_c'r),   M0 = I - W0 G0 W0',
//            dsigma2_c = (2 / n2) alpha r'u_c,
//          so D_c = [alpha (S'u_c - u_c'W0 G0 W0'S) + (G0 W0'S)_0 u_c'r] / sigma2
//                   - U (2 / n2) alpha (u_c'r) / sigma2.
//          The fixed term ignores that the secondary fit absorbs part of a
//          change in yw, which makes the test conservative when the primary
//          trait has a strong genetic effect.
#pragma once

#include <vector>

#include <span>

#include "numeric/containers.h"
#include "numeric/matrix.h"

// Which variance term the secondary likelihood scores use (-secvar).
enum class SecondaryVariance { Fixed, Refit };

// The secondary null fit as the derivative needs it (n2 subjects).
struct SecondaryNullView {
    int n2 = 0;
    std::span<const double> yw;  // primary residual
    const DMatrix& z2;           // secondary covariates (n2 x p2)
    std::span<const double> r;   // residual of the null fit
    const Matrix& invA;          // G0 = (W0'W0)^-1
    double alpha = 0.0;   // coefficient of yw
    double sigma2 = 0.0;  // r'r / n2
};

// The primary design columns u_0 = g1 (the genotype score of the primary
// fit) and u_{c+1} = column c of z1, over the first n2 subjects.
struct PrimaryDesignView {
    const DVector& g1;
    const DMatrix& z1;  // n1 x p1
};

// The derivative of the scores of one gene's columns: the parts shared by
// every column are formed once.
class SecondaryScoreDerivative {
public:
    SecondaryScoreDerivative(SecondaryVariance variance, const SecondaryNullView& null,
                             const PrimaryDesignView& primary);

    // D for a score column with cross products w0S = W0'S (p2 + 1: yw, z2)
    // and uS = u'S (p1 + 1: g1, z1) and score U = S'r / sigma2.
    std::vector<double> of(const std::vector<double>& w0S, const std::vector<double>& uS,
                           double U) const;

private:
    SecondaryVariance variance_;
    int n2_ = 0;
    int k0_ = 0;  // p2 + 1
    int np_ = 0;  // p1 + 1
    double alpha_ = 0.0;
    double sigma2_ = 0.0;
    std::vector<double> uW0G0_;  // np x k0 (row-major): u_c'W0 G0
    std::vector<double> g0Row0_; // k0: row e0 of G0
    std::vector<double> ur_;     // np: u_c'r
};

// D' P D over the first size(D) rows and columns of P (0-based).
double primaryDeltaTerm(const std::vector<double>& D1, const DMatrix& P, const std::vector<double>& D2);
