#!/usr/bin/env bash
# Golden outputs of one program binary: a fixed list of small runs whose
# results, log, detail, table and summary files and console text are kept in a
# folder, so that two binaries can be compared byte for byte and number by
# number (bench/compare_outputs.py). A developer's tool for refactoring: it is
# not part of the test suite.
#
#   bash bench/golden.sh BINARY OUT_DIR
#   python3 bench/compare_outputs.py OLD_DIR NEW_DIR
#
# The runs: every reference run of tests/fixtures/reference/expected (with a
# table file); on the tds reference study T1, SKAT and VT with a summary file
# by likelihood (primary trait, two secondary traits) and by least squares
# (two secondary traits); SKAT on two threads; T1 without estimates; SKAT-O
# and ACAT-O; the likelihood runs again with the non-sequenced values rounded
# to few distinct values (the structured nuisance solve) and with as many as
# its boundary; and a simulated study read as text and as BCF. Each run's
# folder holds the files it wrote, stdout.txt, stderr.txt, exit-status.txt
# and options.txt.
#
# Environment: SIMULATE, the study simulator (default: tools/simulate next to
# BINARY).
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: bash bench/golden.sh BINARY OUT_DIR" >&2
  exit 2
fi
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
OUT="$2"
SIMULATE="${SIMULATE:-$(dirname "$PROG")/tools/simulate}"
FIXTURES="$ROOT/tests/fixtures"
[[ -x "$PROG" ]] || { echo "golden: $PROG is not an executable" >&2; exit 1; }
[[ -x "$SIMULATE" ]] || { echo "golden: the simulator $SIMULATE is missing (set SIMULATE)" >&2; exit 1; }
if [[ -e "$OUT" ]] && [[ -n "$(ls -A "$OUT")" ]]; then
  echo "golden: $OUT exists and is not empty" >&2
  exit 1
fi
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

# golden_run NAME STUDY_DIR OPTIONS...: runs the program in a copy of the
# study and keeps every file the run added.
golden_run() {
  local name="$1" study="$2"; shift 2
  local work="$SCRATCH/$name"
  mkdir -p "$work" "$OUT/$name"
  cp -p "$study"/* "$work"/
  local before
  before="$(ls -A "$work")"
  local status=0
  (cd "$work" && "$PROG" "$@" > "$OUT/$name/stdout.txt" 2> "$OUT/$name/stderr.txt") || status=$?
  echo "$status" > "$OUT/$name/exit-status.txt"
  echo "$*" > "$OUT/$name/options.txt"
  local f
  for f in $(ls -A "$work"); do
    if ! grep -qxF -- "$f" <<< "$before"; then cp -p "$work/$f" "$OUT/$name/"; fi
  done
  rm -rf "$work"
  printf '  %-34s exit %s\n' "$name" "$status"
}

echo "Golden runs of $PROG into $OUT:"

# The reference runs, each with a table file.
for dir in "$FIXTURES"/reference/expected/*/; do
  name="$(basename "$dir")"
  study="$(tr -d '[:space:]' < "$dir/study.txt")"
  # shellcheck disable=SC2046 # the options are words
  golden_run "ref-$name" "$FIXTURES/reference/studies/$study" $(cat "$dir/options.txt") -table t.tsv
done

# The tds study: each framework with a summary file.
TDS="$FIXTURES/reference/studies/tds"
for test in T1 SKAT VT; do
  golden_run "tds-$test-mle"        "$TDS" -burden "$test" -meta s.txt -table t.tsv
  golden_run "tds-$test-mle-sec"    "$TDS" -burden "$test" -nsec 2 -meta s.txt -table t.tsv
  golden_run "tds-$test-ls-sec"     "$TDS" -burden "$test" -method LS -nsec 2 -meta s.txt -table t.tsv
done
golden_run "tds-SKAT-threads2"      "$TDS" -burden SKAT -threads 2 -table t.tsv
golden_run "tds-T1-noestimates"     "$TDS" -burden T1 -estimates none -table t.tsv
golden_run "tds-T1-sec-noestimates" "$TDS" -burden T1 -nsec 2 -estimates none -table t.tsv
golden_run "tds-SKATO-mle"          "$TDS" -burden SKATO -table t.tsv
golden_run "tds-ACATO-mle"          "$TDS" -burden ACATO -nsec 2 -table t.tsv

# Few distinct non-sequenced values: the support block of the likelihood
# information is solved in its structured form.
for test in T1 SKAT; do
  golden_run "tds-$test-mle-round40" "$TDS" -burden "$test" -rounding 40 -meta s.txt -table t.tsv
done
golden_run "tds-Tmax-mle-round40"     "$TDS" -burden customized -wfile wfile.txt -rounding 40 -table t.tsv
for test in T1 SKAT VT; do
  golden_run "tds-$test-mle-sec-round40" "$TDS" -burden "$test" -nsec 2 -rounding 40 -meta s.txt -table t.tsv
done
golden_run "tds-noburden-mle-round40" "$TDS" -MAC 2 -rounding 40 -nsec 1

# As many distinct non-sequenced values as the structured form's boundary,
# n0 + 1 = n1 - 1 (the first 148 distinct values of the tds study, once each).
BOUNDARY="$SCRATCH/boundary-study"
mkdir -p "$BOUNDARY"
cp -p "$TDS"/* "$BOUNDARY"/
awk '!seen[$1]++ && ++kept <= 148' "$TDS/pheno_nonseq.txt" > "$BOUNDARY/pheno_nonseq.txt"
for test in T1 SKAT; do
  golden_run "boundary-$test-mle" "$BOUNDARY" -burden "$test" -meta s.txt -table t.tsv
done
golden_run "boundary-T1-mle-sec" "$BOUNDARY" -burden T1 -nsec 2 -meta s.txt

# A simulated study as text and as BCF.
VCF_STUDY="$SCRATCH/vcf-study"
mkdir -p "$VCF_STUDY"
"$SIMULATE" -out "$VCF_STUDY" -seq 80 -nonseq 160 -genes 6 -minvar 2 -maxvar 9 -nsec 1 -mapcols 3 -wcols 2 \
  -seed 11 -vcf bcf -vcfextra 3 > /dev/null
for test in T1 SKAT; do
  golden_run "vcf-$test-text" "$VCF_STUDY" -nsec 1 -burden "$test" -id iid -table t.tsv
  golden_run "vcf-$test-bcf"  "$VCF_STUDY" -nsec 1 -burden "$test" -id iid -vcf geno.bcf -table t.tsv
done
golden_run "vcf-noburden-ls-bcf" "$VCF_STUDY" -nsec 1 -method LS -id iid -vcf geno.bcf
echo "Done: $(find "$OUT" -type f | wc -l) files."
