#!/usr/bin/python3
"""CPU time of one caller's visit, in its parts, beside the blocking C floor.

A caller on a TCP line walks a whole visit (the square, the church, the college,
the casino bar, leaving). The program's CPU time is read from /proc at the
boundaries of the parts and from the kernel's rusage at its end:
- start-up: exec to the first byte the caller receives;
- the RIP probe: from there to the first byte after the probe's query (its wait for
  an answer that a plain terminal never sends);
- the visit: from there to the moment the caller sends the last key;
- the end: that key's answer and the program's ending.
The floor is bench/floor.c answering the same keys with the same bytes, started and
ended the same way. RUNS visits each; the medians are the figures. The visit without
the probe (start-up + visit + end, each run's sum) is the figure to hold against the
floor: the floor answers no probe.

By default each visit is the day's first in its LORD directory (no korveld.dat yet:
the day's reset runs, with its commits). With --day-under-way the directory already
holds today's korveld.dat and a korvelsq.dat without this player's flag, as every
visit after the first of the day finds it.

Where strace is installed, one more start-up runs under it, and the system calls the
program makes from the probe's query to its end are counted: a probe that makes one
system call a wait (a wait on the line with a time-out) makes about as many as it
waits (its 667 polls of 2 ms, 13 idle calls and the first 222 ms in steps of 5 ms).

usage: bench/visit_cpu.py [BUILD_DIR] [--runs N] [--day-under-way] [--json FILE]
"""
import argparse
import json
import os
import select
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
sys.path.insert(0, HERE)
import floorlib  # noqa: E402

WALK = (("Y", "Return to town"), ("A", "Return to the Square"), ("D", "Return to the Square"),
        ("R", "Return to town"), ("B", "Return to the Square"), ("R", "Return to town"),
        ("D", "Korvel Casino:"), ("B", "At The Bar:"), ("A", "You drink"), ("R", "Korvel Casino:"),
        ("R", "Return to town"), ("R", "closing time"))
RIP_QUERY = b"\x1b[!"


class Walk:
    """The caller's side: every key it sends, and the bytes received before each."""

    def __init__(self, sock):
        self.sock, self.got, self.marks, self.keys = sock, b"", [], b""

    def pump(self, wait):
        r, _, _ = select.select([self.sock], [], [], wait)
        if not r:
            return False
        data = self.sock.recv(65536)
        if not data:
            return False
        self.got += data
        return True

    def until(self, test, timeout=15):
        deadline = time.monotonic() + timeout
        while not test():
            if time.monotonic() > deadline:
                raise RuntimeError("timed out; last bytes received: %r" % self.got[-200:])
            self.pump(0.02)

    def settle(self, quiet=0.15):
        while self.pump(quiet):
            pass

    def send(self, key):
        self.marks.append(len(self.got))
        self.keys += key
        self.sock.sendall(key)

    def chunks(self):
        cuts = [0] + self.marks + [len(self.got)]
        return [self.got[a:b] for a, b in zip(cuts, cuts[1:])]


def more_count(caller, w):
    return caller.plain(w.got).count("<MORE>")


def day_under_way(caller, lord):
    """Today's korveld.dat and a korvelsq.dat with no flag raised, in lord's directory."""
    import datetime
    import subprocess
    d = datetime.date.today()
    with open(os.path.join(lord.path, "KORVELD.DAT"), "w", newline="") as f:
        f.write("%d\r\n" % (d.year + d.month + d.day))
    subprocess.run([caller.tool("lordstub"), "square", os.path.join(lord.path, "KORVELSQ.DAT"), "--make"],
                   check=True, stdout=subprocess.DEVNULL)


def program_visit(caller, under_way=False):
    lord = caller.LordDir(players=3, record=1,
                          extra=["--comport", "1", "--baud", "38400", "--gold", "2000000"])
    if under_way:
        day_under_way(caller, lord)
    visit = caller.Visit(lord, line="tcp", timeout=30)
    try:
        t0 = time.monotonic()
        pid = visit.proc.pid
        w = Walk(visit.sock)
        w.until(lambda: w.got)
        start = floorlib.cpu_ns(pid) / 1e9
        w.until(lambda: RIP_QUERY in w.got and len(w.got) > w.got.index(RIP_QUERY) + len(RIP_QUERY))
        probe = floorlib.cpu_ns(pid) / 1e9
        t_probe = time.monotonic()
        w.until(lambda: b"shopping?" in w.got)
        w.settle()
        mores = 0
        for key, expect in WALK:
            last = key == WALK[-1][0] and expect == WALK[-1][1]
            if last:
                before_last = floorlib.cpu_ns(pid) / 1e9
                t_last = time.monotonic()
            mark = len(caller.plain(w.got))
            w.send(key.encode())
            while True:
                w.until(lambda: expect in caller.plain(w.got)[mark:] or more_count(caller, w) > mores)
                if more_count(caller, w) > mores:   # a pause on the way: Enter
                    mores += 1
                    w.send(b"\r")
                    continue
                break
            w.settle()
        # What is left: the pauses after the last text, then the program's end.
        deadline = time.monotonic() + 20
        while not floorlib.ended(pid) and time.monotonic() < deadline:
            if more_count(caller, w) > mores:
                mores += 1
                w.send(b"\r")
            w.pump(0.02)
        total = floorlib.end_cpu_seconds(visit.proc, 10)
        t_end = time.monotonic()
        if visit.proc.returncode != 0:
            raise RuntimeError("the visit ended with exit code %s" % visit.proc.returncode)
        parts = {"start": start, "probe": probe - start, "visit": before_last - probe,
                 "end": total - before_last, "total": total, "noprobe": total - (probe - start), "wall": t_end - t0,
                 "probe_wall": t_probe - t0, "walk_wall": t_last - t_probe}
        return parts, w.chunks(), w.keys
    finally:
        if visit.proc.poll() is None:
            visit.proc.kill()
            visit.proc.wait()
        lord.cleanup()


