#!/usr/bin/python3
"""What committing the data files to the disk costs: visits a second on one node, and
the longest lock wait with 64 nodes over one LORD directory, for this tree and an
earlier tree of this repository, in the same run.

The earlier tree (REF, by default the tree before the data files were committed to
the disk) is checked out from git into a scratch directory and its host program is
built as that tree builds it. Both programs then run the same work, in turns, ROUNDS
times each:
- one node: VISITS visits back to back, each a player of its own who enters the
  square and leaves (the player's record and the day flag written at the end);
  the figures are visits a second over the whole series, and the median time
  from the last key to the program's end, where the records are written;
- 64 nodes at once over one directory for SECONDS, each node walking visits of its
  own players (a first visit enters the square, a later one is stopped as already
  visited); every run writes its longest lock wait to the file named by the
  machine's lock_stats setting, and the figure is the longest of them all, beside
  the 99th percentile of the runs' longest waits.
The floor beside them is the disk itself, from this same run: the time of one
commit of a 236-byte record written in place (pwrite + fsync) in the same scratch
directory, the median of many.

--commit-delay MS makes every commit of both programs MS longer (BUILD_DIR's
libdisklog.so preloaded, from tests/preload/DiskLog.cpp), as on a slow disk: where
a program commits while it holds a lock, the other nodes wait that much longer.

The scratch directories are made under the build directory (a local disk, where a
commit really waits for the disk; /tmp may be a memory file system).

usage: bench/lock_wait.py [BUILD_DIR] [--ref REF] [--rounds N] [--visits N]
                          [--nodes N] [--seconds S] [--commit-delay MS] [--json FILE]
Both programs are the builds linked against the shared C library (korvelsq-dynamic
where the tree has it), so that the figures differ by the trees' own work and a
preloaded library reaches them.
Exit 77 when there is no git history holding REF (a copy of the tree without it).
"""
import argparse
import json
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import threading
import time

from gitref import Scratch, commit_of, sh   # bench/gitref.py: earlier trees from git

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The last tree whose data files were never committed to the disk.
DEFAULT_REF = "003637b"
PLAYERS = None         # the day flags' count, from `lordstub layout` (records 0 to PLAYERS - 1)
ESCAPES = re.compile(rb"\x1b\[[0-9;?!]*[A-Za-z]")


def build_before(ref, s):
    """The earlier tree's host program, built as that tree builds it: its build linked
    against the shared C library where it has one of its own (korvelsq-dynamic), else
    korvelsq."""
    log = s.log
    tree, build = s.checkout(ref), os.path.join(s.path, "build")
    sh(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], log=log)
    jobs = "-j%d" % (os.cpu_count() or 2)
    try:
        sh(["cmake", "--build", build, jobs, "--target", "korvelsq-dynamic"], log=log)
        return os.path.join(build, "korvelsq-dynamic")
    except RuntimeError:
        sh(["cmake", "--build", build, jobs, "--target", "korvelsq"], log=log)
        return os.path.join(build, "korvelsq")


