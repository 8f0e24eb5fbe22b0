#include "stats/rounding.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "base/errors.h"

namespace {

// Text of `value` in scientific notation with `digits` digits after the point
// (printf "%.*le"), the form whose distinct texts the rounding counts.
struct SciText {
    std::array<char, 48> text{};
    void set(double value, int digits) { std::snprintf(text.data(), text.size(), "%.*le", digits, value); }
};

// Number of distinct texts of the ascending values at `digits` digits after the point.
long countDistinctTexts(const std::vector<double>& sorted, int digits) {
    if (sorted.empty()) return 0;
    SciText current;
    SciText next;
    current.set(sorted[0], digits);
    long count = 1;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        next.set(sorted[i], digits);
        if (std::strcmp(next.text.data(), current.text.data()) != 0) {
            current = next;
            ++count;
        }
    }
    return count;
}

}  // namespace

RoundedValues roundToDistinctLimit(long maxDistinct, long n, const DVector& input) {
    RoundedValues out;
    out.values = dvector(0, n - 1);
    DVector& result = out.values;
    for (long i = 0; i < n; ++i) result[i] = input[i];
    if (maxDistinct >= n) {
        out.distinct = n;
        return out;
    }
    std::vector<double> sorted(input.data(), input.data() + n);
    std::sort(sorted.begin(), sorted.end());

    long count = 0;
    for (int e = 0; e <= 8; ++e) {
        count = countDistinctTexts(sorted, e);
        if (count > maxDistinct) {
            // The previous precision; when even one significant digit leaves
            // too many values, one significant digit is kept.
            const int digits = e > 0 ? e - 1 : 0;
            out.distinct = countDistinctTexts(sorted, digits);
            SciText t;
            for (long i = 0; i < n; ++i) {
                t.set(input[i], digits);
                result[i] = std::strtod(t.text.data(), nullptr);
            }
            return out;
        }
    }
    out.distinct = count;
    return out;
}

DistinctValues distinctValues(int n, const DVector& v) {
    DistinctValues out;
    out.values = dvector(0, n - 1);
    out.index = ivector(0, n - 1);
    if (n <= 0) return out;
    DVector& v_unique = out.values;
    IVector& index_unique = out.index;
    const DVector rank = stableRanks(n, v);
    // Position k of the ascending order holds the value of rank k + 1.
    std::vector<int> at(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) at[static_cast<std::size_t>(rank[i]) - 1] = i;
    int current = -1;
    double previous = 0.0;
    for (int k = 0; k < n; ++k) {
        const int i = at[static_cast<std::size_t>(k)];
        if (k == 0 || v[i] != previous) {
            ++current;
            v_unique[current] = v[i];
            previous = v[i];
        }
        index_unique[i] = current;
    }
    out.count = current + 1;
    return out;
}

DVector stableRanks(int arrayLen, const DVector& Array) {
    DVector rank = dvector(0, arrayLen - 1);
    if (arrayLen <= 0) return rank;
    std::vector<int> order;
    try {
        order.resize(static_cast<std::size_t>(arrayLen));
    } catch (const std::bad_alloc&) {
        nrerror("allocation failure for pArray");
    }
    std::iota(order.begin(), order.end(), 0);
    // A stable sort by strictly-less gives the order of the exchange sort that
    // swaps neighbours only when the first is strictly greater: equal values
    // keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Array[a] < Array[b]; });
    for (int k = 0; k < arrayLen; ++k) rank[order[static_cast<std::size_t>(k)]] = k + 1;
    return rank;
}
