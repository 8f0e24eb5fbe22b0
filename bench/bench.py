#!/usr/bin/env python3
"""Helpers of bench/run.sh.

  bench.py run RECORDS LABEL DATA GENOFILE -- COMMAND...
      Runs COMMAND in the current directory, timestamps its console lines and
      appends one record to RECORDS: wall and CPU seconds, peak resident
      memory (getrusage of the child), the seconds of the gene-by-gene phase
      ("START SCORE TEST" to "END SCORE TEST") per row of output.txt, wall and
      processor time (the program's user and system time between the two
      lines, from /proc; it does not depend on the load of a shared machine),
      and the genotype text throughput of the two passes over GENOFILE: the
      summary read (from "GENOTYPE FILE" to the next "successful") and the
      gene-by-gene phase.
  bench.py speedup RECORDS DATA ONE TWO
      Whole-run wall time of record ONE over record TWO on study DATA (start
      included), beside the two-thread target of 1.8.
  bench.py project RECORDS DATA LABEL GENES MINUTES MB
      The run LABEL on study DATA projected to GENES genes: its start (wall
      time before the gene-by-gene phase) plus GENES times its wall seconds per
      gene, against a target of MINUTES, and its peak memory against MB.
  bench.py ratio RECORDS DATA LABEL REFERENCE TARGET
      Processor time (whole run) of record LABEL over record REFERENCE on
      study DATA, against a target of at most TARGET.
  bench.py peak RECORDS DATA LABEL MB
      The peak memory of the run LABEL on DATA against a target of MB.
  bench.py table RECORDS [--markdown]
      Prints the records as a table.
  bench.py repeat RECORDS LABEL N -- COMMAND...
      Runs COMMAND N times in the current directory, its console into
      console.txt (a file, not a terminal: the program and PLINK alike write
      their console fully buffered), and appends one record with the median
      wall and CPU seconds of the runs (and every run's figures).
  bench.py versus RECORDS LABEL REFERENCE
      Prints the medians of the records LABEL and REFERENCE side by side and
      whether LABEL's median wall time is at most REFERENCE's.
  bench.py vt RECORDS DATA
      The VT least-squares figures of study DATA beside their targets: seconds
      per gene, and the ratio to SKAT's on the same genes.
  bench.py extra RECORDS DATA WITHOUT WITH [PERCENT]
      Whole-run wall and CPU time of record WITH over record WITHOUT on study
      DATA (the cost of an option such as -meta), beside a target of at most
      PERCENT % more when given.
  bench.py perrow RECORDS DATA LABEL REFDATA REFERENCE RATIO
      Processor seconds of the gene-by-gene phase per row of the run LABEL on
      DATA against those of REFERENCE on REFDATA (one bench run), beside a
      target of at most RATIO times.
  bench.py cores
      The parallelism the machine gives at the moment: the work of two busy
      processes over that of one in the same time (2 on a quiet machine of two
      cores or more), to read a two-thread speedup against.
  bench.py projectrows RECORDS DATA LABEL ROWS MINUTES
      The run LABEL on DATA projected to ROWS rows: its start plus ROWS times
      its wall seconds per row, against a target of MINUTES.
"""
import json
import os
import pty
import resource
import subprocess
import sys
import termios
import time


