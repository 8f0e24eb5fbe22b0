#!/usr/bin/env bash
# The split-run workflow of examples/workflow/ on the example study: for each
# case the merged files equal the files of one whole run byte for byte (same
# names, same bytes), and so do the Q-Q plots and the Manhattan plots. The cases run with
# `snakemake -j 2`, and one through the SLURM profile with stand-ins for
# sbatch, sacct and scancel (fake-slurm/).
# Usage: tests/workflow/check.sh BUILD_DIR   (a build with the program and tools)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
workflow=$root/examples/workflow
study=$root/examples
program=$build/tindleharrow
merge=$build/tools/merge
qqplot=$build/tools/qqplot
manhattan=$build/tools/manhattan
simulate=$build/tools/simulate
command -v snakemake >/dev/null || { echo "snakemake is not installed (make check-workflow installs it)." >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# whole DIR COLUMNS FILE-ARGS... -- OPTIONS...: one whole run in DIR and its
# Q-Q plots (and the Manhattan plots of the tests in $MANHATTAN_TESTS, each
# "TRAIT METHOD TEST", from table.tsv.gz).
MANHATTAN_TESTS=()
whole() {
    local dir=$1 columns=$2
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && "$program" "$@" > console.txt 2>&1) || { fail "whole run $* (see $dir/console.txt)"; cat "$dir/console.txt" >&2; return; }
    rm "$dir/console.txt"
    local c
    for c in $columns; do
        (cd "$dir" && "$qqplot" output.txt -c "$c" -o "qqplot$c.svg" > /dev/null)
    done
    local t words
    for t in "${MANHATTAN_TESTS[@]}"; do
        read -r -a words <<< "$t"
        (cd "$dir" && "$manhattan" table.tsv.gz -trait "${words[0]}" -method "${words[1]}" -test "${words[2]}" \
            -o "manhattan_${words[0]}_${words[1]}_${words[2]}.svg" > /dev/null)
    done
}

# workflow NAME SNAKEMAKE-ARGS... -- CONFIG...: runs the workflow in $work/NAME
# with the shipped config.yaml, changed by the CONFIG settings.
workflow() {
    local name=$1
    shift
    local args=()
    while [ "$1" != -- ]; do args+=("$1"); shift; done
    shift
    mkdir -p "$work/$name"
    cp "$workflow/config.yaml" "$work/$name/"
    if ! (cd "$work/$name" && snakemake -s "$workflow/Snakefile" "${args[@]}" --quiet \
            --config study="$study" program="$program" merge="$merge" qqplot="$qqplot" manhattan="$manhattan" "$@" \
            > snakemake.txt 2>&1); then
        fail "workflow $name"
        cat "$work/$name/snakemake.txt" >&2
        find "$work/$name/results/logs" -type f -exec tail -n 5 {} + >&2 || true
        return 1
    fi
}

# same NAME WHOLE-DIR COLUMNS [MANHATTAN-PLOTS]: the merged files and the
# plots of workflow NAME against the whole run.
same() {
    local name=$1 whole=$2 columns=$3 plots=${4:-}
    local results=$work/$name/results c
    local expected actual
    expected=$(cd "$whole" && ls | grep -v -e '^qqplot' -e '^manhattan_' || true)
    actual=$(cd "$results/merged" && ls)
    [ "$actual" = "$expected" ] || fail "$name: merged files [$(echo $actual)], whole run [$(echo $expected)]"
    for f in $expected; do
        cmp -s "$whole/$f" "$results/merged/$f" || fail "$name: merged $f differs from the whole run's"
    done
    for c in $columns; do
        cmp -s "$whole/qqplot$c.svg" "$results/qqplot$c.svg" || fail "$name: qqplot$c.svg differs from the whole run's"
    done
    for c in $plots; do
        cmp -s "$whole/$c" "$results/$c" || fail "$name: $c differs from the whole run's"
    done
    [ "$(cd "$results" && ls manhattan_*.svg 2>/dev/null | xargs)" = "$plots" ] ||
        fail "$name: Manhattan plots [$(cd "$results" && ls manhattan_*.svg 2>/dev/null | xargs)], not [$plots]"
    [ -z "$(ls "$results" | grep -v -x -e merged -e parts -e logs -e 'qqplot[0-9]*\.svg' -e 'manhattan_.*\.svg')" ] ||
        fail "$name: unexpected files in results: $(ls "$results")"
}

files=(-pfile_seq "$study/pheno_seq.txt" -pfile_nonseq "$study/pheno_nonseq.txt"
       -gfile "$study/geno.txt" -mfile "$study/mapping.txt")

# The shipped configuration: T1 likelihood tests of two secondary traits with
# covariates, 4 parts; results, log files and compressed tables.
whole "$work/whole-t1" "1 2" "${files[@]}" -cov "$study/cov.txt" -nsec 2 -burden T1 -table table.tsv.gz
workflow shipped -j 2 -- && same shipped "$work/whole-t1" "1 2"

# SKAT with detail files and a plain table, 7 unequal parts (30 genes) of two
# threads each.
whole "$work/whole-skat" "1" "${files[@]}" -cov "$study/cov.txt" -nsec 2 -burden SKAT -table table.txt
workflow skat -j 2 -- options="-nsec 2 -burden SKAT" table=table.txt parts=7 threads=2 "qqplot_columns=[1]" &&
    same skat "$work/whole-skat" "1"