# The probe's waits: its first 222 ms (in steps of 5 ms, so that a local screen is
# drawn meanwhile), its 667 polls of 2 ms and an idle call every 50 polls.
PROBE_WAITS = 222 // 5 + 1 + 667 + 667 // 50


def probe_syscalls(caller):
    """System calls from the RIP query to the probe's end, under strace: (count, by
    name). None without strace."""
    import shutil
    import tempfile
    if not shutil.which("strace"):
        return None
    lord = caller.LordDir(players=3, record=1, extra=["--comport", "1", "--baud", "38400"])
    fd, trace = tempfile.mkstemp(prefix="korvel-probe-strace-")
    os.close(fd)
    visit = caller.Visit(lord, line="tcp", timeout=30, wrapper=["strace", "-qq", "-o", trace])
    try:
        w = Walk(visit.sock)
        w.until(lambda: b"shopping?" in w.got, timeout=30)
    finally:
        if visit.proc.poll() is None:
            visit.proc.kill()
        visit.proc.wait()
        lord.cleanup()
    with open(trace, errors="replace") as f:
        lines = f.read().splitlines()
    os.unlink(trace)
    # The query goes out in a write of its own (strace shows ESC as \33); the probe
    # ends with the next write.
    start = next((i for i, l in enumerate(lines) if r"\33[!" in l), None)
    if start is None:
        raise RuntimeError("no RIP query in the trace")
    names = {}
    count = 0
    for l in lines[start + 1:]:
        name = l.split("(", 1)[0].strip()
        if name in ("write", "sendto", "writev"):
            break
        names[name] = names.get(name, 0) + 1
        count += 1
    return count, names


def floor_visit(build_dir, chunks, keys):
    f = floorlib.Floor(build_dir, chunks)
    w = Walk(f.sock)
    want = len(chunks[0])
    w.until(lambda: len(w.got) >= want)
    for i, k in enumerate(keys):
        w.send(bytes([k]))
        want += len(chunks[i + 1])
        w.until(lambda: len(w.got) >= want)
    return f.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--day-under-way", action="store_true",
                    help="today's korveld.dat and korvelsq.dat already there: no reset")
    ap.add_argument("--json")
    a = ap.parse_args()
    os.environ["BUILD_DIR"] = os.path.abspath(a.build_dir)
    import caller
    runs, floors = [], []
    for _ in range(a.runs):
        parts, chunks, keys = program_visit(caller, a.day_under_way)
        runs.append(parts)
        floors.append(floor_visit(os.environ["BUILD_DIR"], chunks, keys))
    med = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
    med["floor"] = statistics.median(floors)
    med["runs"] = a.runs
    med["day"] = "under way" if a.day_under_way else "first"
    med["keys"] = len(keys)
    med["bytes"] = sum(len(c) for c in chunks)
    calls = probe_syscalls(caller)
    if calls:
        med["probe_syscalls"], med["probe_syscall_names"] = calls
        med["probe_waits"] = PROBE_WAITS
    print("One visit on TCP (the day's %s), %d keys, %d bytes to the caller, median of %d runs"
          % ("visits under way" if a.day_under_way else "first", med["keys"], med["bytes"], a.runs))
    for k, label in (("start", "start-up, exec to first byte"), ("probe", "RIP probe"),
                     ("visit", "the visit, to the last key"), ("end", "the last key's answer and the end"),
                     ("total", "whole visit"), ("noprobe", "whole visit without the probe")):
        print("  %-40s %8.2f ms CPU" % (label, med[k] * 1000))
    print("  %-40s %8.2f ms CPU" % ("floor, the same bytes (bench/floor.c)", med["floor"] * 1000))
    print("  %-40s %8.2f" % ("without the probe / the floor", med["noprobe"] / med["floor"]))
    print("  %-40s %8.2f s" % ("wall time of the visit", med["wall"]))
    print("  %-40s %8.2f s" % ("wall time to the probe's end", med["probe_wall"]))
    if calls:
        print("  %-40s %8d (%.2f a wait; %s)" % ("system calls of the RIP probe (strace)", calls[0],
              calls[0] / PROBE_WAITS, ", ".join("%s %d" % kv for kv in sorted(calls[1].items()))))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(med, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