def cpu_seconds(pid):
    """User plus system time of a running process (all its threads), or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return None


def run(records, label, data, genofile, cmd):
    t0 = time.monotonic()
    marks = {}
    waiting_success = False
    # The program's console goes to a pseudo-terminal, so that it writes line by
    # line as on a screen (into a pipe it would buffer and the stamps be late).
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST  # keep "\n" as written
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(cmd, stdout=slave, stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    pending = b""
    with open("console.txt", "wb") as console:
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO once the program has exited
                chunk = b""
            if not chunk:
                break
            now = time.monotonic()
            console.write(chunk)
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                if b"GENOTYPE FILE" in line and "geno0" not in marks:
                    marks["geno0"] = now
                    waiting_success = True
                elif waiting_success and b"successful" in line:
                    marks["geno1"] = now
                    waiting_success = False
                elif b"START SCORE TEST" in line:
                    marks["score0"] = now
                    marks["cpu0"] = cpu_seconds(proc.pid)
                elif b"END SCORE TEST" in line:
                    marks["score1"] = now
                    marks["cpu1"] = cpu_seconds(proc.pid)
    os.close(master)
    status = proc.wait()
    wall = time.monotonic() - t0
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    rows = 0
    if os.path.exists("output.txt"):
        with open("output.txt", "rb") as f:
            rows = max(0, sum(1 for _ in f) - 2)
    size_mb = os.path.getsize(genofile) / 1e6 if genofile and os.path.exists(genofile) else 0.0
    rec = {
        "label": label,
        "data": data,
        "status": status,
        "rows": rows,
        "wall": wall,
        "cpu": ru.ru_utime + ru.ru_stime,
        "maxrss_mb": ru.ru_maxrss / 1024.0,
        "geno_mb": size_mb,
    }
    if "geno0" in marks and "geno1" in marks:
        rec["pass1"] = marks["geno1"] - marks["geno0"]
    if "score0" in marks and "score1" in marks:
        rec["score"] = marks["score1"] - marks["score0"]
        if marks.get("cpu0") is not None and marks.get("cpu1") is not None:
            rec["score_cpu"] = marks["cpu1"] - marks["cpu0"]
    with open(records, "a") as f:
        f.write(json.dumps(rec) + "\n")
    per = rec.get("score", wall) / rows if rows else float("nan")
    per_cpu = f"  (cpu {rec['score_cpu'] / rows:.4f})" if rows and "score_cpu" in rec else ""
    print(f"  {label:<34} {data:<26} rows {rows:>6}  wall {wall:8.1f} s  cpu {rec['cpu']:8.1f} s  "
          f"{per:.4f} s/row{per_cpu}  peak {rec['maxrss_mb']:7.1f} MB" + ("" if status == 0 else f"  EXIT {status}"),
          flush=True)


def repeat(records, label, count, cmd):
    walls, cpus, status = [], [], 0
    for k in range(count):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.monotonic()
        with open("console.txt", "wb") as console:
            status = subprocess.call(cmd, stdout=console, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        walls.append(time.monotonic() - t0)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
        if status != 0:
            break
    rec = {"label": label, "status": status, "runs": len(walls), "walls": walls, "cpus": cpus,
           "wall": sorted(walls)[len(walls) // 2], "cpu": sorted(cpus)[len(cpus) // 2]}
    with open(records, "a") as f:
        f.write(json.dumps(rec) + "\n")
    runs = ", ".join(f"{w:.1f}" for w in walls)
    print(f"  {label:<40} median wall {rec['wall']:6.1f} s  cpu {rec['cpu']:6.1f} s   (runs: {runs} s)"
          + ("" if status == 0 else f"  EXIT {status}"), flush=True)


def versus(records, label, reference):
    recs = {}
    for line in open(records):
        if line.strip():
            r = json.loads(line)
            recs[r["label"]] = r
    if label not in recs or reference not in recs:
        print(f"  (no comparison: {label if label not in recs else reference} did not run)")
        return 0
    a, b = recs[label], recs[reference]
    failed = a["status"] != 0 or b["status"] != 0
    met = not failed and a["wall"] <= b["wall"]
    print(f"  {label}: {a['wall']:.1f} s wall, {a['cpu']:.1f} s CPU;  {reference}: {b['wall']:.1f} s wall, "
          f"{b['cpu']:.1f} s CPU")
    print(f"  ratio {a['wall'] / b['wall']:.2f} (wall), {a['cpu'] / b['cpu']:.2f} (CPU); target: no slower than "
          f"{reference} (median wall time) -> {'met' if met else 'NOT met'}" + (" (a run failed)" if failed else ""))
    return 0


def table(records, markdown):
    recs = [json.loads(l) for l in open(records) if l.strip()]
    head = ["run", "data", "rows", "wall s", "CPU s", "s/row", "peak MB", "geno MB", "pass 1 MB/s",
            "pass 2 MB/s"]
    lines = []
    for r in recs:
        rows = r["rows"]
        score = r.get("score")
        per = (score if score is not None else r["wall"]) / rows if rows else float("nan")
        p1 = r["geno_mb"] / r["pass1"] if r.get("pass1") and r["geno_mb"] else None
        p2 = r["geno_mb"] / score if score and r["geno_mb"] and r["label"].startswith(("T1 LS", "no burden LS")) else None
        lines.append([
            r["label"] + ("" if r["status"] == 0 else " (FAILED)"), r["data"], str(rows),
            f"{r['wall']:.1f}", f"{r['cpu']:.1f}", f"{per:.4f}", f"{r['maxrss_mb']:.0f}",
            f"{r['geno_mb']:.0f}" if r["geno_mb"] else "-",
            f"{p1:.0f}" if p1 else "-", f"{p2:.0f}" if p2 else "-",
        ])
    if markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "|".join("---" for _ in head) + "|")
        for l in lines:
            print("| " + " | ".join(l) + " |")
        return
    widths = [max(len(h), *(len(l[k]) for l in lines)) if lines else len(h) for k, h in enumerate(head)]
    fmt = lambda l: "  ".join(v.ljust(widths[k]) if k < 2 else v.rjust(widths[k]) for k, v in enumerate(l))
    print(fmt(head))
    for l in lines:
        print(fmt(l))


def vt(records, data):
    recs = {r["label"]: r for r in (json.loads(l) for l in open(records) if l.strip())
            if r["data"] == data and r["status"] == 0}
    vt_rec, skat_rec = recs.get("VT LS primary"), recs.get("SKAT LS primary")
    if not vt_rec or not skat_rec or not vt_rec["rows"] or not skat_rec["rows"]:
        print(f"  VT LS primary or SKAT LS primary on {data}: no record")
        return
    for what, key in (("wall", "score"), ("processor", "score_cpu")):
        if vt_rec.get(key) is None or skat_rec.get(key) is None:
            continue
        v = vt_rec[key] / vt_rec["rows"]
        s = skat_rec[key] / skat_rec["rows"]
        ratio = f"{v / s:.1f}" if s > 0 else "-"
        print(f"  VT LS primary, {data}, {what} time of the gene phase: {v:.4f} s per gene "
              f"(target at most 0.03); SKAT LS {s:.4f} s per gene; VT / SKAT {ratio} "
              f"(target at most 10)")


def find(records, data, label):
    for line in open(records):
        if line.strip():
            r = json.loads(line)
            if r["data"] == data and r["label"] == label and r["status"] == 0:
                return r
    return None


def speedup(records, data, one, two):
    a, b = find(records, data, one), find(records, data, two)
    if not a or not b:
        print(f"  {one} or {two} on {data}: no record")
        return
    ratio = a["wall"] / b["wall"]
    print(f"  {data}: {one} {a['wall']:.2f} s, {two} {b['wall']:.2f} s (whole runs, start included): "
          f"{ratio:.2f}x (target at least 1.8) -> {'met' if ratio >= 1.8 else 'NOT met'}")


def ratio(records, data, label, reference, target):
    a, b = find(records, data, label), find(records, data, reference)
    if not a or not b:
        print(f"  {label} or {reference} on {data}: no record")
        return
    r = a["cpu"] / b["cpu"]
    print(f"  {data}: {label} {a['cpu']:.2f} s CPU, {reference} {b['cpu']:.2f} s CPU (whole runs): "
          f"{r:.2f}x (target at most {target:g}) -> {'met' if r <= target else 'NOT met'}")


def project(records, data, label, genes, minutes, mb):
    r = find(records, data, label)
    if not r or not r.get("rows") or r.get("score") is None:
        print(f"  {label} on {data}: no record")
        return
    start = r["wall"] - r["score"]
    per_gene = r["score"] / r["rows"]
    total = start + genes * per_gene
    print(f"  {label}, {data}: start {start:.1f} s, {per_gene:.4f} s per gene over {r['rows']} genes; "
          f"projected to {genes} genes {total / 60:.1f} min (target under {minutes:g}) -> "
          f"{'met' if total < 60 * minutes else 'NOT met'}; peak memory {r['maxrss_mb']:.0f} MB "
          f"(target under {mb:g}) -> {'met' if r['maxrss_mb'] < mb else 'NOT met'}")


def extra(records, data, without, with_, percent):
    a, b = find(records, data, without), find(records, data, with_)
    if not a or not b:
        print(f"  {without} or {with_} on {data}: no record")
        return
    more = 100.0 * (b["wall"] / a["wall"] - 1.0)
    more_cpu = 100.0 * (b["cpu"] / a["cpu"] - 1.0) if a["cpu"] > 0 else float("nan")
    line = (f"  {data}: {without} {a['wall']:.2f} s ({a['cpu']:.2f} s CPU), {with_} {b['wall']:.2f} s "
            f"({b['cpu']:.2f} s CPU): {more:+.0f} % wall, {more_cpu:+.0f} % CPU")
    if percent is not None:
        line += f" (target at most +{percent:g} %) -> {'met' if more <= percent else 'NOT met'}"
    print(line)


def perrow(records, data, label, refdata, reference, ratio):
    a, b = find(records, data, label), find(records, refdata, reference)
    if not a or not b or not a["rows"] or not b["rows"] or a.get("score_cpu") is None or b.get("score_cpu") is None:
        print(f"  {label} on {data} or {reference} on {refdata}: no record")
        return
    x = a["score_cpu"] / a["rows"]
    y = b["score_cpu"] / b["rows"]
    r = x / y if y > 0 else float("inf")
    print(f"  {label} ({data}): {x:.5f} s CPU per row; {reference} ({refdata}): {y:.5f} s CPU per row; "
          f"ratio {r:.2f} (target at most {ratio:g}) -> {'met' if r <= ratio else 'NOT met'}")


def projectrows(records, data, label, rows, minutes):
    r = find(records, data, label)
    if not r or not r.get("rows") or r.get("score") is None:
        print(f"  {label} on {data}: no record")
        return
    start = r["wall"] - r["score"]
    per = r["score"] / r["rows"]
    total = start + rows * per
    per_cpu = f", {r['score_cpu'] / r['rows']:.4f} s CPU" if r.get("score_cpu") is not None else ""
    print(f"  {label}, {data}: start {start:.1f} s, {per:.4f} s per row{per_cpu} over {r['rows']} rows; "
          f"projected to {rows} rows {total / 60:.1f} min (target under {minutes:g}) -> "
          f"{'met' if total < 60 * minutes else 'NOT met'}")


def _spin(seconds):
    count, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        count += 1
    return count


def cores():
    import multiprocessing
    one = _spin(2.0)
    with multiprocessing.Pool(2) as pool:
        two = sum(pool.map(_spin, [2.0, 2.0]))
    print(f"  the machine now: two busy processes do {two / one:.2f} times the work of one "
          f"(2.00 on a quiet machine of two cores or more)")


def peak(records, data, label, mb):
    r = find(records, data, label)
    if not r:
        print(f"  {label} on {data}: no record")
        return
    print(f"  {label}, {data}: peak memory {r['maxrss_mb']:.0f} MB (target under {mb:g}) -> "
          f"{'met' if r['maxrss_mb'] < mb else 'NOT met'}; {r['wall']:.1f} s wall, {r['cpu']:.1f} s CPU")


def main(argv):
    if len(argv) >= 2 and argv[1] == "run" and "--" in argv:
        sep = argv.index("--")
        records, label, data, genofile = argv[2:sep]
        run(records, label, data, genofile, argv[sep + 1:])
    elif len(argv) >= 5 and argv[1] == "repeat" and "--" in argv:
        sep = argv.index("--")
        records, label, count = argv[2:sep]
        repeat(records, label, int(count), argv[sep + 1:])
    elif len(argv) == 5 and argv[1] == "versus":
        return versus(*argv[2:5])
    elif len(argv) == 4 and argv[1] == "vt":
        vt(argv[2], argv[3])
    elif len(argv) == 6 and argv[1] == "speedup":
        speedup(*argv[2:6])
    elif len(argv) == 7 and argv[1] == "ratio":
        ratio(*argv[2:6], float(argv[6]))
    elif len(argv) == 8 and argv[1] == "project":
        project(argv[2], argv[3], argv[4], int(argv[5]), float(argv[6]), float(argv[7]))
    elif len(argv) in (6, 7) and argv[1] == "extra":
        extra(argv[2], argv[3], argv[4], argv[5], float(argv[6]) if len(argv) == 7 else None)
    elif len(argv) == 8 and argv[1] == "perrow":
        perrow(argv[2], argv[3], argv[4], argv[5], argv[6], float(argv[7]))
    elif len(argv) == 7 and argv[1] == "projectrows":
        projectrows(argv[2], argv[3], argv[4], int(argv[5]), float(argv[6]))
    elif len(argv) == 2 and argv[1] == "cores":
        cores()
    elif len(argv) == 6 and argv[1] == "peak":
        peak(argv[2], argv[3], argv[4], float(argv[5]))
    elif len(argv) >= 3 and argv[1] == "table":
        table(argv[2], "--markdown" in argv[3:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
