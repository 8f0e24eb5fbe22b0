// Weak stand-ins for the multi-score statistics and the gene-level p-values
// while they are being built; the real definitions override them. A run that
// reaches one stops before writing wrong rows.
#include "numeric/errors.h"
#include "stats/combination.h"
#include "stats/multi_prim.h"
#include "stats/multi_sec.h"

namespace {
// Every stub below calls this. Because it is [[noreturn]] and always throws FatalError, the void
// stubs need no return. No output reference is written before the throw.
[[noreturn]] void notAvailable() { throw FatalError("Error: this analysis is not available yet."); }
}  // namespace

// GCC/Clang weak linkage. When another translation unit gives a strong definition with the same
// mangled name, the linker keeps that one and drops the stub. Otherwise the stub is linked and the
// run stops at the first call.
#define WEAK __attribute__((weak))
// Each parameter list must match its header declaration type for type. C++ name mangling encodes
// the parameter types, so a stub with different types would be a separate overload that overrides
// nothing. The parameters are left unnamed because the stubs never read them.
WEAK void EM_prim_MULTI(int, int, int, int, int, const IVector&, const DVector&, const DMatrix&, const DMatrix&, int, const DMatrix&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&, int&) { notAvailable(); }
WEAK void EM_prim_MULTI_naive(int, int, int, const DVector&, const DMatrix&, const DMatrix&, int, const DMatrix&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&) { notAvailable(); }
WEAK void EM_prim_SKAT(int, int, int, int, int, int, const IVector&, const DVector&, const DMatrix&, const DMatrix&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&, int&) { notAvailable(); }
WEAK void EM_prim_SKAT_naive(int, int, int, int, const DVector&, const DMatrix&, const DMatrix&, int, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&) { notAvailable(); }
WEAK void EM_prim_VTtest_fixThresh2(int, int, int, int, int, int, const IVector&, const DVector&, const DMatrix&, const DMatrix&, int, const DVector&, const DVector&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&, int&) { notAvailable(); }
WEAK void EM_prim_VTtest_naive_fixThresh2(int, int, int, int, const DVector&, const DMatrix&, const DMatrix&, int, const DVector&, const DVector&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&) { notAvailable(); }
// The six EM_sec stubs mirror the declarations in stats/multi_sec.h, in the order of their
// parameter lists there.
WEAK void EM_sec_MULTI(int, int, int, int, int, int, int, const IVector&, const DVector&, const DVector&, const DMatrix&, const DMatrix&, const DMatrix&, int, const DMatrix&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&, int&) { notAvailable(); }
WEAK void EM_sec_MULTI_naive(int, int, int, const DVector&, const DVector&, const DMatrix&, const DMatrix&, int, const DMatrix&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&) { notAvailable(); }
WEAK void EM_sec_SKAT2_v2(int, int, int, int, int, int, int, int, const IVector&, const DVector&, const DVector&, const DMatrix&, const DMatrix&, const DMatrix&, int, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&, int&) { notAvailable(); }
WEAK void EM_sec_SKAT_naive(int, int, int, int, const DVector&, const DVector&, const DMatrix&, const DMatrix&, int, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&) { notAvailable(); }
WEAK void EM_sec_VTtest_fixThresh2_v2(int, int, int, int, int, int, int, int, const IVector&, const DVector&, const DVector&, const DMatrix&, const DMatrix&, const DMatrix&, int, const DVector&, const DVector&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&, int&) { notAvailable(); }
WEAK void EM_sec_VTtest_naive_fixThresh2(int, int, int, int, const DVector&, const DVector&, const DMatrix&, const DMatrix&, int, const DVector&, const DVector&, const DVector&, int, IVector&, IVector&, int&, DVector&, DMatrix&) { notAvailable(); }
// Gene-level p-value stub. Its two double outputs and the int output are never assigned, because
// notAvailable throws first.
WEAK void QUAV_metaPval_v2(int, int, const DVector&, const DMatrix&, const DVector&, double&, double&, int&) { notAvailable(); }
