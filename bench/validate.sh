#!/usr/bin/env bash
# Calibration check (run by `make validate`, which builds the release program
# first; not part of CI): simulates null studies with tools/simulate, runs
# every test on them and prints, per design, method, trait and test, the
# genomic inflation factor lambda and the shares of p-values below 0.05,
# 0.01 and 0.001 (bench/calibration.py). Under the null lambda is near 1 and
# the shares near their thresholds.
#
#   RELEASE_DIR=build/release bash bench/validate.sh
#
# Two kinds of study:
#   complete null     no genetic effect at all (TDS, CC and random sampling)
#   primary effect    a strong genetic effect on the primary trait in every
#                     gene, none on the secondary trait, which is tied to the
#                     primary trait's noise only: the secondary trait's
#                     likelihood test is under its null (it models the
#                     selection); the naive least-squares tests are not (LS-M
#                     ignores the selection on the primary trait, LS-C adjusts
#                     for the primary trait, which carries the genetic effect).
#
# Environment (all optional):
#   VALIDATE_GENES     null genes per study (2000)
#   VALIDATE_VT_GENES  genes of the VT runs (all of VALIDATE_GENES)
#   VALIDATE_SEQ       sequenced subjects (500)
#   VALIDATE_THREADS   threads of each run (2)
#   VALIDATE_TESTS     the tests (T1 T5 SKAT SKATO ACATO)
#   VALIDATE_OUT       folder of the studies and runs (build/validate)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
RELEASE_DIR="${RELEASE_DIR:-$ROOT/build/release}"
PROG="$RELEASE_DIR/tindleharrow"
SIM="$RELEASE_DIR/tools/simulate"
GENES="${VALIDATE_GENES:-2000}"
VT_GENES="${VALIDATE_VT_GENES:-$GENES}"
SEQ="${VALIDATE_SEQ:-500}"
THREADS="${VALIDATE_THREADS:-2}"
TESTS="${VALIDATE_TESTS:-T1 T5 SKAT SKATO ACATO}"
OUT="${VALIDATE_OUT:-$ROOT/build/validate}"
PY="$(command -v python3 || true)"
[[ -n "$PY" ]] || { echo "validate: python3 is needed for the summary (bench/calibration.py)." >&2; exit 1; }
[[ -x "$PROG" && -x "$SIM" ]] || { echo "validate: build the release program first (make validate does)." >&2; exit 1; }

rm -rf "$OUT"
mkdir -p "$OUT"
start=$(date +%s)
SIM_COMMON=(-seq "$SEQ" -minvar 3 -maxvar 12 -nsec 1 -mapcols 3)
"$SIM" -out "$OUT/tds" -design TDS -nonseq $((5 * SEQ)) -genes "$GENES" -effect 0 -seed 101 "${SIM_COMMON[@]}" >/dev/null
"$SIM" -out "$OUT/cc" -design CC -nonseq $((5 * SEQ)) -genes "$GENES" -effect 0 -seed 102 "${SIM_COMMON[@]}" >/dev/null
"$SIM" -out "$OUT/random" -design random -genes "$GENES" -effect 0 -seed 103 "${SIM_COMMON[@]}" >/dev/null
"$SIM" -out "$OUT/primary-effect" -design TDS -nonseq $((5 * SEQ)) -genes "$GENES" -causal "$GENES" -effect 1.0 \
    -secgenetic 0 -seclink noise -seed 104 "${SIM_COMMON[@]}" >/dev/null

RUNS=()
# run NAME STUDY SAMPLING TEST OPTIONS...: one run of the program in its own folder.
run() {
    local name="$1" study="$2" sampling="$3" test="$4"
    shift 4
    local dir="$OUT/runs/$name-$test"
    mkdir -p "$dir"
    local genes=()
    if [[ "$test" == VT ]]; then
        cut -f1 "$OUT/$study/mapping.txt" | sort -u | head -n "$VT_GENES" > "$dir/genes.txt"
        genes=(-genes "$dir/genes.txt")
    fi
    local nonseq=()
    [[ -f "$OUT/$study/pheno_nonseq.txt" ]] && nonseq=(-pfile_nonseq "$OUT/$study/pheno_nonseq.txt")
    # The p-values are all that is checked: the likelihood tests skip the
    # per-gene fit of the effect estimate.
    local estimates=()
    [[ "$name" == *-mle-* && "$test" != SKAT* && "$test" != ACAT* && "$test" != VT ]] && estimates=(-estimates none)
    (cd "$dir" && "$PROG" -sampling "$sampling" -pfile_seq "$OUT/$study/pheno_seq.txt" "${nonseq[@]}" \
        -gfile "$OUT/$study/geno.txt" -mfile "$OUT/$study/mapping.txt" -burden "$test" \
        -threads "$THREADS" "${genes[@]}" "${estimates[@]}" "$@" > console.txt 2>&1) ||
        { echo "validate: run $name $test failed (see $dir/console.txt)" >&2; exit 1; }
    RUNS+=("$name/$test=$dir/output.txt")
}

for test in $TESTS VT; do
    run tds-mle-primary tds TDS "$test" -covariates age,sex
    run tds-mle-secondary tds TDS "$test" -secondary sec1 -covariates age,sex
    run tds-ls-primary tds TDS "$test" -method LS -covariates age,sex
    run tds-ls-secondary tds TDS "$test" -method LS -secondary sec1 -covariates age,sex
    run cc-ls-secondary cc CC "$test" -secondary sec1 -covariates age,sex
    run random-ls-secondary random random "$test" -secondary sec1 -covariates age,sex
done
for test in T1 SKAT; do
    run effect-mle-sec-fixed primary-effect TDS "$test" -secondary sec1 -covariates age,sex -secvar fixed
    run effect-mle-sec-refit primary-effect TDS "$test" -secondary sec1 -covariates age,sex -secvar refit
    run effect-ls-secondary primary-effect TDS "$test" -method LS -secondary sec1 -covariates age,sex
done

echo "Calibration: $GENES null genes per study ($VT_GENES for VT), $SEQ sequenced subjects."
"$PY" "$HERE/calibration.py" "${RUNS[@]}" | tee "$OUT/calibration.txt"
echo "Elapsed: $(( $(date +%s) - start )) s; runs in $OUT/runs."