def dynamic(exe):
    """True when exe loads the shared C library (so a preloaded library reaches it)."""
    return subprocess.run(["ldd", exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def info_file(record, name):
    lines = [str(record), "3", "0", "0", "60", name, "0", "0", "1", "38400", "0", "0", "0", "0"]
    return "".join(l + "\r\n" for l in lines)


def make_lord(lordstub, path, nodes):
    os.makedirs(path)
    subprocess.run([lordstub, "make", path, "--players", str(PLAYERS), "--node", "1", "--record", "0"],
                   check=True, stdout=subprocess.DEVNULL)
    for n in range(1, nodes + 1):
        with open(os.path.join(path, "node%d.dat" % n), "w") as f:
            f.write("BBSTYPE LOCAL\r\nSTATUS ON\r\n")


RUN_ENV = {}   # added to every run's environment (--commit-delay)


class Run:
    """One run of a program on a node, its caller on standard I/O: waits for texts,
    types keys as soon as they are asked for, answers every <MORE> with Enter."""

    def __init__(self, exe, lord, node, settings):
        env = dict(os.environ, KORVELSQ_PC=settings, **RUN_ENV)
        self.proc = subprocess.Popen([exe, str(node)], cwd=lord, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.fd = self.proc.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.got, self.mores = b"", 0

    def _pump(self, wait):
        r, _, _ = select.select([self.fd], [], [], wait)
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return False
        if not data:
            return None
        self.got += data
        return True

    def _answer_mores(self):
        seen = ESCAPES.sub(b"", self.got).count(b"<MORE>")
        while self.mores < seen:
            self.send(b"\r")
            self.mores += 1

    def send(self, keys):
        try:
            self.proc.stdin.write(keys)
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass

    def wait_for(self, texts, timeout=30):
        """Which of texts arrived first after what was seen so far."""
        mark = len(ESCAPES.sub(b"", self.got))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            plain = ESCAPES.sub(b"", self.got)[mark:]
            for t in texts:
                if t in plain:
                    return t
            self._answer_mores()
            if self._pump(0.05) is None:
                plain = ESCAPES.sub(b"", self.got)[mark:]
                for t in texts:
                    if t in plain:
                        return t
                raise RuntimeError("the program ended before %r" % (texts,))
        raise RuntimeError("timed out waiting for %r; last bytes: %r" % (texts, self.got[-200:]))

    def finish(self, timeout=30):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self._answer_mores()
            self._pump(0.02)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the program did not end in time")
        return self.proc.returncode


def visit(exe, lord, node, settings, record, ends=None):
    """One visit of record's player; True when it entered the square. The time from
    the last key to the program's end (the records written) is added to ends."""
    with open(os.path.join(lord, "info.%d" % node), "w") as f:
        f.write(info_file(record, "Node%dPlayer%d" % (node, record)))
    r = Run(exe, lord, node, settings)
    try:
        got = r.wait_for((b"do some shopping?", b"come back tomorrow"))
        entered = got == b"do some shopping?"
        if entered:
            r.send(b"y")
            r.wait_for((b"Return to town",))
            r.send(b"r")
            t_last = time.monotonic()
            r.wait_for((b"closing time",))
        code = r.finish()
        if entered and ends is not None:
            ends.append((time.monotonic() - t_last) * 1000)
    finally:
        if r.proc.poll() is None:
            r.proc.kill()
            r.proc.wait()
    if code != 0:
        raise RuntimeError("node %d record %d: exit code %d" % (node, record, code))
    return entered


def settings_file(path, stats):
    with open(path, "w") as f:
        f.write("com1 = stdio\nscreen = none\n")
        if stats:
            f.write("lock_stats = %s\n" % stats)
    return path


def one_node(exe, lordstub, scratch, visits):
    """Visits a second on one node, each visit a player of its own, and the median
    time in ms from the last key to the program's end."""
    lord = os.path.join(scratch, "lord")
    make_lord(lordstub, lord, 1)
    try:
        conf = settings_file(os.path.join(scratch, "one.pc"), None)
        ends = []
        t0 = time.monotonic()
        for i in range(visits):
            if not visit(exe, lord, 1, conf, i % PLAYERS, ends):
                raise RuntimeError("record %d was stopped as already visited" % (i % PLAYERS))
        return visits / (time.monotonic() - t0), statistics.median(ends)
    finally:
        shutil.rmtree(lord, ignore_errors=True)


def many_nodes(exe, lordstub, scratch, nodes, seconds):
    """64 nodes at once: each run's longest lock wait in ms, and the visits made."""
    lord = os.path.join(scratch, "lord")
    make_lord(lordstub, lord, nodes)
    stats = os.path.join(scratch, "locks.txt")
    if os.path.exists(stats):
        os.remove(stats)
    errors, counts = [], [0] * nodes
    deadline = time.monotonic() + seconds

    def node_loop(n):
        conf = settings_file(os.path.join(scratch, "node%d.pc" % n), stats)
        records = list(range(n - 1, PLAYERS, nodes))
        i = 0
        try:
            while time.monotonic() < deadline:
                visit(exe, lord, n, conf, records[i % len(records)])
                i += 1
                counts[n - 1] = i
        except Exception as e:  # reported below
            errors.append("node %d: %s" % (n, e))

    try:
        threads = [threading.Thread(target=node_loop, args=(n,), daemon=True) for n in range(1, nodes + 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(seconds + 120)
        if errors:
            raise RuntimeError("; ".join(errors[:3]))
        waits = []
        with open(stats) as f:
            for line in f:
                _, longest, _ = line.split()
                waits.append(int(longest))
        if len(waits) != sum(counts):
            raise RuntimeError("%d runs but %d lines of lock figures" % (sum(counts), len(waits)))
        return waits
    finally:
        shutil.rmtree(lord, ignore_errors=True)


def commit_floor(scratch, count=200):
    """The disk's own time for one commit of a 236-byte record written in place, in ms."""
    path = os.path.join(scratch, "floor.dat")
    with open(path, "wb") as f:
        f.write(bytes(236 * PLAYERS))
    fd = os.open(path, os.O_RDWR)
    times = []
    try:
        for i in range(count):
            t0 = time.perf_counter()
            os.pwrite(fd, bytes([i & 255]) * 236, 236 * (i % PLAYERS))
            os.fsync(fd)
            times.append((time.perf_counter() - t0) * 1000)
    finally:
        os.close(fd)
        os.remove(path)
    return statistics.median(times)


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--ref", default=DEFAULT_REF)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--visits", type=int, default=15)
    ap.add_argument("--nodes", type=int, default=64)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--commit-delay", type=int, default=0)
    ap.add_argument("--json")
    a = ap.parse_args()
    build_dir = os.path.abspath(a.build_dir)
    after_exe, lordstub = os.path.join(build_dir, "korvelsq"), os.path.join(build_dir, "lordstub")
    for exe in (after_exe, lordstub):
        if not os.access(exe, os.X_OK):
            print("no %s (make host)" % exe)
            return 1
    global PLAYERS
    os.environ["BUILD_DIR"] = build_dir
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
    import lord
    PLAYERS = lord.layout()["korvelsq.dat"]["VisitedToday"][1]
    if a.commit_delay:
        slow = os.path.join(build_dir, "libdisklog.so")
        if not os.path.exists(slow):
            print("no %s (make host)" % slow)
            return 1
        RUN_ENV.update(LD_PRELOAD=slow, DISKLOG_COMMIT_DELAY_MS=str(a.commit_delay))
    commit = commit_of(a.ref)
    if commit is None:
        return 77
    rounds = {"before": [], "after": []}
    with Scratch("lock-wait-", dir=build_dir) as s:
        scratch = s.path
        before_exe = s.build(build_before, commit)
        if before_exe is None:
            return 1
        # Both programs linked alike, so that the figures differ by the tree's own
        # work: the build linked against the shared C library where the earlier one is.
        if dynamic(before_exe) and os.access(os.path.join(build_dir, "korvelsq-dynamic"), os.X_OK):
            after_exe = os.path.join(build_dir, "korvelsq-dynamic")
        if a.commit_delay and not (dynamic(before_exe) and dynamic(after_exe)):
            print("--commit-delay needs both programs linked against the shared C library")
            return 1
        programs = (("before", before_exe), ("after", after_exe))
        floors = []
        for _ in range(a.rounds):   # in turns, so that a change in the machine's load hits both
            floors.append(commit_floor(scratch))
            for name, exe in programs:
                vps, end_ms = one_node(exe, lordstub, scratch, a.visits)
                waits = many_nodes(exe, lordstub, scratch, a.nodes, a.seconds)
                rounds[name].append({"visits_per_s": vps, "end_ms": end_ms, "longest_ms": max(waits),
                                     "p99_ms": percentile(waits, 99), "runs": len(waits)})
    result = {"ref": a.ref, "commit": commit, "rounds": a.rounds, "nodes": a.nodes, "seconds": a.seconds,
              "visits": a.visits, "commit_floor_ms": statistics.median(floors), "commit_delay_ms": a.commit_delay}
    for name in ("before", "after"):
        r = rounds[name]
        result[name] = {"visits_per_s": statistics.median(x["visits_per_s"] for x in r),
                        "end_ms": statistics.median(x["end_ms"] for x in r),
                        "longest_ms": max(x["longest_ms"] for x in r),
                        "p99_ms": statistics.median(x["p99_ms"] for x in r),
                        "runs": sum(x["runs"] for x in r), "rounds": r}
    b, n = result["before"], result["after"]
    print("one node, %d visits back to back: %s %.2f visits/s, now %.2f visits/s (%.2f times)"
          % (a.visits, a.ref, b["visits_per_s"], n["visits_per_s"], n["visits_per_s"] / b["visits_per_s"]))
    print("  last key to the program's end (the records written), median: %s %.2f ms, now %.2f ms"
          % (a.ref, b["end_ms"], n["end_ms"]))
    print("%d nodes for %.0f s, %d rounds: longest lock wait %s %d ms, now %d ms; "
          "99th percentile of the runs' longest waits %s %d ms, now %d ms (%d and %d runs)"
          % (a.nodes, a.seconds, a.rounds, a.ref, b["longest_ms"], n["longest_ms"], a.ref, b["p99_ms"],
             n["p99_ms"], b["runs"], n["runs"]))
    print("the disk's commit of one 236-byte record (pwrite + fsync), median: %.3f ms%s" % (
        result["commit_floor_ms"], "; every commit of both programs made %d ms longer" % a.commit_delay
        if a.commit_delay else ""))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
