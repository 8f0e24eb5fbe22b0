// Crout LU with implicit partial pivoting, back substitution, inversion and
// determinant (Numerical Recipes in C, 2nd ed., 2.3). All matrices 1-based.
#include "numeric/linalg.h"

#include <cmath>

#include "base/errors.h"

namespace {

// This replaces an exact zero pivot, so dividing by the pivot and the later back substitution stay
// finite.
constexpr double TINY = 1.0e-40;

// Shared body of ludcmp and ludcmp2. Returns false (a and indx untouched)
// when a row is all zeros; d receives the permutation sign otherwise.
bool crout(DMatrix& a, int n, IVector& indx, double& d) {
    // vv holds each row's reciprocal largest magnitude, and pivots are ranked by |sum| * vv[i].
    // For example, rows with largest entries 100 and 1 and candidates 50 and 0.9 score 0.5 and
    // 0.9, so the second row wins.
    DVector vv = dvector(1, n);
    d = 1.0;
    for (int i = 1; i <= n; i++) {
        double big = 0.0;
        for (int j = 1; j <= n; j++) {
            const double temp = std::fabs(a[i][j]);
            if (temp > big) big = temp;
        }
        if (big == 0.0) return false;
        vv[i] = 1.0 / big;
    }
    // For column j, the first loop completes U above the diagonal. The second computes the
    // diagonal and below-diagonal candidates before any division, so the pivot can be chosen among
    // them.
    for (int j = 1; j <= n; j++) {
        for (int i = 1; i < j; i++) {
            double sum = a[i][j];
            for (int k = 1; k < i; k++) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i <= n; i++) {
            double sum = a[i][j];
            for (int k = 1; k < j; k++) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double dum = vv[i] * std::fabs(sum);
            // >=: among equal scaled magnitudes the last row wins.
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 1; k <= n; k++) {
                const double dum = a[imax][k];
                a[imax][k] = a[j][k];
                a[j][k] = dum;
            }
            d = -d;
            // The scale factor follows the row moved from j to imax; vv[j] is not read by any
            // later column.
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (a[j][j] == 0.0) a[j][j] = TINY;
        // The last column has no entries below the diagonal to divide.
        if (j != n) {
            const double dum = 1.0 / a[j][j];
            for (int i = j + 1; i <= n; i++) a[i][j] *= dum;
        }
    }
    return true;
}

}  // namespace

void ludcmp(DMatrix& a, int n, IVector& indx) {
    double d;
    // The sign is discarded here; only the zero-row case matters.
    if (!crout(a, n, indx, d)) throw NumericalExit::singularMatrix();
}

void ludcmp2(DMatrix& a, int n, IVector& indx, double& d) {
    if (!crout(a, n, indx, d)) d = 0.0;
}

void lubksb(const DMatrix& a, int n, const IVector& indx, DVector& b) {
    // ii stays 0 until the first nonzero permuted entry of b, and the forward sums start there,
    // skipping the leading zeros of, for example, a unit column from invv.
    int ii = 0;
    for (int i = 1; i <= n; i++) {
        const int ip = indx[i];
        double sum = b[ip];
        // The permutation is undone on the way: rows i and ip were exchanged at step i, so b[ip]
        // takes b[i]'s value.
        b[ip] = b[i];
        if (ii) {
            for (int j = ii; j <= i - 1; j++) sum -= a[i][j] * b[j];
        } else if (sum) {
            ii = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; i--) {
        double sum = b[i];
        for (int j = i + 1; j <= n; j++) sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

void invv(DMatrix& fma, int nn) {
    IVector indx = ivector(1, nn);
    DVector col = dvector(1, nn);
    DMatrix ipi = dmatrix(1, nn, 1, nn);
    // On a zero row this throws before fma is written, because crout returns before changing it.
    ludcmp(fma, nn, indx);
    for (int j = 1; j <= nn; j++) {
        for (int i = 1; i <= nn; i++) col[i] = 0.0;
        col[j] = 1.0;
        lubksb(fma, nn, indx, col);
        for (int i = 1; i <= nn; i++) ipi[i][j] = col[i];
    }
    // Columns are gathered in ipi and copied only at the end, since every lubksb call still reads
    // the LU factors in fma.
    for (int i = 1; i <= nn; i++)
        for (int j = 1; j <= nn; j++) fma[i][j] = ipi[i][j];
}

double Determinant(DMatrix& a, int n) {
    IVector index = ivector(1, n);
    double d;
    // On a zero row, d = 0 and a stays as given, so the product below is 0 for finite entries.
    ludcmp2(a, n, index, d);
    for (int j = 1; j <= n; j++) d *= a[j][j];
    return d;
}
