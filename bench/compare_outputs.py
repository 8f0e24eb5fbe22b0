#!/usr/bin/env python3
"""Compares two folders of golden outputs (bench/golden.sh): bytes first, then
number by number.

    python3 bench/compare_outputs.py OLD_DIR NEW_DIR [--tolerance REL]

Every file of either folder is listed when it differs or exists on one side
only. Time stamps and the elapsed time of the console are not compared. For a file whose bytes differ, the lines are compared with their numbers
taken out: the text around the numbers must be the same, and for the numbers
the report gives how many changed, the largest relative change
|new - old| / max(|old|, |new|), and the largest change in units of the last
printed digit, with the line where each was seen.

Exit status: 0 when the folders are byte-identical, or, with --tolerance, when
every difference is a number whose relative change is at most REL; 1 otherwise.
"""
import argparse
import os
import re
import sys

NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
# What differs between two runs of the same binary: the time stamps of the
# console ("Www Mmm dd hh:mm:ss yyyy") and the elapsed time of the run summary.
TIMESTAMP = re.compile(rb"[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d{2}:\d{2}:\d{2} \d{4}")
ELAPSED = re.compile(rb"Elapsed time: [^\n]*")


def mask_run_times(data):
    return ELAPSED.sub(b"Elapsed time: -", TIMESTAMP.sub(b"<time>", data))


def files_under(root):
    out = set()
    for base, _, names in os.walk(root):
        for name in names:
            out.add(os.path.relpath(os.path.join(base, name), root))
    return out


def last_digit_unit(text):
    """The size of one unit in the last printed digit of a number's text."""
    mantissa, _, exponent = text.lower().partition("e")
    decimals = len(mantissa.partition(".")[2])
    return 10.0 ** ((int(exponent) if exponent else 0) - decimals)


def split_numbers(line):
    """The line as (text around the numbers, the numbers' texts)."""
    return NUMBER.sub("#", line), NUMBER.findall(line)


class FileReport:
    def __init__(self, name):
        self.name = name
        self.text_changes = []     # (line number, old line, new line)
        self.numbers_changed = 0
        self.max_rel = (0.0, None)   # (relative change, where)
        self.max_units = (0.0, None)  # (last-digit units, where)

    def numbers_only(self):
        return not self.text_changes


def compare_file(name, old_path, new_path):
    with open(old_path, "rb") as f:
        old = f.read()
    with open(new_path, "rb") as f:
        new = f.read()
    old, new = mask_run_times(old), mask_run_times(new)
    if old == new:
        return None
    report = FileReport(name)
    old_lines = old.decode("utf-8", "replace").split("\n")
    new_lines = new.decode("utf-8", "replace").split("\n")
    if len(old_lines) != len(new_lines):
        report.text_changes.append((0, "%d lines" % len(old_lines), "%d lines" % len(new_lines)))
    for number, (a, b) in enumerate(zip(old_lines, new_lines), start=1):
        if a == b:
            continue
        text_a, nums_a = split_numbers(a)
        text_b, nums_b = split_numbers(b)
        if text_a != text_b or len(nums_a) != len(nums_b):
            report.text_changes.append((number, a, b))
            continue
        for field, (x, y) in enumerate(zip(nums_a, nums_b), start=1):
            if x == y:
                continue
            report.numbers_changed += 1
            vx, vy = float(x), float(y)
            scale = max(abs(vx), abs(vy))
            rel = abs(vy - vx) / scale if scale > 0 else 0.0
            units = abs(vy - vx) / max(last_digit_unit(x), last_digit_unit(y))
            where = "line %d number %d: %s -> %s" % (number, field, x, y)
            if rel > report.max_rel[0] or report.max_rel[1] is None:
                report.max_rel = (rel, where)
            if units > report.max_units[0] or report.max_units[1] is None:
                report.max_units = (units, where)
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--tolerance", type=float, default=None,
                        help="accept numbers whose relative change is at most this")
    args = parser.parse_args()
    old_files, new_files = files_under(args.old), files_under(args.new)
    ok = True
    for name in sorted(old_files - new_files):
        print("only in %s: %s" % (args.old, name))
        ok = False
    for name in sorted(new_files - old_files):
        print("only in %s: %s" % (args.new, name))
        ok = False
    same = 0
    largest = 0.0
    for name in sorted(old_files & new_files):
        report = compare_file(name, os.path.join(args.old, name), os.path.join(args.new, name))
        if report is None:
            same += 1
            continue
        print("%s: differs" % name)
        for number, a, b in report.text_changes[:5]:
            print("  text, line %d:\n    - %s\n    + %s" % (number, a, b))
        if len(report.text_changes) > 5:
            print("  ... %d more lines with text changes" % (len(report.text_changes) - 5))
        if report.numbers_changed:
            print("  %d numbers changed; largest relative change %.3g (%s); largest in last-digit units %.3g (%s)"
                  % (report.numbers_changed, report.max_rel[0], report.max_rel[1],
                     report.max_units[0], report.max_units[1]))
            largest = max(largest, report.max_rel[0])
        accepted = (args.tolerance is not None and report.numbers_only()
                    and report.max_rel[0] <= args.tolerance)
        ok = ok and accepted
    total = len(old_files & new_files)
    print("%d of %d files byte-identical; largest relative change of a number %.3g" % (same, total, largest))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
