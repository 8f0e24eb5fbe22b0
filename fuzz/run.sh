#!/usr/bin/env bash
# Short fuzz run of every input reader: builds the targets with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for
# FUZZ_SECONDS (default 60) from seed corpora made of the test fixtures and
# the example study. Usage: fuzz/run.sh [target ...]   (run by `make fuzz`)
#
# Findings are written to build/fuzz/findings/<target>/; the run ends with
# status 1 when there is any. To keep one as a regression test, copy it to
# tests/fixtures/fuzz-regressions/<target>/ (the test suite replays them all).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build/fuzz}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"
JOBS="${JOBS:-2}"
ALL_TARGETS=(pheno_seq pheno_columns cov_select pheno_nonseq genotype mapping weight_file options vcf regions)
TARGETS=("${@:-${ALL_TARGETS[@]}}")

cmake -S "$ROOT/fuzz" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" -j"$JOBS"

# Files of the fixtures and the examples that a reader takes, by file name.
seed_files() {
    local name
    case "$1" in
        vcf)          find "$ROOT/tests/fixtures" "$ROOT/examples" -type f \( -name '*.vcf' -o -name '*.bcf' \) | sort
                      return ;;
        regions)      name=regions.txt ;;
        pheno_seq|pheno_columns) name=pheno_seq.txt ;;
        cov_select)   name=cov.txt ;;
        pheno_nonseq) name=pheno_nonseq.txt ;;
        genotype)     name=geno.txt ;;
        mapping)      name=mapping.txt ;;
        weight_file)  name=wfile.txt ;;
    esac
    find "$ROOT/tests/fixtures" "$ROOT/examples" -type f -name "$name" | sort
}

# Selector bytes to prefix each seed file with (see fuzz/harness.h).
selectors() {
    case "$1" in
        pheno_seq)    echo "0 1 2 3 4 5 7 8 21" ;;
        # pheno_columns: each design with names drawn, an unknown name, a
        # column named twice and -id alone, under a few role draws.
        pheno_columns) echo "0 1 2 3 4 5 6 7 8 9 10 11 12 24 37 50 99 130 200" ;;
        cov_select)   echo "4 5 6 8 9 10 13" ;;
        pheno_nonseq) echo "0 1 3 5 7 17" ;;
        genotype)     echo "0 2 4" ;;
        mapping)      echo "0 3 4 5" ;;
        weight_file)  echo "0 1 4" ;;
        vcf)          echo "0 1 2 3 4 6" ;;
        regions)      echo "0 1" ;;
    esac
}

