#!/usr/bin/env python3
"""Calibration summary of results files (used by bench/validate.sh).

  calibration.py [--pool] LABEL=RESULTS...

For every "P-value" column of each results file: the test group's label (the
name over its columns in the first header line), the number of p-values,
the genomic inflation factor lambda (median of the chi-square(1) quantiles
of 1 - p over its median under the null, 0.4549364), the shares of
p-values below 0.05, 0.01 and 0.001 and, where the group has a score U and
its variance V (the single-score tests), var(U) / mean(V): the variance of
the scores over the genes against the mean of their variances, near 1 when
V is the score's variance. "NA" p-values are left out. --pool before a
LABEL=RESULTS pools that file's groups (e.g. two secondary traits) into one
row, "all groups".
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
    """(label, p-values, (U, V) pairs or None) of each "P-value" column."""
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
            scores = c >= 2 and names[c - 2] == "U" and names[c - 1] == "V"
            found.append((c, labels[k] if k < len(labels) else "?", scores))
        values = {c: [] for c, _, _ in found}
        uv = {c: [] for c, _, scores in found if scores}
        for line in f:
            fields = line.rstrip("\n").split("\t")
            for c, _, scores in found:
                if c < len(fields) and fields[c] != "NA":
                    values[c].append(float(fields[c]))
                    if scores and "NA" not in (fields[c - 2], fields[c - 1]):
                        uv[c].append((float(fields[c - 2]), float(fields[c - 1])))
    return [(label, values[c], uv.get(c)) for c, label, _ in found]


def variance_ratio(uv):
    """var(U) / mean(V) over the genes, as text; "-" without scores."""
    if not uv or len(uv) < 2:
        return "-"
    mean_v = statistics.fmean(v for _, v in uv)
    if mean_v <= 0:
        return "-"
    return "%.3f" % (statistics.variance([u for u, _ in uv]) / mean_v)


def main(args):
    print("%-28s %-14s %6s %7s %7s %7s %7s %9s"
          % ("run", "test group", "genes", "lambda", "p<0.05", "p<0.01", "p<0.001", "var(U)/V"))
    pool = False
    for arg in args:
        if arg == "--pool":
            pool = True
            continue
        run, path = arg.split("=", 1)
        groups = columns(path)
        if pool and groups:
            has_scores = all(uv is not None for _, _, uv in groups)
            groups = [("all groups", [v for _, p, _ in groups for v in p],
                       [x for _, _, uv in groups for x in uv] if has_scores else None)]
        pool = False
        for label, p, uv in groups:
            if not p:
                print("%-28s %-14s %6d %7s" % (run, label, 0, "NA"))
                continue
            lam = chisq1_quantile_upper(statistics.median(p)) / CHISQ1_MEDIAN
            share = lambda t: sum(1 for v in p if v < t) / len(p)
            print("%-28s %-14s %6d %7.3f %7.4f %7.4f %7.4f %9s"
                  % (run, label, len(p), lam, share(0.05), share(0.01), share(0.001), variance_ratio(uv)))


if __name__ == "__main__":
    main(sys.argv[1:])
