#!/usr/bin/python3
"""The kit's output speed against an earlier tree of this repository, in the same run.

The earlier tree (REF, by default the tree before the virtual PC's work on output)
is checked out from git into a scratch directory, its core and virtual PC are built
as that tree builds them, and the current bench/serial_throughput.cpp is built
against those libraries. That program and BUILD_DIR/serial_throughput then write the
same 1 MiB of coloured lines to the same callers (loopback TCP and the in-memory
line), in turns, ROUNDS times each; the figures are the medians of the rounds.
Where valgrind is installed, each program's kit writes are also counted in
instructions a byte (callgrind, only inside the benchmark's KitWrite), a figure the
machine's load does not change.

usage: bench/before_after.py [BUILD_DIR] [--ref REF] [--rounds N] [--json FILE]
Exit 77 when there is no git history holding REF (a copy of the tree without it).
"""
import argparse
import json
import os
import shutil
import statistics
import sys

from gitref import Scratch, commit_of, sh   # bench/gitref.py: earlier trees from git
from table import read_gbench   # bench/table.py: the medians of a Google Benchmark report

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The last tree before the output work: linear port scan, every state recomputed,
# every software interrupt recorded.
DEFAULT_REF = "5f32f36"
KIT_BENCHES = ("BM_KitToTcpCaller", "BM_KitToMemoryCaller")
KIT_BYTES = 1024 * 1024   # what one KitWrite of the benchmark writes


def build_before(ref, s):
    """The earlier tree's libraries, and the current benchmark linked against them."""
    scratch, log = s.path, s.log
    tree, build = s.checkout(ref), os.path.join(scratch, "build")
    sh(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], log=log)
    sh(["cmake", "--build", build, "-j%d" % (os.cpu_count() or 2), "--target", "korvel_core", "korvel_pchost"],
       log=log)
    # The benchmark's call set-up helper, for a tree that does not have it yet.
    shim = os.path.join(scratch, "shim", "tests", "support")
    os.makedirs(shim)
    shutil.copy(os.path.join(ROOT, "tests", "support", "RemoteCall.h"), shim)
    ncurses = sh(["pkg-config", "--libs", "ncursesw"]).split()
    exe = os.path.join(scratch, "serial_throughput_before")
    sh(["g++", "-O2", "-g", "-std=c++17", "-I" + tree, "-I" + os.path.join(scratch, "shim"),
        os.path.join(HERE, "serial_throughput.cpp"), "-o", exe, "-Wl,--start-group",
        os.path.join(build, "libkorvel_core.a"), os.path.join(build, "libkorvel_pchost.a"), "-Wl,--end-group"]
       + ncurses + ["-lbenchmark", "-pthread"], log=log)
    return exe


def run_kit(exe, scratch, name):
    """One run of the two kit benchmarks: benchmark -> bytes a second (median of 5)."""
    out = os.path.join(scratch, name + ".json")
    sh([exe, "--benchmark_filter=" + "|".join(KIT_BENCHES), "--benchmark_color=false",
        "--benchmark_out=" + out, "--benchmark_out_format=json"])
    report = read_gbench(scratch, name)
    if "errors" in report:
        raise RuntimeError("%s: %s" % (exe, "; ".join(report["errors"])))
    missing = [b for b in KIT_BENCHES if b not in report]
    if missing:
        raise RuntimeError("%s reported no median for %s" % (exe, ", ".join(missing)))
    return {b: report[b][0] for b in KIT_BENCHES}


def instructions_per_byte(exe, scratch, bench):
    """Instructions a byte inside KitWrite for one benchmark, by callgrind; None
    without valgrind."""
    if not shutil.which("valgrind"):
        return None
    out = os.path.join(scratch, "callgrind.out")
    if os.path.exists(out):
        os.remove(out)
    sh(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--toggle-collect=*KitWrite*",
        exe, "--benchmark_filter=" + bench, "--benchmark_min_time=0.01", "--benchmark_repetitions=1"])
    total, calls = kit_write_count(out)
    if not total or not calls:
        raise RuntimeError("callgrind counted nothing inside KitWrite of %s (%s)" % (exe, bench))
    return total / (calls * KIT_BYTES)


def kit_write_count(out):
    """From a callgrind file: the instructions counted, and the calls of KitWrite."""
    total, calls, fn_ids, after_call = None, 0, set(), False
    with open(out) as f:
        for line in f:
            # "summary:" or "totals:" holds what was counted; every call of KitWrite is
            # a "calls=" line after a "cfn=" naming it. A function's name is given once,
            # on whichever "fn=" or "cfn=" line comes first, and its "(id)" after that.
            if line.startswith(("summary:", "totals:")) and total is None:
                total = int(line.split()[1])
            elif line.startswith(("fn=", "cfn=")):
                ref = line.split("=", 1)[1].strip()
                fid = ref.split(")")[0] + ")" if ref.startswith("(") else ref
                if "KitWrite" in ref:
                    fn_ids.add(fid)
                after_call = line.startswith("cfn=") and fid in fn_ids
            elif line.startswith("calls=") and after_call:
                calls += int(line[6:].split()[0])
                after_call = False
    return total, calls


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--ref", default=DEFAULT_REF)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--json")
    a = ap.parse_args()
    after_exe = os.path.join(os.path.abspath(a.build_dir), "serial_throughput")
    if not os.access(after_exe, os.X_OK):
        print("no %s (is libbenchmark-dev installed?)" % after_exe)
        return 77
    commit = commit_of(a.ref)
    if commit is None:
        return 77
    with Scratch("korvel-before-") as s:
        scratch = s.path
        before_exe = s.build(build_before, commit)
        if before_exe is None:
            return 1
        rounds = {"before": [], "after": []}
        for _ in range(a.rounds):   # in turns, so that a change in the machine's load hits both
            rounds["before"].append(run_kit(before_exe, scratch, "before"))
            rounds["after"].append(run_kit(after_exe, scratch, "after"))
        counts = {}
        for bench in KIT_BENCHES:
            counts[bench] = (instructions_per_byte(before_exe, scratch, bench),
                             instructions_per_byte(after_exe, scratch, bench))
    result = {"ref": a.ref, "commit": commit, "rounds": a.rounds}
    for bench, key in (("BM_KitToTcpCaller", "tcp"), ("BM_KitToMemoryCaller", "memory")):
        b = statistics.median(r[bench] for r in rounds["before"])
        n = statistics.median(r[bench] for r in rounds["after"])
        result[key] = {"before_bps": b, "after_bps": n, "ratio": n / b}
        print("kit output, %-9s %s: %7.2f MB/s, now: %7.2f MB/s, %.2f times" % (key, a.ref, b / 1e6, n / 1e6, n / b))
        ib, ia = counts[bench]
        if ib and ia:
            result[key].update({"before_ipb": ib, "after_ipb": ia})
            print("  instructions a byte (callgrind), %s: %.0f, now: %.0f, %.2f times fewer" % (a.ref, ib, ia, ib / ia))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
