#!/usr/bin/env bash
# Benchmarks of Tindleharrow (run by `make bench`, which builds the release
# program and bench_info first; this script builds nothing).
#
#   RELEASE_DIR=build/release bash bench/run.sh
#
# Generates the study data with tools/simulate into bench/data/ (kept between
# runs), runs every mode and prints a table of wall time, time per gene (or
# per variant), peak memory and genotype text throughput, then the
# side-by-side timings of bench_info (optimised routines against their
# straightforward references), then the SKAT-O accuracy bench (skato_accuracy).
# The plots of a million p-values are timed by bench/plots.sh.
#
# Environment (all optional):
#   BENCH_MLE_GENES   genes of the likelihood runs of the reference study (100)
#   BENCH_LS_GENES    genes of the slower least-squares runs (2000)
#   BENCH_VT_GENES    genes of the VT runs of the reference study (50; the
#                     multivariate normal p-value dominates their time)
#   BENCH_THREAD_GENES genes of the one- against two-thread runs (1000)
#   BENCH_SNPS        variants of the no-burden likelihood run (300)
#   BENCH_SCAN_SNPS   variants of the single-variant likelihood scans of the
#                     smaller study beside its T1 test (1000)
#   BENCH_BIG_SNPS    variants of that scan on the biobank-size study (300)
#   BENCH_SCAN_GENES  genes of the single-variant scan timed against PLINK 2 (4000)
#   BENCH_SCAN_RUNS   runs of each program in that comparison, median taken (3)
#   BENCH_BIG         1 (default): the biobank-size scan (16,000 sequenced,
#                     160,000 non-sequenced, BENCH_BIG_GENES genes)
#   BENCH_BIG_GENES   genes of that scan (1000)
#   BENCH_BCF         1 (default): the study read from BCF against its text
#                     genotype file (16,000 sequenced, 160,000 non-sequenced,
#                     200 genes, one thread), the genotype reading alone
#                     (bench/genotype_read), and the biobank-size runs from
#                     BCF (50,000 sequenced, 200,000 non-sequenced,
#                     BENCH_BCF_GENES genes, -threads 2: SKAT-O by least
#                     squares, T1 likelihood without estimates)
#   BENCH_BCF_GENES   genes of the biobank-size BCF study (1000)
#   BENCH_FULL        1 (default): T1, SKAT and no-burden LS over all 20,000 genes
#   BENCH_REF         1 (default): bench_info also times the K x K references
#   BENCH_META        1 (default): tools/meta on 3 studies of 20,000 genes, its
#                     peak memory (bench/meta_memory.sh)
#   BENCH_OUT         folder of the run outputs and records (build/bench-out)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
RELEASE_DIR="${RELEASE_DIR:-$ROOT/build/release}"
PROG="$RELEASE_DIR/tindleharrow"
SIM="$RELEASE_DIR/tools/simulate"
INFO="$RELEASE_DIR/bench/bench_info"
BGZIP="$RELEASE_DIR/bench/bgzip_file"
DATA="$HERE/data"
OUT="${BENCH_OUT:-$ROOT/build/bench-out}"
MLE_GENES="${BENCH_MLE_GENES:-100}"
LS_GENES="${BENCH_LS_GENES:-2000}"
VT_GENES="${BENCH_VT_GENES:-50}"
THREAD_GENES="${BENCH_THREAD_GENES:-1000}"
SNPS="${BENCH_SNPS:-300}"
SCAN_SNPS="${BENCH_SCAN_SNPS:-1000}"
BIG_SNPS="${BENCH_BIG_SNPS:-300}"
SCAN_GENES="${BENCH_SCAN_GENES:-4000}"
SCAN_RUNS="${BENCH_SCAN_RUNS:-3}"
BIG="${BENCH_BIG:-1}"
BIG_GENES="${BENCH_BIG_GENES:-1000}"
BCF="${BENCH_BCF:-1}"
BCF_GENES="${BENCH_BCF_GENES:-1000}"
GREAD="$RELEASE_DIR/bench/genotype_read"
FULL="${BENCH_FULL:-1}"
WITH_REF="${BENCH_REF:-1}"
META="${BENCH_META:-1}"
PY="$(command -v python3 || true)"

