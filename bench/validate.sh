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
#   primary effect    VALIDATE_EFFECT_STUDIES small TDS studies, each with
#                     10 of its 200 genes strongly associated with the
#                     primary trait (half of their variants act, one in five
#                     protectively, so the burden captures the effect only in
#                     part), none with the secondary trait, which is tied to
#                     the primary trait's noise only; their causal genes are
#                     tested. The secondary trait's likelihood test is under
#                     its null (it models the selection); the naive
#                     least-squares tests are not (LS-M ignores the selection
#                     on the primary trait, LS-C adjusts for the primary
#                     trait, which carries the genetic effect). The primary
#                     trait's own T1 test shows how strong the effect is.
#                     (Many causal genes in one cohort would each explain a
#                     tiny share of the trait: no strong effect per gene.)
#   captured effect   VALIDATE_ONEWAY_STUDIES TDS studies of one gene, 200
#                     subjects sequenced from the two tails of a cohort of
#                     2,000, every variant of the gene below 1 % raising the
#                     primary trait by 1.5 per allele (so that the T1 burden
#                     captures the whole effect), two secondary traits tied to
#                     the primary trait's noise only; T1 of both secondary
#                     traits by the likelihood test with -secvar fixed and
#                     refit, besides the primary trait's own T1 test. Here the
#                     two variance terms differ. Again with a moderate effect
#                     (0.5 per allele), where they agree.

# Environment (all optional):
#   VALIDATE_GENES     null genes per study (2000)
#   VALIDATE_VT_GENES  genes of the VT runs (all of VALIDATE_GENES)
#   VALIDATE_SEQ       sequenced subjects (500)
#   VALIDATE_THREADS   threads of each run (2)
#   VALIDATE_TESTS     the tests (T1 T5 SKAT SKATO ACATO)
#   VALIDATE_EFFECT_STUDIES  studies with a primary-only effect (100)
#   VALIDATE_ONEWAY_STUDIES  studies with a captured primary-only effect (400)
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
EFFECT_STUDIES="${VALIDATE_EFFECT_STUDIES:-100}"
ONEWAY_STUDIES="${VALIDATE_ONEWAY_STUDIES:-400}"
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
    # The secondary likelihood test's other variance term, under the null too.
    [[ "$test" == T1 ]] && run tds-mle-sec-refit tds TDS "$test" -secondary sec1 -covariates age,sex -secvar refit
    run tds-ls-primary tds TDS "$test" -method LS -covariates age,sex
    run tds-ls-secondary tds TDS "$test" -method LS -secondary sec1 -covariates age,sex
    run cc-ls-secondary cc CC "$test" -secondary sec1 -covariates age,sex
    run random-ls-secondary random random "$test" -secondary sec1 -covariates age,sex
done
# The studies with a primary-only effect: each run over the causal genes of
# every study, the results joined into one file per run.
effect_runs() {  # NAME TEST OPTIONS...
    study_runs effect "$EFFECT_STUDIES" "$@"
}
study_runs() {  # KIND STUDIES NAME TEST OPTIONS...
    local kind="$1" studies="$2" name="$3" test="$4"
    shift 4
    local joined="$OUT/runs/$kind-$name-$test.txt"
    for k in $(seq 1 "$studies"); do
        local study="$OUT/$kind/s$k" dir="$OUT/$kind/s$k/$name-$test"
        mkdir -p "$dir"
        (cd "$dir" && "$PROG" -pfile_seq "$study/pheno_seq.txt" -pfile_nonseq "$study/pheno_nonseq.txt" \
            -gfile "$study/geno.txt" -mfile "$study/mapping.txt" -genes "$study/causal_genes.txt" \
            -burden "$test" -covariates age,sex -threads "$THREADS" "$@" > console.txt 2>&1) ||
            { echo "validate: run $kind $name $test failed (see $dir/console.txt)" >&2; exit 1; }
        if [[ $k == 1 ]]; then cat "$dir/output.txt" > "$joined"; else tail -n +3 "$dir/output.txt" >> "$joined"; fi
    done
    # POOL=1: the file's test groups (traits) make one row of the summary.
    [[ "${POOL:-0}" == 1 ]] && RUNS+=(--pool)
    RUNS+=("$kind-$name/$test=$joined")
}
for k in $(seq 1 "$EFFECT_STUDIES"); do
    "$SIM" -out "$OUT/effect/s$k" -design TDS -nonseq $((5 * SEQ)) -genes 200 -causal 10 -effect 3 \
        -secgenetic 0 -seclink noise -seed $((1000 + k)) "${SIM_COMMON[@]}" >/dev/null
    cut -f1 "$OUT/effect/s$k/causal.txt" | sort -u > "$OUT/effect/s$k/causal_genes.txt"
done
effect_runs mle-primary T1 -estimates none
for test in T1 SKAT; do
    estimates=()
    [[ "$test" == T1 ]] && estimates=(-estimates none)
    effect_runs mle-sec-fixed "$test" -secondary sec1 -secvar fixed "${estimates[@]}"
    effect_runs mle-sec-refit "$test" -secondary sec1 -secvar refit "${estimates[@]}"
    effect_runs ls-secondary "$test" -secondary sec1 -method LS
done

# The studies of one gene whose effect the burden captures: a strong effect
# (1.5 per allele) and a moderate one (0.5), the same studies otherwise.
for effect in 1.5 0.5; do
    kind="oneway$effect"
    for k in $(seq 1 "$ONEWAY_STUDIES"); do
        "$SIM" -out "$OUT/$kind/s$k" -design TDS -seq 200 -nonseq 1800 -genes 1 -causal 1 -effect "$effect" \
            -causalmaf 0.01 -secgenetic 0 -seclink noise -nsec 2 -minvar 3 -maxvar 12 -mapcols 3 \
            -seed $((5000 + k)) >/dev/null
        cut -f1 "$OUT/$kind/s$k/mapping.txt" | sort -u > "$OUT/$kind/s$k/causal_genes.txt"  # the one gene
    done
    study_runs "$kind" "$ONEWAY_STUDIES" mle-primary T1 -estimates none
    POOL=1 study_runs "$kind" "$ONEWAY_STUDIES" mle-sec-fixed T1 -secondary sec1,sec2 -secvar fixed -estimates none
    POOL=1 study_runs "$kind" "$ONEWAY_STUDIES" mle-sec-refit T1 -secondary sec1,sec2 -secvar refit -estimates none
done

echo "Calibration: $GENES null genes per study ($VT_GENES for VT), $SEQ sequenced subjects; primary-only"
echo "effect: the 10 causal genes of each of $EFFECT_STUDIES studies of 200 genes; captured effect: the"
echo "causal gene of each of $ONEWAY_STUDIES studies of one gene (two secondary traits), effect 1.5 and 0.5."
"$PY" "$HERE/calibration.py" "${RUNS[@]}" | tee "$OUT/calibration.txt"
echo "Elapsed: $(( $(date +%s) - start )) s; runs in $OUT/runs."
