// Genz's globally adaptive cubature (Genz and Malik 1980; Genz 1992 `adapt`).
#include "pvalue/adapt.h"

#include <algorithm>
#include <cmath>

namespace {

// Number of generators; each has one weight in each of the four rules.
constexpr int kLenrul = 6;

// Degree-7 basic rule (rule 0) and three null rules (1..3) over six fully
// symmetric generators. Generator i has `nonzero[i]` equal entries `value[i]`
// (placed first) and zeros elsewhere.
struct Rule {
    // w[i][0] is the basic-rule weight of one point of generator i, and w[i][1..3] are its weights
    // in the three null rules.
    double w[kLenrul][4] = {};
    // Points each generator expands to; weights are per point, so sums over generators multiply by
    // these counts.
    double rulpts[kLenrul] = {};
    double value[kLenrul] = {};
    int nonzero[kLenrul] = {};
    int rulcls = 0;
};

Rule bsinit(int ndim) {
    Rule rule;
    const double k = ndim;
    const bool small = ndim < 12;
    // 2^ndim below 12 dimensions, where generator 5 sets every axis; 1 otherwise, where it is not
    // used.
    const double two_k = std::ldexp(1.0, small ? ndim : 0);
    rule.rulpts[0] = 1;
    rule.rulpts[1] = 2 * k;
    rule.rulpts[2] = 2 * k;
    rule.rulpts[3] = 2 * k;
    rule.rulpts[4] = 2 * k * (k - 1);
    // One centre, 2k points for one non-zero entry (k axes, two signs), 2k(k-1) for two, and below
    // 12 dimensions 2^k for generator 5 with all k entries set: for k = 2, 1 + 3*4 + 4 + 4 = 21,
    // matching adapt_rulcls(2).
    rule.rulpts[5] = small ? two_k : 2 * k * (k - 1);

    // Single-precision values of 0.4707 and 0.85, as the rule was tuned with.
    const double lam3 = 0.4706999957561493;
    const double lamp = 0.8500000238418579;
    const double lam2 = 4 / (15 - 5 / lam3);
    double(&w)[kLenrul][4] = rule.w;
    w[4][0] = (3 - 5 * lam3) / (180 * (lam2 - lam3) * lam2 * lam2);
    double lam1;
    const double cube = (3 * lam3) * (3 * lam3) * (3 * lam3);
    if (small) {
        lam1 = 0.16488248047920093;
        // Below 12 dimensions the weight of generator 5 is spread over its 2^k points.
        w[5][0] = 1 / (cube * two_k);
    } else {
        const double t = 35 * (k - 1) / 9;
        lam1 = (t * (lam2 - lam3) + lam3 * (15 - 21 * lam2)) /
               (t * (lam2 / lam3 - 1) + lam3 * (21 - 35 * lam2));
        w[5][0] = 1 / (4 * cube);
    }
    w[2][0] = (15 - 21 * (lam3 + lam1) + 35 * lam3 * lam1) /
                  (210 * lam2 * (lam2 - lam3) * (lam2 - lam1)) -
              2 * (k - 1) * w[4][0];
    w[1][0] = (15 - 21 * (lam3 + lam2) + 35 * lam3 * lam2) /
              (210 * lam1 * (lam1 - lam3) * (lam1 - lam2));
    w[4][1] = 1 / ((6 * lam2) * (6 * lam2));
    w[4][2] = w[4][1];
    w[2][1] = (3 - 5 * lam1) / (30 * lam2 * (lam2 - lam1)) - 2 * (k - 1) * w[4][1];
    w[1][1] = (3 - 5 * lam2) / (30 * lam1 * (lam1 - lam2));
    w[3][2] = (3 - 5 * lam2) / (30 * lamp * (lamp - lam2));
    w[2][2] = (3 - 5 * lamp) / (30 * lam2 * (lam2 - lamp)) - 2 * (k - 1) * w[4][2];
    w[1][3] = 1 / (6 * lam1);

    rule.nonzero[0] = 0;
    rule.nonzero[1] = 1;
    rule.value[1] = std::sqrt(lam1);
    rule.nonzero[2] = 1;
    rule.value[2] = std::sqrt(lam2);
    rule.nonzero[3] = 1;
    rule.value[3] = std::sqrt(lamp);
    rule.nonzero[4] = std::min(2, ndim);
    rule.value[4] = std::sqrt(lam2);
    rule.nonzero[5] = small ? ndim : 2;
    rule.value[5] = std::sqrt(lam3);

    // Sets each rule's centre weight so the count-weighted weights sum to 1, so all four columns
    // integrate a constant to 1 before the null rules are formed.
    for (int j = 0; j < 4; ++j) {
        double s = 0;
        for (int i = 1; i < kLenrul; ++i) s += rule.rulpts[i] * w[i][j];
        w[0][j] = 1 - s;
    }

    // Null rules: orthogonalised against the basic rule and each other, with
    // the basic rule's norm.
    double normcf = 0;
    for (int i = 0; i < kLenrul; ++i) normcf += rule.rulpts[i] * w[i][0] * w[i][0];
    for (int j = 1; j < 4; ++j) {
        // Subtracting the basic rule makes each column integrate constants to 0, which is what
        // makes it a null rule.
        for (int i = 0; i < kLenrul; ++i) w[i][j] -= w[i][0];
        for (int l = 1; l < j; ++l) {
            double alpha = 0;
            for (int i = 0; i < kLenrul; ++i) alpha += rule.rulpts[i] * w[i][l] * w[i][j];
            // The earlier null rules have already been scaled to norm normcf, so dividing by
            // normcf gives the projection coefficient in the inner product weighted by rulpts.
            alpha = -alpha / normcf;
            for (int i = 0; i < kLenrul; ++i) w[i][j] += alpha * w[i][l];
        }
        double normnl = 0;
        for (int i = 0; i < kLenrul; ++i) normnl += rule.rulpts[i] * w[i][j] * w[i][j];
        const double scale = std::sqrt(normcf / normnl);
        for (int i = 0; i < kLenrul; ++i) w[i][j] *= scale;
    }
    // Leaves every null rule with half the norm of the basic rule.
    for (int j = 1; j < 4; ++j)
        for (int i = 0; i < kLenrul; ++i) w[i][j] /= 2;

    rule.rulcls = adapt_rulcls(ndim);
    return rule;
}

// One region being worked on: its box, mesh and half-widths, plus scratch.
struct Box {
    // mesh counts the cells per axis, width is the half-width of one cell, centre is the current
    // cell's centre and point is the scratch evaluation point.
    std::vector<double> lower, upper, mesh, width, centre, point;
    explicit Box(int ndim)
        : lower(ndim), upper(ndim), mesh(ndim), width(ndim), centre(ndim), point(ndim) {}
};

// Sum of the integrand over the fully symmetric point set of a generator whose
// `count` non-zero entries all equal `value`: every choice of `count` axes and
// every sign pattern on them.
double fulsum(int ndim, int count, double value, const CubatureIntegrand& f, Box& box) {
    std::vector<double>& z = box.point;
    // Starts from the centre so that axes outside the chosen ones stay at it.
    z = box.centre;
    if (count == 0) return f(ndim, z.data());
    std::vector<int> axes(count);
    for (int i = 0; i < count; ++i) axes[i] = i;
    double sum = 0;
    const unsigned patterns = 1u << count;
    for (;;) {
        for (unsigned s = 0; s < patterns; ++s) {
            for (int i = 0; i < count; ++i) {
                const int a = axes[i];
                const double step = value * box.width[a];
                // Bit i of the pattern picks the sign on the i-th chosen axis; offsets scale with
                // the cell half-width.
                z[a] = (s >> i & 1u) ? box.centre[a] - step : box.centre[a] + step;
            }
            sum += f(ndim, z.data());
        }
        // Returns the moved axes to the centre before the next combination moves others. For ndim
        // 3 and count 2 the combinations are {0,1}, {0,2} and {1,2}, each with four sign patterns:
        // 12 points, 2k(k-1).
        for (int i = 0; i < count; ++i) z[axes[i]] = box.centre[axes[i]];
        // Next combination of axes in lexicographic order.
        int i = count - 1;
        while (i >= 0 && axes[i] == ndim - count + i) --i;
        if (i < 0) break;
        ++axes[i];
        for (int j = i + 1; j < count; ++j) axes[j] = axes[j - 1] + 1;
    }
    return sum;
}

// Moves the cell centre to the next cell of the box, first axis fastest;
// false after the last cell.
bool next_cell(int ndim, Box& box) {
    for (int i = 0; i < ndim; ++i) {
        // Works like an odometer stepping one cell (2 * width) at a time; an axis that passes
        // upper resets to its first cell and carries to the next axis. After the last cell every
        // axis is back at its first cell.
        box.centre[i] += 2 * box.width[i];
        if (box.centre[i] < box.upper[i]) return true;
        box.centre[i] = box.lower[i] + box.width[i];
    }
    return false;
}

void first_cell(int ndim, Box& box) {
    for (int i = 0; i < ndim; ++i) box.centre[i] = box.lower[i] + box.width[i];
}

// Basic rule and error estimate summed over the cells of the box.
void basrul(int ndim, const Rule& rule, const CubatureIntegrand& f, Box& box, double& value,
            double& error) {
    double volume = 1;
    // width is a half-width, so this is the volume of one cell; the rule weights sum to 1 and are
    // scaled by it.
    for (int i = 0; i < ndim; ++i) volume *= 2 * box.width[i];
    value = 0;
    error = 0;
    first_cell(ndim, box);
    do {
        double rgnval = 0, e1 = 0, e2 = 0, e3 = 0;
        for (int i = 0; i < kLenrul; ++i) {
            const double s = fulsum(ndim, rule.nonzero[i], rule.value[i], f, box);
            rgnval += rule.w[i][0] * s;
            e1 += rule.w[i][1] * s;
            e2 += rule.w[i][2] * s;
            e3 += rule.w[i][3] * s;
        }
        // The error comes from the first two null rules and is compared with the second and third:
        // under a quarter of the comparison it is halved, and over half of it the larger of the
        // two is taken.
        double rgnerr = std::sqrt(e2 * e2 + e1 * e1);
        const double rgncmp = std::sqrt(e3 * e3 + e2 * e2);
        if (4 * rgnerr < rgncmp) rgnerr /= 2;
        if (2 * rgnerr > rgncmp) rgnerr = std::max(rgnerr, rgncmp);
        error += volume * rgnerr;
        value += volume * rgnval;
    } while (next_cell(ndim, box));
}

// Fourth differences along each axis over the cells of the box; sets divaxn
// (1-based) to the axis of largest difference. Returns the evaluations used.
long long differ(int ndim, const CubatureIntegrand& f, Box& box, std::vector<double>& dif,
                 int& divaxn) {
    // Advances the default axis cyclically (0 to 1, ndim back to 1); the strict comparison below
    // keeps it unless another axis has a strictly larger difference.
    divaxn = divaxn % ndim + 1;
    std::fill(dif.begin(), dif.end(), 0.0);
    long long cost = 0;
    std::vector<double>& z = box.point;
    first_cell(ndim, box);
    do {
        z = box.centre;
        const double f0 = f(ndim, z.data());
        for (int i = 0; i < ndim; ++i) {
            // Five points at spacing 2 * delta give the fourth difference with coefficients 1, -4,
            // 6, -4, 1.
            const double delta = box.width[i] / 5;
            const double zi = box.centre[i];
            z[i] = zi - 4 * delta;
            const double fm4 = f(ndim, z.data());
            z[i] = zi - 2 * delta;
            const double fm2 = f(ndim, z.data());
            z[i] = zi + 2 * delta;
            const double fp2 = f(ndim, z.data());
            z[i] = zi + 4 * delta;
            const double fp4 = f(ndim, z.data());
            z[i] = zi;
            const double d = 6 * f0 + fm4 - 4 * fm2 - 4 * fp2 + fp4;
            // Differences lost in rounding against f0 are ignored; the rest are weighted by the
            // cell half-width.
            if (f0 + d / 8 != f0) dif[i] += std::fabs(d) * box.width[i];
        }
        // One centre value plus four per axis for each cell: 9 for ndim 2 with one cell.
        cost += 4 * ndim + 1;
    } while (next_cell(ndim, box));
    for (int i = 1; i <= ndim; ++i)
        if (dif[divaxn - 1] < dif[i - 1]) divaxn = i;
    return cost;
}

// Regions are stored row-wise, ndim entries per region; the half-width is recomputed from the
// bounds and mesh rather than stored.
void load_region(const CubatureWork& work, int r, Box& box) {
    const int k = work.ndim;
    for (int i = 0; i < k; ++i) {
        box.lower[i] = work.lower[r * k + i];
        box.upper[i] = work.upper[r * k + i];
        box.mesh[i] = work.mesh[r * k + i];
        box.width[i] = (box.upper[i] - box.lower[i]) / (2 * box.mesh[i]);
    }
}

void store_region(CubatureWork& work, int r, const Box& box) {
    const int k = work.ndim;
    for (int i = 0; i < k; ++i) {
        work.lower[r * k + i] = box.lower[i];
        work.upper[r * k + i] = box.upper[i];
        work.mesh[r * k + i] = box.mesh[i];
    }
}

// The region at the top changed: move it down while a child has a strictly
// larger error (the right child only when strictly larger than the left).
void sift_down(CubatureWork& work) {
    // On ties the parent stays above, so regions of equal error are not moved.
    std::vector<int>& heap = work.heap;
    const std::size_t n = heap.size();
    std::size_t pos = 0;
    for (;;) {
        std::size_t child = 2 * pos + 1;
        if (child >= n) break;
        if (child + 1 < n && work.err[heap[child + 1]] > work.err[heap[child]]) ++child;
        if (!(work.err[heap[pos]] < work.err[heap[child]])) break;
        std::swap(heap[pos], heap[child]);
        pos = child;
    }
}

// Sifts up only while strictly larger than the parent, so a new region ranks below an older one of
// equal error.
void push_region(CubatureWork& work, int r) {
    std::vector<int>& heap = work.heap;
    heap.push_back(r);
    std::size_t pos = heap.size() - 1;
    while (pos > 0) {
        const std::size_t parent = (pos - 1) / 2;
        if (!(work.err[heap[pos]] > work.err[heap[parent]])) break;
        std::swap(heap[pos], heap[parent]);
        pos = parent;
    }
}

}  // namespace

