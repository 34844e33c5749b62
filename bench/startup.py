#!/usr/bin/python3
"""Start-up and memory of the host program, each beside /bin/true in the same run.

Start-up: the time from the exec of `korvelsq 1` (caller on standard I/O, COM1 =
stdio, in a stand-in LORD directory made by lordstub) to the first byte the caller
receives, beside the exec of /bin/true to the end of its output (it has none, so the
pipe closes). Both are timed the same way, alternately, RUNS times. On a busy
machine most of a run is the wait to be scheduled, which the median carries and the
best run mostly does not: both are given.

Memory: the peak resident set of a whole scripted visit (square, church, college,
casino bar, leaving), from the kernel's rusage at the program's end, beside the peak
resident set of /bin/true, both as /usr/bin/time reports them.

usage: bench/startup.py [BUILD_DIR] [--runs N] [--json FILE]
"""
import argparse
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))


def until_first_output(cmd, cwd, timeout=20.0):
    """Seconds from the exec of cmd to its first byte on stdout (or the pipe's close)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    r, _, _ = select.select([proc.stdout], [], [], timeout)
    t1 = time.perf_counter()
    got = os.read(proc.stdout.fileno(), 1) if r else b""
    # Hang up: the program ends itself on the lost carrier, as after a real caller.
    proc.stdin.close()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stdout.close()
    if not r:
        raise RuntimeError("%s sent nothing within %.0f s" % (cmd[0], timeout))
    return t1 - t0, got


def startup(caller, runs):
    korvel, true = [], []
    for _ in range(runs):
        lord = caller.LordDir(players=3, record=1, extra=["--comport", "1", "--baud", "38400"])
        try:
            lord.write("korvelsq.pc", "com1 = stdio\nscreen = none\n")
            t, got = until_first_output([caller.tool("korvelsq"), "1"], lord.path)
            if not got:
                raise RuntimeError("korvelsq ended before its first byte")
            korvel.append(t)
        finally:
            lord.cleanup()
        true.append(until_first_output(["/bin/true"], ROOT)[0])
    return korvel, true


def timed_tool(caller, wrap_dir, out):
    """caller.tool, with korvelsq started under /usr/bin/time writing its peak to out."""
    real = caller.tool("korvelsq")
    wrapper = os.path.join(wrap_dir, "korvelsq")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec /usr/bin/time -f %%M -o "%s" "%s" "$@"\n' % (out, real))
    os.chmod(wrapper, 0o755)
    plain = caller.tool
    return lambda name: wrapper if name == "korvelsq" else plain(name)


def peak_kib(path):
    """The peak resident set /usr/bin/time wrote (its last line), in KiB."""
    with open(path) as f:
        return int(f.read().split()[-1])


def visit_peak_kib(caller):
    """Peak resident set of a whole visit. /usr/bin/time forks the program from its
    own small process, so the figure is not inflated by this interpreter's memory
    (a child's peak counts what it held before its exec)."""
    lord = caller.LordDir(players=3, record=1,
                          extra=["--comport", "1", "--baud", "38400", "--gold", "2000000"])
    wrap_dir = tempfile.mkdtemp(prefix="korvel-bench-")
    out = os.path.join(wrap_dir, "peak")
    plain = caller.tool
    caller.tool = timed_tool(caller, wrap_dir, out)
    try:
        visit = caller.Visit(lord, line="stdio", timeout=30)
        caller.tool = plain
        walk = caller.Script(visit)
        for keys, expect in (("", "shopping?"), ("Y", "Return to town"),
                             ("A", "Return to the Square"), ("D", "Return to the Square"),
                             ("R", "Return to town"),
                             ("B", "Return to the Square"), ("R", "Return to town"),
                             ("D", "Korvel Casino:"), ("B", "At The Bar:"),
                             ("A", "You drink"), ("R", "Korvel Casino:"),
                             ("R", "Return to town"), ("R", "closing time")):
            walk.step(keys, expect)
        code = walk.finish(timeout=20)
        if code != 0:
            raise RuntimeError("the visit ended with exit code %d" % code)
        return peak_kib(out)
    finally:
        caller.tool = plain
        lord.cleanup()
        shutil.rmtree(wrap_dir, ignore_errors=True)


def true_peak_kib():
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "peak")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out, "/bin/true"], check=True)
        return peak_kib(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--json")
    a = ap.parse_args()
    os.environ["BUILD_DIR"] = os.path.abspath(a.build_dir)
    import caller
    for name in ("korvelsq", "lordstub"):
        if not os.access(caller.tool(name), os.X_OK):
            print("no %s in %s (build the host target)" % (name, a.build_dir))
            return 77

    korvel, true = startup(caller, a.runs)
    peak = visit_peak_kib(caller)
    true_peak = true_peak_kib()
    res = {
        "startup_ms": statistics.median(korvel) * 1000, "startup_best_ms": min(korvel) * 1000,
        "startup_max_ms": max(korvel) * 1000,
        "true_ms": statistics.median(true) * 1000, "true_best_ms": min(true) * 1000,
        "true_max_ms": max(true) * 1000,
        "runs": a.runs, "peak_kib": peak, "true_peak_kib": true_peak,
    }
    print("Host program, caller on standard I/O, %d runs each (median, best, worst)" % a.runs)
    print("  %-40s %9.2f ms %9.2f ms %9.2f ms" % ("exec to first byte, korvelsq 1", res["startup_ms"],
                                                 res["startup_best_ms"], res["startup_max_ms"]))
    print("  %-40s %9.2f ms %9.2f ms %9.2f ms" % ("exec to end, /bin/true", res["true_ms"],
                                                 res["true_best_ms"], res["true_max_ms"]))
    print("  %-40s %9.1f %12.1f" % ("ratio", res["startup_ms"] / res["true_ms"],
                                    res["startup_best_ms"] / res["true_best_ms"]))
    print("  %-40s %9d KiB" % ("peak resident set, whole visit", peak))
    print("  %-40s %9d KiB" % ("peak resident set, /bin/true", true_peak))
    print("  %-40s %9.1f" % ("ratio", peak / true_peak))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(res, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
