// VT frequency thresholds of a gene: the distinct variant frequencies with
// enough cumulative minor alleles, merged by significant digits when there
// are more than ten.
#include "stats/thresholds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int kMaxThresholds = 10;

int countDistinctSorted(int N, const DVector& v) {
    if (N <= 0) return 0;
    int D = 1;
    for (int r = 0; r + 1 < N; ++r)
        if (v[r] != v[r + 1]) ++D;
    return D;
}

// The value as printf's "%.10f" writes it.
std::string printFixed10(double value) {
    std::string text(330, '\0');  // room for any finite double with ten decimals
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, 10);
    text.resize(result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text.data()) : 0);
    return text;
}

}  // namespace

// Significant-digit rounding on the decimal text: the value printed with ten
// decimals is cut after DIG + 1 significant digits and the cut value rounded
// half up to DIG significant digits. Meant for values in (0, 1).
void roundSignificantDigits(int M, DVector& v, int DIG) {
    for (int j = 0; j < M; ++j) {
        const std::string text = printFixed10(v[j]);
        const std::size_t point = text.find('.');
        std::size_t zeros = 0;
        if (point != std::string::npos)
            while (point + 1 + zeros < text.size() && text[point + 1 + zeros] == '0') ++zeros;
        std::size_t L = 2 + zeros + 1;
        if (DIG > 0) L += static_cast<std::size_t>(DIG);
        const double truncated = std::strtod(text.substr(0, std::min(L, text.size())).c_str(), nullptr);
        const double b = std::pow(10.0, static_cast<double>(L) - 3.0);
        v[j] = std::trunc(b * truncated + 0.5) / b;
    }
}

int mergeThresholdsBySignificantDigits(int N_UNIQ, const DVector& thresh, const IVector& rank,
                                       IVector& index_vt) {
    int N_UNIQ2 = 0;
    if (N_UNIQ <= 0) return N_UNIQ2;
    if (static_cast<int>(index_vt.size()) < N_UNIQ) index_vt = ivector(0, N_UNIQ - 1);

    std::vector<int> keep(static_cast<std::size_t>(N_UNIQ), 1);
    DVector maf_sig = dvector(0, N_UNIQ - 1);
    for (int i = 0; i < N_UNIQ; ++i) maf_sig[rank[i]] = thresh[i];

    roundSignificantDigits(N_UNIQ, maf_sig, 3);
    int D = countDistinctSorted(N_UNIQ, maf_sig);
    if (D > kMaxThresholds) {
        roundSignificantDigits(N_UNIQ, maf_sig, 2);
        D = countDistinctSorted(N_UNIQ, maf_sig);
    }
    if (D > kMaxThresholds) {
        roundSignificantDigits(N_UNIQ, maf_sig, 1);
        D = countDistinctSorted(N_UNIQ, maf_sig);
        if (D > kMaxThresholds) {
            // Drop the D - 10 smallest rounded values (whole groups).
            int k = 0;
            for (int r = 0; r + 1 < N_UNIQ; ++r) {
                if (maf_sig[r] == maf_sig[r + 1]) {
                    keep[static_cast<std::size_t>(r)] = 0;
                } else if (k < D - kMaxThresholds) {
                    keep[static_cast<std::size_t>(r)] = 0;
                    ++k;
                }
            }
        }
    }
    // A group of equal rounded values is represented by its largest member.
    for (int r = 0; r + 1 < N_UNIQ; ++r)
        if (maf_sig[r] == maf_sig[r + 1]) keep[static_cast<std::size_t>(r)] = 0;

    for (int i = 0; i < N_UNIQ; ++i) {
        index_vt[i] = keep[static_cast<std::size_t>(rank[i])];
        N_UNIQ2 += index_vt[i];
    }
    return N_UNIQ2;
}

// Sorting the variants by frequency gives, in O(N_SNP log N_SNP), both the
// distinct frequencies (the first variant of each group of equal frequencies
// is its representative) and the cumulative minor-allele count up to each
// frequency, ties included.
VtThresholds vtThresholds(int N_SNP, const DVector& maf, const DVector& num_minor, int MAC_LB) {
    VtThresholds out;
    if (N_SNP <= 0) return out;
    out.values = dvector(0, N_SNP - 1);
    int& n_thresh = out.count;
    DVector& thresh = out.values;
    double total = 0.0;
    for (int j = 0; j < N_SNP; ++j) total += num_minor[j];
    if (total < MAC_LB) return out;

    std::vector<int> order(static_cast<std::size_t>(N_SNP));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return maf[a] < maf[b]; });

    // usable[j]: variant j represents its frequency and reaches MAC_LB.
    std::vector<char> usable(static_cast<std::size_t>(N_SNP), 0);
    double cumulative = 0.0;
    std::size_t r = 0;
    while (r < order.size()) {
        cumulative += num_minor[order[r]];
        std::size_t end = r + 1;
        while (end < order.size() && maf[order[end]] == maf[order[r]]) {
            cumulative += num_minor[order[end]];
            ++end;
        }
        if (cumulative >= MAC_LB) usable[static_cast<std::size_t>(order[r])] = 1;
        r = end;
    }

    std::vector<int> kept;
    for (int j = 0; j < N_SNP; ++j)
        if (usable[static_cast<std::size_t>(j)]) kept.push_back(j);
    const int N_UNIQ = static_cast<int>(kept.size());

    if (N_UNIQ <= kMaxThresholds) {
        for (int t = 0; t < N_UNIQ; ++t) thresh[t] = maf[kept[static_cast<std::size_t>(t)]];
        n_thresh = N_UNIQ;
        return out;
    }

    DVector thresh0 = dvector(0, N_UNIQ - 1);
    for (int t = 0; t < N_UNIQ; ++t) thresh0[t] = maf[kept[static_cast<std::size_t>(t)]];
    // 0-based ascending ranks (the frequencies are distinct).
    std::vector<int> by_value(static_cast<std::size_t>(N_UNIQ));
    std::iota(by_value.begin(), by_value.end(), 0);
    std::stable_sort(by_value.begin(), by_value.end(),
                     [&](int a, int b) { return thresh0[a] < thresh0[b]; });
    IVector rank = ivector(0, N_UNIQ - 1);
    for (int pos = 0; pos < N_UNIQ; ++pos) rank[by_value[static_cast<std::size_t>(pos)]] = pos;

    IVector index_vt = ivector(0, N_UNIQ - 1);
    mergeThresholdsBySignificantDigits(N_UNIQ, thresh0, rank, index_vt);
    for (int t = 0; t < N_UNIQ; ++t)
        if (index_vt[t] == 1) thresh[n_thresh++] = thresh0[t];
    return out;
}