// For ndim 2: 4 + 16 + 1 = 21; for ndim 12: 1 + 24 * 25 = 601.
int adapt_rulcls(int ndim) {
    if (ndim < 12) return (1 << ndim) + 2 * ndim * (ndim + 2) + 1;
    return 1 + 2 * ndim * (1 + 2 * ndim);
}

// For lenwrk 8000 and ndim 2: (8000 - 36 - 14) / 9 = 883 regions.
int adapt_capacity(int ndim, int lenwrk) {
    return (lenwrk - kLenrul * (ndim + 4) - 7 * ndim) / (3 * ndim + 3);
}

CubatureResult adapt(const CubatureRequest& request, const CubatureIntegrand& functn,
                     CubatureWork& work) {
    const int ndim = request.ndim;
    const int mincls = request.mincls;
    const int maxcls = request.maxcls;
    const double fabsreq = request.fabsreq;
    const double relreq = request.relreq;
    CubatureResult out;
    const int rulcls = adapt_rulcls(ndim);
    const bool resume = mincls < 0;
    // A refusal returns before work is touched, with inform left at its default of 2. Resuming
    // needs a store built for the same ndim with at least one region.
    if (ndim < 1 || ndim > 20 || maxcls < rulcls || mincls > maxcls ||
        work.lenwrk < kLenrul * (ndim + 4) + 10 * ndim + 3 ||
        (resume && (work.ndim != ndim || work.nregions < 1))) {
        out.evaluations = rulcls;
        return out;
    }
    const Rule rule = bsinit(ndim);
    const int k = ndim;
    Box box(k);
    std::vector<double> dif(k);
    long long funcls = 0;

    if (!resume) {
        work.ndim = k;
        // At least one region even when the formula gives fewer; the first region is the unit
        // cube, with lower 0, upper 1 and one cell per axis.
        work.capacity = std::max(1, adapt_capacity(k, work.lenwrk));
        const std::size_t cap = static_cast<std::size_t>(work.capacity);
        work.err.assign(cap, 0.0);
        work.val.assign(cap, 0.0);
        work.lower.assign(cap * k, 0.0);
        work.upper.assign(cap * k, 1.0);
        work.mesh.assign(cap * k, 1.0);
        work.heap.clear();
        work.heap.reserve(cap);
        work.nregions = 1;
        work.divaxn = 0;
        load_region(work, 0, box);
        // This first differ call only picks the starting axis, but its evaluations still count
        // toward funcls.
        funcls += differ(k, functn, box, dif, work.divaxn);
        basrul(k, rule, functn, box, work.val[0], work.err[0]);
        funcls += rulcls;
        push_region(work, 0);
    }

    // funcls counts only this call's evaluations and starts at 0, so with mincls < 0 the minimum
    // is always met.
    for (;;) {
        out.value = 0;
        out.error = 0;
        // Totals are summed anew over all regions each round, so they include the regions replaced
        // in the previous round.
        for (int r = 0; r < work.nregions; ++r) {
            out.value += work.val[r];
            out.error += work.err[r];
        }
        if (out.error <= std::max(fabsreq, relreq * std::fabs(out.value)) && funcls >= mincls) {
            out.inform = 0;
            break;
        }
        // The root of the heap is the region with the largest error.
        const int top = work.heap[0];
        load_region(work, top, box);
        double cells = 1;
        for (int i = 0; i < k; ++i) cells *= box.mesh[i];
        double rgncls = rulcls * cells;
        funcls += differ(k, functn, box, dif, work.divaxn);
        const int d = work.divaxn - 1;
        // The cost of the coming step: splitting doubles the cells, and refining takes mesh m to m
        // + 1 cells along d. Both give the factor (m + 1) / m, since splitting only happens while
        // every mesh is still 1. For ndim 2 and one cell, 42.
        rgncls = std::floor(rgncls * (box.mesh[d] + 1) / box.mesh[d]);
        // The check includes the differ evaluations just spent; on a stop this round's totals are
        // returned with inform 1.
        if (static_cast<double>(funcls) + rgncls > maxcls) {
            out.inform = 1;
            break;
        }
        if (work.nregions < work.capacity) {
            // Halve the box; the new region is its upper half along axis d.
            const double old_upper = box.upper[d];
            box.width[d] /= 2;
            // With one cell along d, lower plus the new full cell width 2 * width is the box's
            // midpoint.
            const double mid = box.lower[d] + 2 * box.width[d];
            box.upper[d] = mid;
            store_region(work, top, box);
            // half takes the halved width and the other axes unchanged.
            Box half = box;
            half.lower[d] = mid;
            half.upper[d] = old_upper;
            const int added = work.nregions;
            store_region(work, added, half);
            funcls += static_cast<long long>(rgncls);
            basrul(k, rule, functn, box, work.val[top], work.err[top]);
            // The heap is repaired for the changed root before the new region is pushed, since
            // push_region needs a valid heap.
            sift_down(work);
            basrul(k, rule, functn, half, work.val[added], work.err[added]);
            push_region(work, added);
            ++work.nregions;
        } else {
            // Keeps the box and spreads m + 1 cells over it: going from one cell to two halves the
            // half-width.
            box.width[d] = box.width[d] * box.mesh[d] / (box.mesh[d] + 1);
            box.mesh[d] += 1;
            store_region(work, top, box);
            funcls += static_cast<long long>(rgncls);
            basrul(k, rule, functn, box, work.val[top], work.err[top]);
            sift_down(work);
        }
    }
    // Counts past the int range are reported as its maximum.
    out.evaluations = static_cast<int>(std::min<long long>(funcls, 2147483647LL));
    return out;
}
