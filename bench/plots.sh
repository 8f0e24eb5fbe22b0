#!/usr/bin/env bash
# The plots of a genome-wide scan (called by bench/run.sh, or by itself):
# tools/qqplot on a million p-values, timed, with the SVG's size beside its
# 2 MB target, and tools/manhattan on the same million as variants of 22
# chromosomes (no target; its size for the record).
#
#   RELEASE_DIR=build/release bash bench/plots.sh
#
# The data (a results file and a results table of 1,000,000 rows: uniform
# p-values with a tail of 200 far smaller ones) are made once with python3
# into bench/data/plots/.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
RELEASE_DIR="${RELEASE_DIR:-$ROOT/build/release}"
DATA="$HERE/data/plots"
OUT="${BENCH_OUT:-$ROOT/build/bench-out}/plots"
ROWS=1000000
for tool in qqplot manhattan; do
  [[ -x "$RELEASE_DIR/tools/$tool" ]] || { echo "bench: $RELEASE_DIR/tools/$tool is missing (make release)." >&2; exit 1; }
done

if [[ ! -f "$DATA/.done-$ROWS" ]]; then
  mkdir -p "$DATA"
  python3 - "$DATA" "$ROWS" <<'PY'
import random, sys
folder, rows = sys.argv[1], int(sys.argv[2])
rng = random.Random(25)
with open(f"{folder}/results.txt", "w") as results, open(f"{folder}/table.tsv", "w") as table:
    results.write("\tscan\nID\tP-value\n")
    table.write("gene\tchrom\tstart\tend\tn_variants\tmac\tn\ttrait\tmethod\ttest\tstatistic\tp\tbeta\tse\n")
    per_chrom = rows // 22 + 1
    for i in range(rows):
        p = rng.random()
        if i % (rows // 200) == 0:
            p *= 10.0 ** -rng.uniform(3, 9)
        chrom, position = 1 + i // per_chrom, 10000 + 150 * (i % per_chrom)
        name = f"{chrom}:{position}"
        results.write(f"{name}\t{p:.4E}\n")
        table.write(f"{name}\t{chrom}\t{position}\t{position}\t1\t3\t5000\tscan\tLS\tvariant\tNA\t{p:.4E}\tNA\tNA\n")
PY
  touch "$DATA/.done-$ROWS"
fi

rm -rf "$OUT"; mkdir -p "$OUT"
# timed LABEL COMMAND...: wall and CPU seconds of the command, its console in $OUT.
timed() {
  local label="$1"; shift
  python3 - "$OUT/$label.console" "$@" <<'PY'
import resource, subprocess, sys, time
console, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
with open(console, "w") as out:
    subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, check=True)
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.2f} s wall, {usage.ru_utime + usage.ru_stime:.2f} s CPU, peak {usage.ru_maxrss / 1024:.0f} MB")
PY
}
mb() { python3 -c "import os, sys; print(f'{os.path.getsize(sys.argv[1]) / 1e6:.2f} MB')" "$1"; }

echo
echo "Plots of $ROWS p-values (bench/data/plots):"
times=$(timed qqplot "$RELEASE_DIR/tools/qqplot" "$DATA/results.txt" -o "$OUT/qq.svg")
size=$(stat -c %s "$OUT/qq.svg")
met=$([[ $size -lt 2000000 ]] && echo yes || echo NO)
drawn=$(grep -o '[0-9]* of the [0-9]* points drawn' "$OUT/qq.svg" | cut -d' ' -f1 || echo all)
echo "  qqplot:    $times; SVG $(mb "$OUT/qq.svg") ($drawn points drawn) against the target of under 2 MB: $met"
times=$(timed manhattan "$RELEASE_DIR/tools/manhattan" "$DATA/table.tsv" -o "$OUT/manhattan.svg")
drawn=$(grep -o '[0-9]* of the [0-9]* points drawn' "$OUT/manhattan.svg" | cut -d' ' -f1 || echo all)
echo "  manhattan: $times; SVG $(mb "$OUT/manhattan.svg") ($drawn points drawn; no target)"