# Every variant by itself (parts of the variant lines), no covariate file.
whole "$work/whole-single" "1 2" "${files[@]}" -method LS -nsec 1 -table table.tsv.gz
workflow single -j 2 -- options="-method LS -nsec 1" cov="" parts=3 &&
    same single "$work/whole-single" "1 2"

# The example study with its genotypes in a VCF (the simulator's, the same
# genotypes; the phenotype file gains the column iid): its table has the
# genes' positions, and two Manhattan plots are drawn from it.
"$simulate" -out "$work/vcfstudy" -seq 200 -nonseq 1800 -genes 30 -minvar 3 -maxvar 20 -nsec 2 \
    -mapcols 3 -wcols 3 -seed 2013 -vcf vcf.gz > /dev/null
vcffiles=(-pfile_seq "$work/vcfstudy/pheno_seq.txt" -pfile_nonseq "$study/pheno_nonseq.txt"
          -vcf "$work/vcfstudy/geno.vcf.gz" -mfile "$study/mapping.txt")
MANHATTAN_TESTS=("sec1 MLE T1" "sec2 MLE T1")
whole "$work/whole-vcf" "1" "${vcffiles[@]}" -cov "$study/cov.txt" -id iid -nsec 2 -burden T1 -table table.tsv.gz
MANHATTAN_TESTS=()
workflow vcf -j 2 -- pfile_seq="$work/vcfstudy/pheno_seq.txt" gfile="" vcf="$work/vcfstudy/geno.vcf.gz" \
    options="-nsec 2 -burden T1 -id iid" parts=3 "qqplot_columns=[1]" \
    "manhattan_tests=[sec1 MLE T1, sec2 MLE T1]" &&
    same vcf "$work/whole-vcf" "1" "manhattan_sec1_MLE_T1.svg manhattan_sec2_MLE_T1.svg"

# Through the SLURM profile: 3 listed genes in 5 parts (two of them empty),
# no table.
printf 'GENE3\nGENE17 note\nGENE29\n' > "$work/genes.txt"
whole "$work/whole-slurm" "1" "${files[@]}" -genes "$work/genes.txt" -method LS -burden T1
mkdir -p "$work/slurm-state"
PATH=$root/tests/workflow/fake-slurm:$PATH FAKE_SLURM_STATE=$work/slurm-state \
    workflow slurm --profile "$workflow/slurm" -- options="-method LS -burden T1" cov="" table="" \
    genes="$work/genes.txt" parts=5 "qqplot_columns=[1]" &&
    same slurm "$work/whole-slurm" "1"
[ "$(ls "$work/slurm-state" | wc -l)" -eq 5 ] || fail "slurm: $(ls "$work/slurm-state" | wc -l) jobs submitted, not 5"

# The status check of the profile, from the states sacct and squeue report.
status_case() {
    local sacct=$1 squeue=$2 expected=$3 actual
    actual=$(PATH=$root/tests/workflow/fake-slurm:$PATH FAKE_SACCT=$sacct FAKE_SQUEUE=$squeue \
             bash "$workflow/slurm/status.sh" 42)
    [ "$actual" = "$expected" ] || fail "status.sh with sacct '$sacct', squeue '$squeue': $actual, not $expected"
}
status_case COMPLETED "" success
status_case RUNNING "" running
status_case PENDING "" running
status_case "CANCELLED by 1000" "" failed
status_case TIMEOUT "" failed
status_case OUT_OF_MEMORY "" failed
status_case FAILED "" failed
status_case "" PENDING running
status_case "" COMPLETED success
status_case "" "" failed

# Options the workflow sets itself are refused with a message naming them.
mkdir -p "$work/refused" && cp "$workflow/config.yaml" "$work/refused/"
if (cd "$work/refused" && snakemake -s "$workflow/Snakefile" -n --config options="-burden T1 -chunk 1/2" \
        program="$program" merge="$merge" qqplot="$qqplot" manhattan="$manhattan" > out.txt 2>&1); then
    fail "options with -chunk were accepted"
elif ! grep -q "'options' cannot hold -chunk: the workflow sets it for every part" "$work/refused/out.txt"; then
    fail "options with -chunk: unexpected message"; cat "$work/refused/out.txt" >&2
fi
# So are Manhattan plots without a table to draw them from.
if (cd "$work/refused" && snakemake -s "$workflow/Snakefile" -n --config table="" "manhattan_tests=[sec1 MLE T1]" \
        program="$program" merge="$merge" qqplot="$qqplot" manhattan="$manhattan" > out.txt 2>&1); then
    fail "Manhattan plots without a table were accepted"
elif ! grep -q "'manhattan_tests' draws from the results table: name it in 'table'" "$work/refused/out.txt"; then
    fail "Manhattan plots without a table: unexpected message"; cat "$work/refused/out.txt" >&2
fi

if [ "$failures" -ne 0 ]; then
    echo "Workflow test: $failures failure(s)." >&2
    exit 1
fi
echo "Workflow test passed."
