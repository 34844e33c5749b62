#!/usr/bin/python3
"""The host program's figures against an earlier tree of this repository, in one run.

The earlier tree (REF, by default the tree before the work on typed-ahead answers,
resident memory and the RIP probe's waits) is checked out from git into a scratch
directory and its programs are built as that tree builds them. Then the two builds
take the same benchmarks in turns, each beside its own floor of the moment:
bench/idle_cpu.py (key to the last byte, answers to keys typed ahead),
bench/long_call.py (resident memory over a call) and bench/visit_cpu.py (CPU of a
visit, the probe's system calls). ROUNDS turns; the medians are the figures.

The visit benchmark runs twice a turn: the day's first visit (with the day's reset)
and a visit on a day under way; its figure beside the floor is the visit without the
probe. --only visit runs the visit benchmark alone.

usage: bench/host_before_after.py [BUILD_DIR] [--ref REF] [--rounds N] [--idle S] [--only visit] [--json FILE]
Exit 77 when there is no git history holding REF (a copy of the tree without it).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from gitref import Scratch, commit_of, sh   # noqa: E402  bench/gitref.py: earlier trees from git
from table import read_idle   # noqa: E402  bench/table.py: the idle benchmark's report

# main before the host figures' work: a listener in front of every access to the
# caller's line, delays that sleep and then read, a dynamically linked program.
DEFAULT_REF = "81e85bc"
PY = "/usr/bin/python3"


def build_before(ref, s):
    log = s.log
    tree, build = s.checkout(ref), os.path.join(s.path, "build")
    sh(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], log)
    sh(["cmake", "--build", build, "-j%d" % (os.cpu_count() or 2), "--target", "korvelsq", "lordstub", "bbsstub"],
       log)
    return build


def visit_figures(build, out, log):
    """bench/visit_cpu.py on one build, the day's first visit and one on a day under way."""
    got = {}
    for day, extra in (("first", []), ("day", ["--day-under-way"])):
        path = os.path.join(out, "visit-%s.json" % day)
        sh([PY, os.path.join(HERE, "visit_cpu.py"), build, "--runs", "3", "--json", path] + extra, log)
        with open(path) as f:
            got[day] = json.load(f)
    v, d = got["first"], got["day"]
    return {"visit_ms": v["total"] * 1000, "probe_ms": v["probe"] * 1000, "floor_visit_ms": v["floor"] * 1000,
            "noprobe_ms": v["noprobe"] * 1000, "noprobe_day_ms": d["noprobe"] * 1000,
            "floor_day_ms": d["floor"] * 1000,
            "probe_syscalls": v.get("probe_syscalls"), "probe_waits": v.get("probe_waits")}


def one_turn(build, scratch, name, idle_s, log, only=None):
    """The three benchmarks on one build (or only the visit's): their figures."""
    out = os.path.join(scratch, name)
    os.makedirs(out, exist_ok=True)
    if only == "visit":
        return visit_figures(build, out, log)
    env = dict(os.environ, BUILD_DIR=build)
    with open(os.path.join(out, "idle.txt"), "w") as f:
        f.write(subprocess.run([PY, os.path.join(HERE, "idle_cpu.py"), "3"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True).stdout)
    sh([PY, os.path.join(HERE, "long_call.py"), build, "--idle", str(idle_s), "--keys", "5000",
        "--json", os.path.join(out, "longcall.json")], log)
    i = read_idle(out)
    if "block" not in i or "floor" not in i or "typed" not in i["block"]:
        raise RuntimeError("the idle benchmark's report was not understood:\n" +
                           open(os.path.join(out, "idle.txt")).read()[-2000:])
    with open(os.path.join(out, "longcall.json")) as f:
        m = json.load(f)
    return {"last_ms": i["block"]["last"][0], "floor_last_ms": i["floor"]["last"][0],
            "typed_mbs": i["block"]["typed"], "floor_typed_mbs": i["floor"]["typed"],
            "menu_kib": m["menu_kib"], "end_kib": m["end_kib"], "peak_kib": m["peak_kib"],
            "floor_kib": m["floor_end_kib"], **visit_figures(build, out, log)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--ref", default=DEFAULT_REF)
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--idle", type=float, default=20)
    ap.add_argument("--only", choices=["visit"], help="the visit benchmark alone")
    ap.add_argument("--json")
    a = ap.parse_args()
    after = os.path.abspath(a.build_dir)
    commit = commit_of(a.ref)
    if commit is None:
        return 77
    turns = {"before": [], "after": []}
    with Scratch("korvel-host-before-") as s:
        before = s.build(build_before, commit)
        if before is None:
            return 1
        for n in range(a.rounds):   # in turns, so that a change in the machine's load hits both
            turns["before"].append(one_turn(before, s.path, "before%d" % n, a.idle, s.log, a.only))
            turns["after"].append(one_turn(after, s.path, "after%d" % n, a.idle, s.log, a.only))
    med = {w: {k: statistics.median(t[k] for t in turns[w]) if turns[w][0][k] is not None else None
               for k in turns[w][0]} for w in turns}
    result = {"ref": a.ref, "commit": commit, "rounds": a.rounds, "idle_s": a.idle, **med}
    b, n = med["before"], med["after"]
    print("host figures, %s against now, medians of %d turns" % (a.ref, a.rounds))
    rows = (("key to the last byte, median, ms", "last_ms", "floor_last_ms"),
            ("answers to keys typed ahead, MB/s", "typed_mbs", "floor_typed_mbs"),
            ("resident memory at the menu, KiB", "menu_kib", "floor_kib"),
            ("resident memory after the call, KiB", "end_kib", "floor_kib"),
            ("CPU of a visit, ms", "visit_ms", "floor_visit_ms"),
            ("CPU of the day's first visit, no probe, ms", "noprobe_ms", "floor_visit_ms"),
            ("CPU of a later visit, no probe, ms", "noprobe_day_ms", "floor_day_ms"),
            ("CPU of the RIP probe, ms", "probe_ms", None),
            ("system calls of the RIP probe", "probe_syscalls", None))
    for label, k, fk in rows:
        if b.get(k) is None or n.get(k) is None:
            continue
        line = "  %-38s before %9.2f  now %9.2f" % (label, b[k], n[k])
        if fk:
            line += "   floor beside: %.2f / %.2f; ratio to the floor %.2f / %.2f" % (
                b[fk], n[fk], b[k] / b[fk], n[k] / n[fk])
        print(line)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