for f in "$PROG" "$SIM"; do
  [[ -x "$f" ]] || { echo "bench: $f is missing; run 'make bench' (it builds the release program first)." >&2; exit 1; }
done
[[ -n "$PY" ]] || { echo "bench: python3 is needed for the timing helper (bench/bench.py)." >&2; exit 1; }

# ---------------------------------------------------------------- data
# The reference study: 2,000 sequenced from the extremes of a cohort of
# 22,000, 2 covariates, 2 secondary traits, 20,000 genes of 5 to 40 variants.
# The smaller study: 1,000 sequenced, 10,000 non-sequenced, 200 genes.
simulate_once() {  # DIR ARGS...
  local dir="$1"; shift
  local stamp="$dir/.args"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$*" ]]; then return; fi
  echo "Generating $dir (tools/simulate $*) ..."
  rm -rf "$dir"; mkdir -p "$dir"
  "$SIM" -out "$dir" "$@" >/dev/null
  # For the primary trait alone: the trait and the covariates (the secondary
  # traits would otherwise be read as covariates).
  cut -f1,4- "$dir/pheno_seq.txt" > "$dir/pheno_seq_prim.txt"
  echo "$*" > "$stamp"
}
REF_ARGS=(-seq 2000 -nonseq 20000 -genes 20000 -minvar 5 -maxvar 40 -nsec 2 -mapcols 3 -wcols 3 -seed 7)
SMALL_ARGS=(-seq 1000 -nonseq 10000 -genes 200 -minvar 5 -maxvar 40 -nsec 2 -mapcols 3 -wcols 3 -seed 7)
mkdir -p "$DATA"
simulate_once "$DATA/ref" "${REF_ARGS[@]}"
simulate_once "$DATA/small" "${SMALL_ARGS[@]}"

# Gene subsets: the mapping rows and weights of the first K genes, and the
# genotype lines they name (the simulator writes genes in order, so a prefix
# of the genotype file; checked, else the lines are selected by ID).
subset() {  # STUDY K -> sets SUB to the folder
  local study="$1" k="$2"
  SUB="$DATA/$(basename "$study")-genes$k"
  if [[ -f "$SUB/.done" ]]; then return; fi
  mkdir -p "$SUB"
  awk -F'\t' -v k="$k" '!($1 in s){s[$1]=1;n++} n<=k' "$study/mapping.txt" > "$SUB/mapping.txt"
  awk -F'\t' 'NR==FNR{g[$1];next} ($1 in g)' "$SUB/mapping.txt" "$study/wfile.txt" > "$SUB/wfile.txt"
  local rows last
  rows=$(wc -l < "$SUB/mapping.txt")
  last=$(tail -n1 "$SUB/mapping.txt" | cut -f2)
  head -n "$rows" "$study/geno.txt" > "$SUB/geno.txt"
  if [[ "$(tail -n1 "$SUB/geno.txt" | cut -f1)" != "$last" ]]; then
    awk -F'\t' 'NR==FNR{v[$2];next} ($1 in v)' "$SUB/mapping.txt" "$study/geno.txt" > "$SUB/geno.txt"
  fi
  touch "$SUB/.done"
}
snp_prefix() {  # STUDY N -> sets SUB
  local study="$1" n="$2"
  SUB="$DATA/$(basename "$study")-snps$n"
  if [[ -f "$SUB/.done" ]]; then return; fi
  mkdir -p "$SUB"
  head -n "$n" "$study/geno.txt" > "$SUB/geno.txt"
  touch "$SUB/.done"
}
# The first N variants with every genotype called.
called_prefix() {  # STUDY N -> sets SUB
  local study="$1" n="$2"
  SUB="$DATA/$(basename "$study")-called$n"
  if [[ -f "$SUB/.done" ]]; then return; fi
  mkdir -p "$SUB"
  awk -F'\t' -v n="$n" '{ for (k = 2; k <= NF; k++) if ($k ~ /^NA/ || $k == -999) next; print; if (++c == n) exit }' \
    "$study/geno.txt" > "$SUB/geno.txt"
  touch "$SUB/.done"
}

