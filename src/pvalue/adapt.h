// Globally adaptive cubature over the unit cube (Genz's subregion method, `adapt`).
//
// The cube is kept as a set of boxes, each carrying a degree-7 fully symmetric
// rule estimate and an error estimate from three null rules; the box with the
// largest error is halved along the axis of largest fourth difference or, once
// the region store is full, its mesh is refined along that axis. A call may
// resume from the boxes of the previous call (mincls < 0) with a new budget.
// Valid for dimensions 1..20 (the multivariate normal method uses 2..19).
#pragma once

#include <functional>
#include <vector>

// Integrand at a point z of [0,1]^ndim.
using CubatureIntegrand = std::function<double(int ndim, const double* z)>;

// Everything that survives from a fresh start to its resumptions: the region
// store sized as a work area of `lenwrk` doubles would hold it, and the axis
// chosen last. Owned by one evaluation.
struct CubatureWork {
    int lenwrk = 8000;
    int ndim = 0;
    int capacity = 0;  // mxrgns
    int nregions = 0;
    int divaxn = 0;  // 1-based axis, 0 before the first choice
    std::vector<double> err, val;           // per region
    std::vector<double> lower, upper, mesh; // per region, ndim each
    std::vector<int> heap;                  // region indices, max-heap by error
};

// Evaluations of one application of the basic rule.
int adapt_rulcls(int ndim);
// Number of regions a work area of `lenwrk` doubles holds (mxrgns).
int adapt_capacity(int ndim, int lenwrk);

// One call: integrate over [0,1]^ndim until the error estimate is within
// max(fabsreq, relreq * |value|), using at least `mincls` and at most `maxcls`
// integrand evaluations; mincls < 0 resumes from the boxes of the previous
// call (same ndim) instead of starting afresh.
struct CubatureRequest {
    int ndim;
    int mincls;
    int maxcls;
    double fabsreq;
    double relreq;
};

// inform: 0 tolerance met, 1 budget exhausted, 2 refused (maxcls < rulcls,
// mincls > maxcls, or the work area too small): nothing is evaluated, the
// work is left as it was, and value and error are 0. evaluations: integrand
// evaluations used (rulcls when refused). value, error: the estimate of the
// integral and its error estimate.
struct CubatureResult {
    int inform = 2;
    int evaluations = 0;
    double value = 0;
    double error = 0;
};

CubatureResult adapt(const CubatureRequest& request, const CubatureIntegrand& functn,
                     CubatureWork& work);
