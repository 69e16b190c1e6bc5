#!/usr/bin/env python3
"""Compare two folders of solution files kept by the engine tests
(VEXAL_KEEP_SOLUTIONS): file by file, line by line, field by field.

  compare_solutions.py BEFORE AFTER [--tol 1e-4]

Header lines (starting with %) are not compared (they name temporary
input paths). A data line's fields are compared as numbers
where both are numbers, else as text. For each file that differs the
largest difference of each numeric column is printed; the exit status is 1
when a file is missing, has another number of lines, a text field differs
or a numeric difference exceeds the tolerance (in the file's own units:
metres for XYZ/ENU columns, degrees for latitude and longitude, so the
tolerance is checked on metres only where the column is in metres)."""
import argparse
import os
import sys


def num(t):
    try:
        return float(t)
    except ValueError:
        return None


def data_lines(path):
    head, data = [], []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            (head if line.startswith("%") else data).append(line)
    return head, data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--tol", type=float, default=1e-4)
    a = ap.parse_args()
    names = sorted(set(os.listdir(a.before)) | set(os.listdir(a.after)))
    bad = same = data_same = within = 0
    for n in names:
        pb, pa = os.path.join(a.before, n), os.path.join(a.after, n)
        if not (os.path.exists(pb) and os.path.exists(pa)):
            print(f"{n}: only in {'before' if os.path.exists(pb) else 'after'}")
            bad += 1
            continue
        with open(pb, "rb") as f1, open(pa, "rb") as f2:
            if f1.read() == f2.read():
                same += 1
                continue
        _, db = data_lines(pb)
        _, da = data_lines(pa)
        if db == da:
            data_same += 1
            continue
        if len(db) != len(da):
            print(f"{n}: {len(db)} data lines before, {len(da)} after")
            bad += 1
            continue
        worst = {}
        text = 0
        for lb, la in zip(db, da):
            tb, ta = lb.split(), la.split()
            if len(tb) != len(ta):
                text += 1
                continue
            for k, (x, y) in enumerate(zip(tb, ta)):
                if x == y:
                    continue
                fx, fy = num(x), num(y)
                if fx is None or fy is None:
                    text += 1
                    continue
                worst[k] = max(worst.get(k, 0.0), abs(fx - fy))
        cols = ", ".join(f"col {k}: {v:.3g}" for k, v in sorted(worst.items()))
        over = any(v > a.tol for v in worst.values())
        flag = "OVER" if over or text else "within"
        print(f"{n}: {flag}; {text} text fields differ; largest differences {cols}")
        if over or text:
            bad += 1
        else:
            within += 1
    print(f"{same + data_same} files with identical solutions, {within} within tolerance, {bad} to look at")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