# ---------------------------------------------------------------- runs
rm -rf "$OUT"; mkdir -p "$OUT"
RECORDS="$OUT/records.jsonl"
: > "$RECORDS"
RUN_NO=0
# bench_run LABEL STUDY GENODIR MAPDIR PHENO OPTIONS...
bench_run() {
  local label="$1" study="$2" genodir="$3" mapdir="$4" pheno="$5"; shift 5
  RUN_NO=$((RUN_NO + 1))
  local dir; dir="$OUT/$(printf '%02d' $RUN_NO)-$(echo "$label" | tr -c 'A-Za-z0-9\n' '_')"
  mkdir -p "$dir"
  local descr
  descr="$(basename "$study") $(basename "$genodir" | sed 's/^[a-z]*-//;s/^ref$/all genes/;s/^small$/all genes/;s/^big$/all genes/;s/^bcf16k$/all genes/;s/^bcf$/all genes/')"
  # A VCF/BCF run names its genotype file with -vcf among the options.
  local files=(-pfile_seq "$study/$pheno" -pfile_nonseq "$study/pheno_nonseq.txt")
  local genofile="$genodir/geno.txt" prev=""
  for a in "$@"; do [[ "$prev" == -vcf ]] && genofile="$a"; prev="$a"; done
  case " $* " in *" -vcf "*) ;; *) files+=(-gfile "$genodir/geno.txt") ;; esac
  case " $* " in *" -burden "*) files+=(-mfile "$mapdir/mapping.txt") ;; esac
  case " $* " in *" customized "*) files+=(-wfile "$mapdir/wfile.txt") ;; esac
  (cd "$dir" && "$PY" "$HERE/bench.py" run "$RECORDS" "$label" "$descr" "$genofile" -- \
     "$PROG" "${files[@]}" "$@")
}

REF="$DATA/ref"
SMALL="$DATA/small"
PRIM=pheno_seq_prim.txt
SEC=pheno_seq.txt
echo
echo "Runs (outputs in $OUT):"
uptime | sed 's/^/  load: /'

if [[ "$FULL" == 1 ]]; then
  bench_run "T1 LS primary"              "$REF" "$REF" "$REF" $PRIM -burden T1 -method LS
  bench_run "SKAT LS primary"            "$REF" "$REF" "$REF" $PRIM -burden SKAT -method LS
  bench_run "no burden LS primary"       "$REF" "$REF" "$REF" $PRIM -method LS
  # The same T1 run on the genotype file compressed with bgzip.
  if [[ -x "$BGZIP" ]]; then
    BGZ="$DATA/ref-bgzip"
    if [[ ! -f "$BGZ/.done" ]]; then
      mkdir -p "$BGZ"
      "$BGZIP" "$REF/geno.txt" "$BGZ/geno.txt"
      touch "$BGZ/.done"
    fi
    bench_run "T1 LS primary, bgzip genotypes" "$REF" "$BGZ" "$REF" $PRIM -burden T1 -method LS
  fi
fi

subset "$REF" "$LS_GENES"; LSD="$SUB"
bench_run "MB LS primary"                "$REF" "$LSD" "$LSD" $PRIM -burden MB -method LS
bench_run "Tmax LS primary"              "$REF" "$LSD" "$LSD" $PRIM -burden customized -method LS
bench_run "T1 LS secondary (2 traits)"   "$REF" "$LSD" "$LSD" $SEC -nsec 2 -burden T1 -method LS
bench_run "SKAT LS secondary (2 traits)" "$REF" "$LSD" "$LSD" $SEC -nsec 2 -burden SKAT -method LS

