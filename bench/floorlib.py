"""What the host program's benchmarks share: the blocking C floor (bench/floor.c),
built here on first use, and the figures read from /proc for a process: CPU time,
wake-ups (context switches) and resident memory."""
import os
import select
import socket
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def floor_binary(build_dir):
    """bench/floor.c built into BUILD_DIR (again whenever the source is newer)."""
    src = os.path.join(HERE, "floor.c")
    out = os.path.join(build_dir, "bench-floor")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(src):
        subprocess.run(["cc", "-O2", "-o", out, src], check=True)
    return out


def cpu_ns(pid):
    """CPU time the process has used so far, in nanoseconds (all its threads)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total


def wakeups(pid):
    """Context switches of all the process's threads so far: each time it was put to
    sleep or taken off the processor, so each time it had to be woken again."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def memory_kib(pid):
    """(resident now, peak resident) in KiB."""
    rss = hwm = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("VmHWM:"):
                hwm = int(line.split()[1])
    return rss, hwm


class Floor:
    """The floor program answering one TCP caller with the given chunks."""

    def __init__(self, build_dir, chunks, loop=False):
        fd, self.answers = tempfile.mkstemp(prefix="korvel-floor-")
        with os.fdopen(fd, "wb") as f:
            for c in chunks:
                f.write(struct.pack("<I", len(c)) + c)
        port = free_port()
        self.proc = subprocess.Popen([floor_binary(build_dir), str(port), self.answers] + (["loop"] if loop else []),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if self.proc.stdout.readline().strip() != b"ready":
            raise RuntimeError("the floor program did not start")
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.pid = self.proc.pid

    def close(self):
        """Hangs up and waits for the floor's end; returns the CPU seconds it used."""
        try:
            self.sock.close()
        finally:
            cpu = end_cpu_seconds(self.proc, 5)
            self.proc.stdout.close()
            os.unlink(self.answers)
        return cpu


def ended(pid):
    """Whether the child has ended (it stays a zombie until it is waited for)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def end_cpu_seconds(proc, timeout):
    """Waits for the child's end (killing it after timeout seconds); its user + system
    CPU seconds from the kernel's rusage."""
    deadline = time.monotonic() + timeout
    while True:
        pid, status, ru = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return ru.ru_utime + ru.ru_stime
        if time.monotonic() > deadline:
            proc.kill()
            deadline = float("inf")
        time.sleep(0.01)


def free_port():
    import caller   # tests/e2e/lib, on the path of every bench script
    return caller.free_port()


MENU_MARK = "Return to town"
KEY = b"Z"   # an unknown key at the menu: the square answers by drawing its menu again


class MenuCall:
    """The host program with a caller on TCP waiting at the square's menu, and its
    answer to KEY taken once (the bytes a floor must send back for the same key).
    Use as a context manager: the program and its LORD directory go at the end."""

    def __init__(self, settings=None):
        from caller import LordDir, Visit
        self.lord = LordDir(players=3, record=0, node=1,
                            extra=["--comport", "1", "--baud", "38400", "--minutes", "60", "--graphics", "3"])
        self.visit = Visit(self.lord, line="tcp", settings=settings or {}, timeout=30)

    def __enter__(self):
        v = self.visit
        v.wait_for("shopping?")
        v.send("Y")
        v.wait_for(MENU_MARK)
        drain_sock(v.sock, 0.5)
        v.sock.sendall(KEY)
        self.answer = drain_sock(v.sock, 0.5)
        if not self.answer:
            raise RuntimeError("no answer to a key at the menu")
        return self

    def __exit__(self, *exc):
        if self.visit.proc.poll() is None:
            self.visit.proc.terminate()
            self.visit.proc.wait(10)
        self.lord.cleanup()
        return False


def receive_until(sock, want, timeout=2.0):
    """Reads from the non-blocking socket until want bytes came; returns (bytes, the
    perf_counter time of the first byte, of the last). Raises if they do not come."""
    got = b""
    first = None
    deadline = time.perf_counter() + timeout
    while len(got) < want:
        left = deadline - time.perf_counter()
        if left <= 0:
            raise RuntimeError("only %d of %d answer bytes within %.0f s" % (len(got), want, timeout))
        r, _, _ = select.select([sock], [], [], left)
        if not r:
            continue
        data = sock.recv(65536)
        if not data:
            raise RuntimeError("the line closed after %d of %d answer bytes" % (len(got), want))
        if first is None:
            first = time.perf_counter()
        got += data
    return got, first, time.perf_counter()


def drain_sock(sock, quiet_s):
    """Reads what is sent until the line has been quiet for quiet_s; returns it."""
    got = b""
    while True:
        r, _, _ = select.select([sock], [], [], quiet_s)
        if not r:
            return got
        data = sock.recv(65536)
        if not data:
            return got
        got += data
