// Array exponentials through libmvec (see vector_exp.h).
#include "numeric/vector_exp.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__)
#define TINDLE_HAVE_LIBMVEC 1
#include <immintrin.h>

// The SIMD variants of exp in libmvec, named by the x86-64 vector function
// ABI: 'b' = SSE, 'd' = AVX2; N2/N4 = lanes; v = vector argument.
// (The target attribute, not a pragma, so that clang also sees the AVX
// argument as intended.)
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);
extern "C" __m128d _ZGVbN2v_exp(__m128d);
#endif

namespace {

void expScalar(const double* x, double* out, std::int64_t n) {
    for (std::int64_t k = 0; k < n; k++) out[k] = std::exp(x[k]);
}

#ifdef TINDLE_HAVE_LIBMVEC
void expSse2(const double* x, double* out, std::int64_t n) {
    std::int64_t k = 0;
    for (; k + 2 <= n; k += 2) _mm_storeu_pd(out + k, _ZGVbN2v_exp(_mm_loadu_pd(x + k)));
    if (k < n) {
        // The last element alone, in lane 0 of a full vector.
        const __m128d r = _ZGVbN2v_exp(_mm_set_pd(0.0, x[k]));
        out[k] = _mm_cvtsd_f64(r);
    }
}

__attribute__((target("avx2"))) void expAvx2(const double* x, double* out, std::int64_t n) {
    std::int64_t k = 0;
    for (; k + 4 <= n; k += 4) _mm256_storeu_pd(out + k, _ZGVdN4v_exp(_mm256_loadu_pd(x + k)));
    if (k < n) {
        // The remaining one to three elements in the low lanes of a full vector.
        double lanes[4] = {0.0, 0.0, 0.0, 0.0};
        const std::int64_t rest = n - k;
        for (std::int64_t r = 0; r < rest; r++) lanes[r] = x[k + r];
        _mm256_storeu_pd(lanes, _ZGVdN4v_exp(_mm256_loadu_pd(lanes)));
        for (std::int64_t r = 0; r < rest; r++) out[k + r] = lanes[r];
    }
}

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

bool expVariantAvailable(ExpVariant variant) {
    switch (variant) {
    case ExpVariant::Scalar: return true;
#ifdef TINDLE_HAVE_LIBMVEC
    case ExpVariant::Sse2: return true;
    case ExpVariant::Avx2: {
        static const bool avx2 = cpuHasAvx2();
        return avx2;
    }
#else
    case ExpVariant::Sse2:
    case ExpVariant::Avx2: return false;
#endif
    }
    return false;
}

ExpVariant expArrayVariant() {
    static const ExpVariant best = expVariantAvailable(ExpVariant::Avx2)   ? ExpVariant::Avx2
                                   : expVariantAvailable(ExpVariant::Sse2) ? ExpVariant::Sse2
                                                                           : ExpVariant::Scalar;
    return best;
}

void expArrayBy(ExpVariant variant, const double* x, double* out, std::int64_t n) {
#ifdef TINDLE_HAVE_LIBMVEC
    if (variant == ExpVariant::Avx2 && expVariantAvailable(variant)) return expAvx2(x, out, n);
    if (variant == ExpVariant::Sse2) return expSse2(x, out, n);
#endif
    expScalar(x, out, n);
}

void expArray(const double* x, double* out, std::int64_t n) { expArrayBy(expArrayVariant(), x, out, n); }

const char* expVariantName(ExpVariant variant) {
    switch (variant) {
    case ExpVariant::Scalar: return "scalar";
    case ExpVariant::Sse2: return "sse2";
    case ExpVariant::Avx2: return "avx2";
    }
    return "scalar";
}