subset "$REF" "$MLE_GENES"; MD="$SUB"
bench_run "T1 MLE primary"               "$REF" "$MD" "$MD" $PRIM -burden T1
bench_run "MB MLE primary"               "$REF" "$MD" "$MD" $PRIM -burden MB
bench_run "SKAT MLE primary"             "$REF" "$MD" "$MD" $PRIM -burden SKAT
# One thread against two on more genes, so that the serial start (reading the
# files, fitting the null model) weighs little.
subset "$REF" "$THREAD_GENES"; TD="$SUB"
bench_run "T1 MLE primary, 1 thread"     "$REF" "$TD" "$TD" $PRIM -burden T1
bench_run "T1 MLE primary, 2 threads"    "$REF" "$TD" "$TD" $PRIM -burden T1 -threads 2
bench_run "SKAT MLE primary, 1 thread"   "$REF" "$TD" "$TD" $PRIM -burden SKAT
bench_run "SKAT MLE primary, 2 threads"  "$REF" "$TD" "$TD" $PRIM -burden SKAT -threads 2
bench_run "Tmax MLE primary"             "$REF" "$MD" "$MD" $PRIM -burden customized
bench_run "T1 MLE secondary (2 traits)"  "$REF" "$MD" "$MD" $SEC -nsec 2 -burden T1
bench_run "SKAT MLE secondary (2 traits)" "$REF" "$MD" "$MD" $SEC -nsec 2 -burden SKAT
# The same runs writing the summary file for tools/meta: its cost against the
# rows without it.
bench_run "T1 MLE primary, -meta"        "$REF" "$MD" "$MD" $PRIM -burden T1 -meta s.txt.gz
bench_run "SKAT MLE secondary (2 traits), -meta" "$REF" "$MD" "$MD" $SEC -nsec 2 -burden SKAT -meta s.txt.gz
# With every variant in the test (-MAF 1) the tests' null fits of the
# secondary traits are those of the summary statistics, made once.
bench_run "SKAT MLE secondary (2 traits), -MAF 1" "$REF" "$MD" "$MD" $SEC -nsec 2 -burden SKAT -MAF 1
bench_run "SKAT MLE secondary (2 traits), -MAF 1, -meta" "$REF" "$MD" "$MD" $SEC -nsec 2 -burden SKAT -MAF 1 \
  -meta s.txt.gz
subset "$REF" "$VT_GENES"; VD="$SUB"
bench_run "VT LS primary"                "$REF" "$VD" "$VD" $PRIM -burden VT -method LS
bench_run "VT MLE primary"               "$REF" "$VD" "$VD" $PRIM -burden VT
bench_run "VT MLE secondary (2 traits)"  "$REF" "$VD" "$VD" $SEC -nsec 2 -burden VT
snp_prefix "$REF" "$SNPS"; SD="$SUB"
bench_run "no burden MLE primary"        "$REF" "$SD" "$MD" $PRIM
bench_run "no burden MLE secondary"      "$REF" "$SD" "$MD" $SEC -nsec 2

bench_run "T1 MLE primary"               "$SMALL" "$SMALL" "$SMALL" $PRIM -burden T1
bench_run "T1 MLE primary, 2 threads"    "$SMALL" "$SMALL" "$SMALL" $PRIM -burden T1 -threads 2
bench_run "VT LS primary"                "$SMALL" "$SMALL" "$SMALL" $PRIM -burden VT -method LS
bench_run "SKAT LS primary"              "$SMALL" "$SMALL" "$SMALL" $PRIM -burden SKAT -method LS
bench_run "VT MLE primary"               "$SMALL" "$SMALL" "$SMALL" $PRIM -burden VT
bench_run "SKAT MLE primary"             "$SMALL" "$SMALL" "$SMALL" $PRIM -burden SKAT
# The secondary traits' likelihood SKAT test on one and two threads (their
# null fits shared by the workers), start included.
bench_run "SKAT MLE secondary (2 traits)" "$SMALL" "$SMALL" "$SMALL" $SEC -nsec 2 -burden SKAT
bench_run "SKAT MLE secondary (2 traits), 2 threads" "$SMALL" "$SMALL" "$SMALL" $SEC -nsec 2 -burden SKAT -threads 2
# The single-variant likelihood scan without estimates beside the T1 test of
# the same study: the study's first variants (those with missing genotypes
# leave their subjects out, a null fit of their own each), and its first
# variants with every genotype called (the shared null fit).
bench_run "T1 MLE primary, no estimates" "$SMALL" "$SMALL" "$SMALL" $PRIM -burden T1 -estimates none
snp_prefix "$SMALL" "$SCAN_SNPS"; SSD="$SUB"
bench_run "no burden MLE primary, no estimates" "$SMALL" "$SSD" "$SMALL" $PRIM -estimates none
called_prefix "$SMALL" "$SCAN_SNPS"; SCALLED="$SUB"
bench_run "no burden MLE primary, no estimates" "$SMALL" "$SCALLED" "$SMALL" $PRIM -estimates none

