#!/usr/bin/python3
"""Idle cost and key latency of the host program, beside a floor and a ceiling.

A caller on a TCP line walks to Korvel Square's menu and then waits there. Over the
wait the program's CPU time and its wake-ups (voluntary and involuntary context
switches, from /proc) are read; afterwards keys are sent and the delay from each
key to the first and to the last byte of its answer is timed. Three programs are
measured the same way in the same run:
- the program as it ships (idle calls block until input or the status line's clock);
- the floor: bench/floor.c, a plain C program doing blocking reads and writes on the
  socket, answering each key with the very bytes the program answered it with;
- the ceiling: the program with the machine setting "idle = off" (a busy poll loop).

Last, keys typed ahead: TYPED keys sent in one go, and the answers' bytes a second
from the send to the last byte of the last answer (the median of ROUNDS rounds).

Goals: under 1% of one core and at most 2 wake-ups a second while waiting; the first
answer byte within 2 ms; answers to typed-ahead keys at least 0.3 of the floor's rate
and the key to the last byte at most 1.2 times the floor's (median).
Usage: bench/idle_cpu.sh [BUILD_DIR] [WAIT_SECONDS]
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
sys.path.insert(0, HERE)
import floorlib  # noqa: E402

WAIT_S = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
KEYS = 60
TYPED, ROUNDS = 400, 5


def wait_and_keys(pid, sock, answer_len):
    """CPU %, wake-ups a second over WAIT_S, then (first, last, mismatches) for KEYS keys."""
    c0, w0, t0 = floorlib.cpu_ns(pid), floorlib.wakeups(pid), time.monotonic()
    time.sleep(WAIT_S)   # nothing is sent: the caller waits too
    c1, w1, t1 = floorlib.cpu_ns(pid), floorlib.wakeups(pid), time.monotonic()
    cpu_pct = (c1 - c0) / 1e9 / (t1 - t0) * 100.0
    wake_rate = (w1 - w0) / (t1 - t0)
    first, last, odd = [], [], 0
    for i in range(KEYS):
        t = time.perf_counter()
        sock.sendall(floorlib.KEY)
        got, f, l = floorlib.receive_until(sock, answer_len)
        got += floorlib.drain_sock(sock, 0.05)
        if len(got) != answer_len:
            odd += 1
        first.append((f - t) * 1000.0)
        last.append((l - t) * 1000.0)
        time.sleep(0.05 + (i % 7) * 0.013)   # land the key at varied points of the wait
    return cpu_pct, wake_rate, first, last, odd


def typed_ahead(sock, answer_len):
    """Bytes a second of the answers to TYPED keys sent in one go (median of ROUNDS)."""
    rates = []
    for _ in range(ROUNDS):
        want = TYPED * answer_len
        t = time.perf_counter()
        sock.sendall(floorlib.KEY * TYPED)
        got, _, l = floorlib.receive_until(sock, want, timeout=20)
        if len(got) != want:
            raise RuntimeError("%d answer bytes to %d typed-ahead keys, not %d" % (len(got), TYPED, want))
        rates.append(want / (l - t))
        time.sleep(0.1)
    return statistics.median(rates)


def program(idle):
    """Measures the host program; returns its figures and its answer to KEY."""
    with floorlib.MenuCall({"idle": idle}) as call:
        sock, n = call.visit.sock, len(call.answer)
        return wait_and_keys(call.visit.proc.pid, sock, n) + (typed_ahead(sock, n),), call.answer


def floor(answer):
    f = floorlib.Floor(os.environ["BUILD_DIR"], [b"", answer], loop=True)
    try:
        return wait_and_keys(f.pid, f.sock, len(answer)) + (typed_ahead(f.sock, len(answer)),)
    finally:
        f.close()


def summary(d):
    d = sorted(d)
    return statistics.median(d), d[int(len(d) * 0.9) - 1], d[-1], sum(1 for x in d if x > 2.0)


def main():
    results = {}
    results["block"], answer = program("on")
    results["floor"] = floor(answer)
    results["no-op"] = program("off")[0]
    print("Waiting at the square's menu, caller on TCP, %.0f s, then %d keys (answer %d bytes)"
          % (WAIT_S, KEYS, len(answer)))
    print("%-8s %10s %9s %13s %8s %8s %13s %8s %8s %8s %6s" % (
        "who", "CPU %core", "wakes/s", "1st byte med", "p90", "max", "last byte med", "p90", "max",
        "over 2ms", "odd"))
    for who in ("block", "floor", "no-op"):
        cpu, wakes, first, last, odd, _ = results[who]
        fm, fp, fx, fo = summary(first)
        lm, lp, lx, _ = summary(last)
        print("%-8s %10.3f %9.2f %13.3f %8.3f %8.3f %13.3f %8.3f %8.3f %5d/%d %6d" % (
            who, cpu, wakes, fm, fp, fx, lm, lp, lx, fo, len(first), odd))
    print("typed ahead, %d keys at once (median of %d): block %.2f MB/s, floor %.2f MB/s, no-op %.2f MB/s"
          % (TYPED, ROUNDS, results["block"][5] / 1e6, results["floor"][5] / 1e6, results["no-op"][5] / 1e6))
    print("(block: the program as shipped; floor: bench/floor.c, blocking reads and writes; "
          "no-op: the program with idle = off, a ceiling)")
    print("machine load average at the end: %.1f on %d processors" % (os.getloadavg()[0], os.cpu_count()))
    cpu, wakes, first, _, _, _ = results["block"]
    cpu_ok, wake_ok, lat_ok = cpu < 1.0, wakes <= 2.0, max(first) <= 2.0
    print("goal CPU < 1%% of a core: %s; wake-ups <= 2/s: %s; first byte <= 2 ms: %s" % (
        "met" if cpu_ok else "NOT met", "met" if wake_ok else "NOT met", "met" if lat_ok else "NOT met"))
    if os.environ.get("IDLE_BENCH_VERBOSE"):
        for who in results:
            print("first-byte delays, %s: %s" % (who, " ".join("%.2f" % x for x in results[who][2])))
    return 0 if cpu_ok and wake_ok and lat_ok else 1


if __name__ == "__main__":
    sys.exit(main())
