#!/usr/bin/python3
"""Idle cost and key latency of the host program.

A caller on a TCP line walks to Korvel Square's menu and then waits there. Over
the wait the program's CPU time is read from /proc; afterwards keys are sent and
the delay to the first byte of each answer is timed. The same visit is made twice
in the same run: once as the program ships (idle calls block until input), once
with the machine setting "idle = off" (idle calls return at once), so the two
figures are comparable.

Goals: under 1% of one core while waiting; the first answer byte within 2 ms.
Usage: bench/idle_cpu.sh [BUILD_DIR] [WAIT_SECONDS]
"""
import os
import select
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
from caller import LordDir, Visit  # noqa: E402

WAIT_S = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
KEYS = 60
MENU_MARK = "Return to town"


def cpu_ns(pid):
    """CPU time the process has used so far, in nanoseconds."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000000000 // os.sysconf("SC_CLK_TCK")


def drain(visit, quiet_s):
    """Reads what the program sends until the line has been quiet for quiet_s."""
    while visit.pump(quiet_s):
        pass


def first_byte_delay(visit, key):
    sock = visit.sock
    t0 = time.perf_counter()
    sock.sendall(key)
    r, _, _ = select.select([sock], [], [], 2.0)
    t1 = time.perf_counter()
    if not r:
        raise RuntimeError("no answer to a key within 2 s")
    return (t1 - t0) * 1000.0


def one_visit(idle):
    lord = LordDir(players=3, record=0, node=1,
                   extra=["--comport", "1", "--baud", "38400", "--minutes", "60", "--graphics", "3"])
    visit = Visit(lord, line="tcp", settings={"idle": idle}, timeout=30)
    try:
        visit.wait_for("shopping?")
        visit.send("Y")
        visit.wait_for(MENU_MARK)
        drain(visit, 0.5)
        pid = visit.proc.pid
        c0, t0 = cpu_ns(pid), time.monotonic()
        deadline = t0 + WAIT_S
        while time.monotonic() < deadline:
            visit.pump(min(0.2, max(0.0, deadline - time.monotonic())))
        c1, t1 = cpu_ns(pid), time.monotonic()
        cpu_pct = (c1 - c0) / 1e9 / (t1 - t0) * 100.0
        delays = []
        for i in range(KEYS):
            # An unknown key at the menu: the square answers by drawing its menu again.
            delays.append(first_byte_delay(visit, b"Z"))
            drain(visit, 0.05)
            time.sleep(0.05 + (i % 7) * 0.013)   # land the key at varied points of the wait
        return cpu_pct, delays
    finally:
        if visit.proc.poll() is None:
            visit.proc.terminate()
            visit.proc.wait(10)
        lord.cleanup()


def main():
    results = {}
    for idle in ("on", "off"):
        results[idle] = one_visit(idle)
    print("Host program waiting at the square's menu, caller on TCP, %.0f s, %d keys" % (WAIT_S, KEYS))
    print("%-12s %11s %14s %9s %9s %10s" % ("idle calls", "CPU % core", "key->byte med", "p90 ms", "max ms", "over 2 ms"))
    for idle, (cpu, d) in results.items():
        d = sorted(d)
        print("%-12s %11.2f %14.3f %9.3f %9.3f %6d/%d" % (
            "block" if idle == "on" else "no-op", cpu, statistics.median(d), d[int(len(d) * 0.9) - 1], d[-1],
            sum(1 for x in d if x > 2.0), len(d)))
    print("machine load average at the end: %.1f on %d processors" % (os.getloadavg()[0], os.cpu_count()))
    on_cpu, on_d = results["on"]
    off_cpu = results["off"][0]
    ratio = on_cpu / off_cpu if off_cpu > 0 else float("nan")
    print("CPU ratio block/no-op: %.4f" % ratio)
    cpu_ok = on_cpu < 1.0
    lat_ok = max(on_d) <= 2.0
    print("goal CPU < 1%% of a core: %s; goal first byte <= 2 ms: %s (median %.3f ms, max %.3f ms)" % (
        "met" if cpu_ok else "NOT met", "met" if lat_ok else "NOT met", statistics.median(on_d), max(on_d)))
    if os.environ.get("IDLE_BENCH_VERBOSE"):
        for idle, (_, d) in results.items():
            print("delays, idle %s: %s" % (idle, " ".join("%.2f" % x for x in d)))
    return 0 if cpu_ok and lat_ok else 1


if __name__ == "__main__":
    sys.exit(main())