# The meta-analysis of three studies' summary files of 20,000 genes: tools/meta
# reads them gene by gene, in bounded memory.
if [[ "$META" == 1 ]]; then
  echo
  echo "tools/meta, 3 summary files of 20,000 genes (bench/meta_memory.sh):"
  BENCH_OUT="$OUT" RELEASE_DIR="$RELEASE_DIR" bash "$HERE/meta_memory.sh" "$RECORDS"
fi

echo
echo "Summary (rows = genes, or variants without a burden; s/row = seconds of the"
echo "gene-by-gene phase per row; pass 1 = summary read of the genotype file,"
echo "pass 2 = gene-by-gene extraction, for the least-squares T1 and no-burden runs):"
"$PY" "$HERE/bench.py" table "$RECORDS" | tee "$OUT/table.txt"
"$PY" "$HERE/bench.py" table "$RECORDS" --markdown > "$OUT/table.md"
echo
echo "Two threads against one, T1 likelihood run with estimates (small study):"
"$PY" "$HERE/bench.py" speedup "$RECORDS" "small all genes" "T1 MLE primary" "T1 MLE primary, 2 threads" \
  | tee "$OUT/thread_targets.txt"

echo
echo "Two threads against one, SKAT likelihood test of two secondary traits (small study):"
"$PY" "$HERE/bench.py" speedup "$RECORDS" "small all genes" "SKAT MLE secondary (2 traits)" \
  "SKAT MLE secondary (2 traits), 2 threads" | tee -a "$OUT/thread_targets.txt"
"$PY" "$HERE/bench.py" cores | tee -a "$OUT/thread_targets.txt"
echo
echo "-meta against the same run without it (reference study, $MLE_GENES genes; the secondary traits'"
echo "tests share a gene's null fit with its summary statistics where both take the same variants):"
"$PY" "$HERE/bench.py" extra "$RECORDS" "ref genes$MLE_GENES" "SKAT MLE secondary (2 traits)" \
  "SKAT MLE secondary (2 traits), -meta" 15 | tee "$OUT/meta_targets.txt"
"$PY" "$HERE/bench.py" extra "$RECORDS" "ref genes$MLE_GENES" "SKAT MLE secondary (2 traits), -MAF 1" \
  "SKAT MLE secondary (2 traits), -MAF 1, -meta" 15 | tee -a "$OUT/meta_targets.txt"
"$PY" "$HERE/bench.py" extra "$RECORDS" "ref genes$MLE_GENES" "T1 MLE primary" "T1 MLE primary, -meta" \
  | tee -a "$OUT/meta_targets.txt"
echo
echo "The single-variant likelihood scan against the T1 test (small study, -estimates none, processor"
echo "time of the gene-by-gene phase per variant and per gene):"
for scan in "small snps$SCAN_SNPS" "small called$SCAN_SNPS"; do
  "$PY" "$HERE/bench.py" perrow "$RECORDS" "$scan" "no burden MLE primary, no estimates" \
    "small all genes" "T1 MLE primary, no estimates" 1.5 | tee -a "$OUT/scan_targets.txt"
