"""Time of a fit called from Python against the same block in bench_fit.

bench_fit, run with HYPERFIT_BENCH_KEEP=1, leaves its control files in a
folder; this script reads the fit block of a case from there (records and
count lines), fits it with hyperfit.fit, checks that the result is the
block's record of a run on the file, and prints the processor time of the
calling thread per fit (the best mean of several rounds; compare it with the
CPU column of bench_fit, which a busy machine leaves nearly as it is) with
hyperfit.run on the file beside it:

    HYPERFIT_BENCH_KEEP=1 build-bench/bench/bench_fit --benchmark_filter='_sextet$'
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py FOLDER [CASE...]

Compare fit() with BM_fit_CASE (the block read from memory and fitted, the
report into a string) and run() with BM_block_CASE (the whole program).
"""

import os
import sys
import time
from pathlib import Path

import numpy as np

import hyperfit


def numbers(line, kind):
    return [kind(x) for x in line.split()]


def block_of(path):
    """The arguments of hyperfit.fit for the one block of a bench control
    file: title, R2..R7 of each subspectrum, then count lines (I4,8I8)."""
    lines = path.read_text().splitlines()
    ncan, _, isym, _, npli = numbers(lines[1], int)
    r3 = lines[2].split()
    cn, ns, ns1 = float(r3[0]), int(r3[1]), int(r3[2])
    if ns1 != 0:
        return None  # a distribution series: not a plain list of subspectra
    options = numbers(lines[3], int)
    zones = numbers(lines[4], int)
    names = ("DI", "GA", "H1", "SQ", "CH", "ETA", "TETA", "GAMA", "BETA", "ALFA")
    subs, flags, at = [], [], 5
    for _ in range(ns):
        v = lines[at].split()
        subs.append({**dict(zip(names, map(float, v[:10]))), "MONOC": int(v[10])})
        flags.append(numbers(lines[at + 1], int))
        at += 2
    counts = []
    for line in lines[at:]:
        counts += [int(line[4 + 8 * k:12 + 8 * k] or 0) for k in range(8)]
    pairs = [(zones[k], zones[k + 1]) for k in range(0, 10, 2) if zones[k] or zones[k + 1]]
    # As read_counts gives them: a numpy array.
    return dict(counts=np.array(counts[:ncan]), cn=cn, subspectra=subs, flags=flags, isym=isym,
                npli=npli, zones=pairs, options=options, title=lines[0])


def per_call(f, rounds=5, seconds=0.5):
    best = float("inf")
    for _ in range(rounds):
        n, start = 0, time.thread_time()
        while True:
            f()
            n += 1
            elapsed = time.thread_time() - start
            if elapsed >= seconds:
                break
        best = min(best, elapsed / n)
    return best


def main():
    folder = Path(sys.argv[1])
    cases = sys.argv[2:] or ["sextet", "sextet_convol10"]
    os.chdir(folder)
    for case in cases:
        control = folder / f"{case}.ctl"
        args = block_of(control)
        if args is None:
            print(f"{case}: skipped (distribution series)")
            continue
        ran = hyperfit.run(control.name)["blocks"][0]
        fitted = hyperfit.fit(**args)
        same = all(str(fitted[k]) == str(ran[k]) for k in ("subspectra", "SSQ", "passes"))
        t_fit = per_call(lambda: hyperfit.fit(**args))
        t_run = per_call(lambda: hyperfit.run(control.name))
        print(f"{case}: fit() {t_fit * 1e3:.3f} ms, run() {t_run * 1e3:.3f} ms, "
              f"{fitted['passes']} passes, same result as the run: {same}")


if __name__ == "__main__":
    main()
