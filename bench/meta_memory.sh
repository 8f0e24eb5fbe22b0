#!/usr/bin/env bash
# tools/meta on three studies of 20,000 genes: its peak memory beside the
# target of 200 MB (the summary files are read in step, one gene of each at a
# time, so the memory does not grow with the genes). Called by bench/run.sh,
# or alone:
#
#   RELEASE_DIR=build/release bash bench/meta_memory.sh [RECORDS]
#
# The three summary files are made once with -meta on three simulated random
# samples of 300 subjects with the same 20,000 genes of 5 to 40 variants
# (tools/simulate -layoutseed, one secondary trait, least squares) and kept
# in bench/data/meta/ (about 45 MB each, bgzip); the studies themselves are
# removed. The run is recorded in RECORDS (bench.py run) when it is given.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
RELEASE_DIR="${RELEASE_DIR:-$ROOT/build/release}"
PROG="$RELEASE_DIR/tindleharrow"
SIM="$RELEASE_DIR/tools/simulate"
META="$RELEASE_DIR/tools/meta"
PY="$(command -v python3 || true)"
OUT="${BENCH_OUT:-$ROOT/build/bench-out}"
RECORDS="${1:-$OUT/meta_records.jsonl}"
TARGET_MB=200

for f in "$PROG" "$SIM" "$META"; do
  [[ -x "$f" ]] || { echo "bench: $f is missing; build the release program first." >&2; exit 1; }
done
[[ -n "$PY" ]] || { echo "bench: python3 is needed for the timing helper (bench/bench.py)." >&2; exit 1; }

DATA="$HERE/data/meta"
SIM_ARGS="-design random -seq 300 -genes 20000 -minvar 5 -maxvar 40 -nsec 1 -layoutseed 25"
RUN_ARGS="-sampling random -nsec 1 -burden T1 -method LS"
STAMP="$SIM_ARGS | $RUN_ARGS"
if [[ ! -f "$DATA/.args" || "$(cat "$DATA/.args")" != "$STAMP" ]]; then
  echo "Generating $DATA (3 studies: tools/simulate $SIM_ARGS -seed K; tindleharrow $RUN_ARGS -meta) ..."
  rm -rf "$DATA"; mkdir -p "$DATA"
  for k in 1 2 3; do
    study="$DATA/study$k"
    # shellcheck disable=SC2086
    "$SIM" -out "$study" $SIM_ARGS -seed "$k" > /dev/null
    # shellcheck disable=SC2086
    (cd "$study" && "$PROG" $RUN_ARGS -meta "$DATA/s$k.txt.gz" > console.txt 2>&1) \
      || { echo "bench: the -meta run of study $k failed (see $study/console.txt)." >&2; exit 1; }
    rm -rf "$study"
  done
  echo "$STAMP" > "$DATA/.args"
fi

mkdir -p "$OUT/meta"
LABEL="tools/meta SKAT, 3 studies"
WHAT="meta 3 x 20000 genes"
(cd "$OUT/meta" && "$PY" "$HERE/bench.py" run "$RECORDS" "$LABEL" "$WHAT" "" -- \
   "$META" -burden SKAT -ofile output.txt -table table.tsv "$DATA/s1.txt.gz" "$DATA/s2.txt.gz" "$DATA/s3.txt.gz")
"$PY" "$HERE/bench.py" peak "$RECORDS" "$WHAT" "$LABEL" "$TARGET_MB" | tee "$OUT/meta_targets.txt"