done

echo
echo "VT by least squares against its targets (small study, gene-by-gene phase):"
"$PY" "$HERE/bench.py" vt "$RECORDS" "small all genes" | tee "$OUT/vt_targets.txt"

# ---------------------------------------------------------------- PLINK 2
# The single-variant least-squares scan (no burden) against PLINK 2 on the
# same genotypes, trait and covariates, one thread each, median of
# BENCH_SCAN_RUNS runs, console into a file for both. PLINK 2 imports the
# genotype text as dosages (each line rewritten as ID, two allele letters and
# the values, missing as NA) and runs --glm; its time is the import and the
# test together. Its covariates are the program's: missing values filled in
# with the column mean, or the mode of a two-valued column.
echo
echo "Single-variant least-squares scan against PLINK 2 ($SCAN_GENES genes of the reference study, one thread,"
echo "median of $SCAN_RUNS runs):"
uptime | sed 's/^/  load: /'
subset "$REF" "$SCAN_GENES"; SCD="$SUB"
SCAN_RECORDS="$OUT/scan.jsonl"
: > "$SCAN_RECORDS"
mkdir -p "$OUT/scan-tindleharrow"
(cd "$OUT/scan-tindleharrow" && "$PY" "$HERE/bench.py" repeat "$SCAN_RECORDS" "Tindleharrow -method LS" "$SCAN_RUNS" -- \
   "$PROG" -pfile_seq "$REF/$PRIM" -pfile_nonseq "$REF/pheno_nonseq.txt" -gfile "$SCD/geno.txt" -method LS)
echo "  ($(($(wc -l < "$SCD/geno.txt"))) variants, $(($(wc -l < "$REF/$PRIM") - 1)) subjects)"
if command -v plink2 >/dev/null 2>&1; then
  PL="$DATA/plink-genes$SCAN_GENES"
  if [[ ! -f "$PL/.done" ]]; then
    mkdir -p "$PL"
    sed 's/\t/\tA\tC\t/' "$SCD/geno.txt" > "$PL/dosage.txt"
    awk -F'\t' 'BEGIN{OFS="\t"; print "#FID", "IID"} NR>1{print "s"NR-1, "s"NR-1}' "$REF/$PRIM" > "$PL/samples.psam"
    awk -F'\t' 'BEGIN{OFS="\t"} NR==1{print "#FID", "IID", $1; next} {print "s"NR-1, "s"NR-1, $1}' \
      "$REF/$PRIM" > "$PL/pheno.txt"
    awk -F'\t' 'BEGIN{OFS="\t"}
      NR==FNR { if (FNR == 1) next
                for (j = 2; j <= NF; j++) if ($j != "NA") {
                  n[j]++; sum[j] += $j; c[j, $j]++
                  if (!(j in first)) first[j] = $j
                  else if ($j != first[j] && !(j in second)) second[j] = $j
                  else if ($j != first[j] && $j != second[j]) many[j] = 1 }
                next }
      FNR == 1 { printf "#FID\tIID"; for (j = 2; j <= NF; j++) printf "\t%s", $j; print ""; next }
      { printf "s%d\ts%d", FNR - 1, FNR - 1
        for (j = 2; j <= NF; j++) {
          v = $j
          if (v == "NA") v = (j in many) ? sum[j] / n[j] : (c[j, first[j]] > c[j, second[j]] ? first[j] : second[j])
          printf "\t%s", v }
        print "" }' "$REF/$PRIM" "$REF/$PRIM" > "$PL/covar.txt"
    touch "$PL/.done"
  fi
  mkdir -p "$OUT/scan-plink2"
  (cd "$OUT/scan-plink2" && "$PY" "$HERE/bench.py" repeat "$SCAN_RECORDS" "PLINK 2 import + --glm" "$SCAN_RUNS" -- \
     plink2 --import-dosage "$PL/dosage.txt" noheader format=1 --psam "$PL/samples.psam" \
     --pheno "$PL/pheno.txt" --covar "$PL/covar.txt" --glm hide-covar --threads 1 --out plink)
  "$PY" "$HERE/bench.py" versus "$SCAN_RECORDS" "Tindleharrow -method LS" "PLINK 2 import + --glm" | tee "$OUT/scan.txt"
