#!/usr/bin/env python3
"""Calibration summary of results files (used by bench/validate.sh).

  calibration.py LABEL=RESULTS...

For every "P-value" column of each results file: the test group's label (the
name over its columns in the first header line), the number of p-values,
the genomic inflation factor lambda (median of the chi-square(1) quantiles
of 1 - p over its median under the null, 0.4549364) and the shares of
p-values below 0.05, 0.01 and 0.001. "NA" p-values are left out.
"""
import statistics
import sys

CHISQ1_MEDIAN = 0.4549364231195724


def chisq1_quantile_upper(p):
    """The chi-square(1) value exceeded with probability p."""
    if p <= 0.0:
        return float("inf")
    if p >= 1.0:
        return 0.0
    z = statistics.NormalDist().inv_cdf(p / 2.0)
    return z * z


def columns(path):
    with open(path) as f:
        labels = f.readline().rstrip("\n").split("\t")
        names = f.readline().rstrip("\n").split("\t")
        found = []
        for c, name in enumerate(names):
            if name != "P-value":
                continue
            k = c
            while k > 0 and (k >= len(labels) or labels[k] in ("", "------")):
                k -= 1
            found.append((c, labels[k] if k < len(labels) else "?"))
        values = {c: [] for c, _ in found}
        for line in f:
            fields = line.rstrip("\n").split("\t")
            for c, _ in found:
                if c < len(fields) and fields[c] != "NA":
                    values[c].append(float(fields[c]))
    return [(label, values[c]) for c, label in found]


def main(args):
    print("%-28s %-14s %6s %7s %7s %7s %7s" % ("run", "test group", "genes", "lambda", "p<0.05", "p<0.01", "p<0.001"))
    for arg in args:
        run, path = arg.split("=", 1)
        for label, p in columns(path):
            if not p:
                print("%-28s %-14s %6d %7s" % (run, label, 0, "NA"))
                continue
            lam = chisq1_quantile_upper(statistics.median(p)) / CHISQ1_MEDIAN
            share = lambda t: sum(1 for v in p if v < t) / len(p)
            print("%-28s %-14s %6d %7.3f %7.4f %7.4f %7.4f"
                  % (run, label, len(p), lam, share(0.05), share(0.01), share(0.001)))


if __name__ == "__main__":
    main(sys.argv[1:])
