#!/usr/bin/env bash
# Draws the pictures of the README's "Results at a glance" (docs/qqplot.svg,
# docs/manhattan.svg) from the example study: its genotypes written as VCF by
# the simulator (the same study, so that the results table has positions),
# scanned variant by variant by least squares, sec1 marginal.
# Usage: docs/make-plots.sh BUILD_DIR   (a build with the program and tools)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: make-plots.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The example study's arguments (Makefile, EXAMPLE_ARGS), with the VCF.
"$build/tools/simulate" -out "$work" -seq 200 -nonseq 1800 -genes 30 -minvar 3 -maxvar 20 -nsec 2 \
    -mapcols 3 -wcols 3 -seed 2013 -vcf vcf.gz > /dev/null
cd "$work"
"$build/tindleharrow" -pfile_seq pheno_seq.txt -pfile_nonseq pheno_nonseq.txt -vcf geno.vcf.gz -id iid \
    -cov cov.txt -nsec 2 -method LS -table table.tsv > console.txt
"$build/tools/qqplot" table.tsv -trait sec1 -method LS-M -o qqplot.svg
"$build/tools/manhattan" table.tsv -trait sec1 -method LS-M -o manhattan.svg
cp qqplot.svg manhattan.svg "$root/docs/"