else
  echo "  plink2 is not installed (Debian package plink2): the PLINK 2 part is skipped." | tee "$OUT/scan.txt"
fi

# ---------------------------------------------------------------- biobank size
# A T1 likelihood scan without estimates (-estimates none) at 16,000 sequenced
# and 160,000 non-sequenced subjects (the non-sequenced values rounded to 500
# distinct values, as the program does by default), two threads, projected to
# 20,000 genes from its start and its time per gene.
if [[ "$BIG" == 1 ]]; then
  BIGD="$DATA/big"
  simulate_once "$BIGD" -seq 16000 -nonseq 160000 -genes "$BIG_GENES" -minvar 5 -maxvar 40 -nsec 1 -seed 11
  echo
  echo "Biobank-size T1 likelihood scan (16,000 sequenced, 160,000 non-sequenced, $BIG_GENES genes):"
  bench_run "T1 MLE scan, no estimates, 2 threads" "$BIGD" "$BIGD" "$BIGD" pheno_seq.txt -burden T1 \
    -estimates none -threads 2
  "$PY" "$HERE/bench.py" project "$RECORDS" "big all genes" "T1 MLE scan, no estimates, 2 threads" 20000 15 2000 \
    | tee "$OUT/big_targets.txt"
  # The single-variant likelihood scan of the same study (the primary trait
  # and its covariates), projected to a million variants: its first variants,
  # and its first with every genotype called.
  echo
  echo "Single-variant likelihood scan, -estimates none, 2 threads, projected to 1,000,000 variants:"
  snp_prefix "$BIGD" "$BIG_SNPS"; BSD="$SUB"
  bench_run "no burden MLE scan, no estimates, 2 threads" "$BIGD" "$BSD" "$BIGD" pheno_seq.txt \
    -covariates age,sex -estimates none -threads 2
  called_prefix "$BIGD" "$((BIG_SNPS * 4))"; BCD="$SUB"
  bench_run "no burden MLE scan, no estimates, 2 threads" "$BIGD" "$BCD" "$BIGD" pheno_seq.txt \
    -covariates age,sex -estimates none -threads 2
  for scan in "big snps$BIG_SNPS" "big called$((BIG_SNPS * 4))"; do
    "$PY" "$HERE/bench.py" projectrows "$RECORDS" "$scan" "no burden MLE scan, no estimates, 2 threads" 1000000 60 \
      | tee -a "$OUT/big_targets.txt"
  done
fi

