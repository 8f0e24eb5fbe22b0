// Exponentials of a contiguous array of doubles, several at a time.
//
// On x86-64 with glibc the SIMD variants of glibc's vector math library
// (libmvec) are used: 4 lanes when the CPU has AVX2, else 2 lanes (SSE2).
// They are accurate to a few ulp (std::exp is nearly always correctly
// rounded, so single results may differ from it in the last bits) and are
// several times faster. Every element, including the tail of an array whose
// length is not a multiple of the lane count, goes through the same variant,
// so a result depends only on its argument and the variant in use.
// Elsewhere std::exp is applied element by element.
#pragma once

#include <cstdint>

enum class ExpVariant { Scalar, Sse2, Avx2 };

// out[k] = exp(x[k]) for k = 0..n-1 (out may be x), by the fastest variant
// this machine offers.
void expArray(const double* x, double* out, std::int64_t n);
// The variant expArray uses on this machine.
ExpVariant expArrayVariant();
// Whether `variant` runs on this machine, and the same computation by it.
bool expVariantAvailable(ExpVariant variant);
void expArrayBy(ExpVariant variant, const double* x, double* out, std::int64_t n);
// "scalar", "sse2" or "avx2".
const char* expVariantName(ExpVariant variant);