make_seeds() {
    local target="$1" dir="$2" file sel n=0
    rm -rf "$dir"; mkdir -p "$dir"
    if [ "$target" = options ]; then
        # One argument per line: the option sets of the reference runs and the demo.
        for file in "$ROOT"/tests/fixtures/reference/expected/*/options.txt; do
            n=$((n + 1)); tr ' ' '\n' <"$file" >"$dir/seed$n"
        done
        printf -- '-nsec\n2\n-cov\ncov.txt\n-burden\nT1\n' >"$dir/demo"
        printf -- '-sampling\nCC\n-method\nMLE\n-nsec\n2\n-rounding\n100\n-log\n' >"$dir/cc"
        printf -- '-id\niid\n-primary\ny\n-secondary\nsec1,sec2\n-covariates\nage,sex\n-nsec\n2\n' >"$dir/names"
        printf -- '-sampling\nrandom\n-covariates\nage,,sex\n-primary\ny\n' >"$dir/names-bad"
        return
    fi
    while IFS= read -r file; do
        n=$((n + 1))
        # The first 40 lines of large files are enough to seed with.
        for sel in $(selectors "$target"); do
            { printf "\\$(printf '%03o' "$sel")"; head -n 40 "$file"; } >"$dir/seed$n-$sel"
        done
        # The first file also compressed, with gzip and with bgzip, behind
        # each selector byte, so that the decompression paths are fuzzed too.
        if [ "$n" = 1 ]; then
            for sel in $(selectors "$target"); do
                head -n 40 "$file" | compress_seed "$sel" "$dir/seed$n-$sel"
            done
        fi
    done < <(seed_files "$target")
    if [ "$target" = pheno_columns ]; then
        # What the fixtures lack: an ID column, a text column never read, a
        # header name on two columns, an ID on two lines.
        for sel in $(selectors "$target"); do
            { printf "\\$(printf '%03o' "$sel")"
              printf 'iid\tsex\tnote\tbmi\tldl\tage\thdl\nS1\t1\tsmoker\t1.5\t0.2\tNA\t40\n'
              printf 'S2\t0\tn/a\t2.5\t-999\t3\t51\nS3\tNA\t\t0.5\t1\t4\t38\n'; } >"$dir/ids-$sel"
            { printf "\\$(printf '%03o' "$sel")"
              printf 'y\tc\tc\tid\n1\t2\t3\tA\n2\t3\t4\tB\n3\t4\t5\tA\n'; } >"$dir/repeats-$sel"
        done
    fi
}

# Standard input compressed with gzip into OUT.gz and with bgzip (BGZF blocks
# and the end-of-file block) into OUT.bgz, each behind the selector byte SEL.
compress_seed() {  # SEL OUT
    python3 -c '
import gzip, struct, sys, zlib
sel, out = int(sys.argv[1]), sys.argv[2]
data = sys.stdin.buffer.read()
def bgzf_block(chunk):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = c.compress(chunk) + c.flush()
    head = b"\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0" + struct.pack("<H", len(body) + 25)
    return head + body + struct.pack("<II", zlib.crc32(chunk), len(chunk))
blocks = b"".join(bgzf_block(data[i:i + 1000]) for i in range(0, len(data), 1000)) + bgzf_block(b"")
open(out + ".gz", "wb").write(bytes([sel]) + gzip.compress(data))
open(out + ".bgz", "wb").write(bytes([sel]) + blocks)
' "$1" "$2"
}

# Runs one target; its summary goes to $BUILD/fuzz_<target>.summary.
fuzz_one() {
    local target="$1"
    local corpus="$BUILD/corpus/$target" seeds="$BUILD/seeds/$target" findings="$BUILD/findings/$target"
    local log="$BUILD/fuzz_$target.log" summary="$BUILD/fuzz_$target.summary" dict="$ROOT/fuzz/$target.dict"
    mkdir -p "$corpus" "$findings"
    make_seeds "$target" "$seeds"
    [ -f "$dict" ] || dict="$ROOT/fuzz/fields.dict"
    # -close_fd_mask=1: the readers' console output is not wanted here.
    if "$BUILD/fuzz_$target" "$corpus" "$seeds" \
            -dict="$dict" -max_total_time="$SECONDS_PER_TARGET" -max_len=8192 \
            -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -close_fd_mask=1 \
            -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
        { echo "== fuzz_$target: $SECONDS_PER_TARGET s, clean"
          grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed 's/^/   /'; } >"$summary"
        return 0
    fi
    { echo "== fuzz_$target: FINDING (see $log and $findings/)"
      grep -m5 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | sed 's/^/   /'; } >"$summary"
    return 1
}

echo "Fuzzing ${TARGETS[*]} for $SECONDS_PER_TARGET s each, $JOBS at a time."
failed=()
pids=()
names=()
for target in "${TARGETS[@]}"; do
    fuzz_one "$target" & pids+=($!); names+=("$target")
    if [ ${#pids[@]} -ge "$JOBS" ]; then
        wait "${pids[0]}" || failed+=("${names[0]}")
        cat "$BUILD/fuzz_${names[0]}.summary"
        pids=("${pids[@]:1}"); names=("${names[@]:1}")
    fi
done
for k in "${!pids[@]}"; do
    wait "${pids[$k]}" || failed+=("${names[$k]}")
    cat "$BUILD/fuzz_${names[$k]}.summary"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}"
    exit 1
fi
echo "Fuzzing ran clean: ${TARGETS[*]} ($SECONDS_PER_TARGET s each)."