# ---------------------------------------------------------------- BCF
# The same study read from its text genotype file and from BCF (T1 least
# squares, one thread; the reading dominates it), the genotype reading alone
# (bench/genotype_read: the summary pass, then every variant again), and the
# biobank-size runs from BCF with two threads, projected to 20,000 genes from
# their start and time per gene.
if [[ "$BCF" == 1 ]]; then
  B16="$DATA/bcf16k"
  simulate_once "$B16" -seq 16000 -nonseq 160000 -genes 200 -minvar 5 -maxvar 40 -nsec 0 -vcf bcf -seed 11
  echo
  echo "Text genotype file against BCF (16,000 sequenced, 160,000 non-sequenced, 200 genes, one thread):"
  uptime | sed 's/^/  load: /'
  bench_run "T1 LS primary, text genotypes" "$B16" "$B16" "$B16" pheno_seq.txt -id iid -burden T1 -method LS
  bench_run "T1 LS primary, BCF genotypes"  "$B16" "$B16" "$B16" pheno_seq.txt -id iid -burden T1 -method LS \
    -vcf "$B16/geno.bcf"
  "$PY" "$HERE/bench.py" ratio "$RECORDS" "bcf16k all genes" "T1 LS primary, BCF genotypes" \
    "T1 LS primary, text genotypes" 1.2 | tee "$OUT/bcf_targets.txt"
  if [[ -x "$GREAD" ]]; then
    echo "  Genotype reading alone (processor time, one thread):"
    "$GREAD" "$B16/pheno_seq.txt" -gfile "$B16/geno.txt" | grep -v '^$' | tee -a "$OUT/bcf_targets.txt"
    "$GREAD" "$B16/pheno_seq.txt" -vcf "$B16/geno.bcf" | grep -v '^$' | tee -a "$OUT/bcf_targets.txt"
  fi

  BB="$DATA/biobank-bcf"
  simulate_once "$BB" -seq 50000 -nonseq 200000 -genes "$BCF_GENES" -minvar 5 -maxvar 40 -nsec 0 -vcf bcf -seed 13
  echo
  echo "Biobank size from BCF (50,000 sequenced, 200,000 non-sequenced, $BCF_GENES genes, -threads 2):"
  uptime | sed 's/^/  load: /'
  if [[ -x "$GREAD" ]]; then
    "$GREAD" "$BB/pheno_seq.txt" -vcf "$BB/geno.bcf" | grep -v '^$' | tee -a "$OUT/bcf_targets.txt"
  fi
  bench_run "SKAT-O LS, BCF, 2 threads" "$BB" "$BB" "$BB" pheno_seq.txt -id iid -burden SKATO -method LS \
    -threads 2 -vcf "$BB/geno.bcf"
  bench_run "T1 MLE, no estimates, BCF, 2 threads" "$BB" "$BB" "$BB" pheno_seq.txt -id iid -burden T1 \
    -estimates none -threads 2 -vcf "$BB/geno.bcf"
  for label in "SKAT-O LS, BCF, 2 threads" "T1 MLE, no estimates, BCF, 2 threads"; do
    "$PY" "$HERE/bench.py" project "$RECORDS" "biobank-bcf all genes" "$label" 20000 20 4000 \
      | tee -a "$OUT/bcf_targets.txt"
  done
fi
# ---------------------------------------------------------------- plots
# tools/qqplot and tools/manhattan on a million p-values (bench/plots.sh).
RELEASE_DIR="$RELEASE_DIR" BENCH_OUT="$OUT" bash "$HERE/plots.sh" | tee "$OUT/plots.txt"

# ---------------------------------------------------------------- routines
if [[ -x "$INFO" ]]; then
  REFOPT=(); [[ "$WITH_REF" == 1 ]] || REFOPT=(-noref)
  echo
  echo "Likelihood routines of one primary-trait gene, reference study (bench_info):"
  "$INFO" "$REF/$PRIM" "$REF/pheno_nonseq.txt" -nsec 0 "${REFOPT[@]}" | tee "$OUT/info_ref.txt"
  echo
  echo "Same, with the non-sequenced values spread over 500 distinct values (the -rounding bound):"
  "$INFO" "$REF/$PRIM" "$REF/pheno_nonseq.txt" -nsec 0 -n0 500 "${REFOPT[@]}" | tee "$OUT/info_ref500.txt"
else
  echo "bench: $INFO is missing (configure with -DTINDLE_BENCH=ON; 'make bench' does)." >&2
fi
# ---------------------------------------------------------------- SKAT-O accuracy
SKATO_BENCH="$RELEASE_DIR/bench/skato_accuracy"
if [[ -x "$SKATO_BENCH" ]]; then
  echo
  echo "SKAT-O p-values against exact values and a Monte Carlo, and the moment-matched"
  echo "approximation's error (skato_accuracy):"
  "$SKATO_BENCH" "$ROOT/tests/fixtures" | tee "$OUT/skato_accuracy.txt"
else
  echo "bench: $SKATO_BENCH is missing (configure with -DTINDLE_BENCH=ON; 'make bench' does)." >&2
fi
echo
uptime | sed 's/^/load at the end: /'
