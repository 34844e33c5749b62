"""A scripted caller for end-to-end tests: a real terminal emulator (pyte) as the
caller's screen, connected to the host program over TCP, a pseudo-terminal or pipes.

The host program is started in a stand-in LORD directory made by build/lordstub,
with the virtual PC's settings file (korvelsq.pc) wiring COM1 to the caller's line.
"""
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pyte

import lord

BUILD_DIR = os.environ.get("BUILD_DIR", os.path.abspath("build"))


def tool(name):
    return os.path.join(BUILD_DIR, name)


def require_tools(*names):
    """Ends the script as skipped (exit code 77) when one of the named programs is
    not in BUILD_DIR."""
    for name in names:
        if not os.path.exists(tool(name)):
            print("skipped: no %s in BUILD_DIR (build the host target)" % name)
            sys.exit(77)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    """The addresses a socket listens on at TCP port, read from /proc/net without
    connecting (a connection would be the program's caller)."""
    found = []
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            addr, hexport = fields[1].rsplit(":", 1)
            if fields[3] != "0A" or int(hexport, 16) != port:
                continue
            raw = bytes.fromhex(addr)
            if len(raw) == 4:
                found.append(socket.inet_ntop(socket.AF_INET, raw[::-1]))
            else:
                words = b"".join(raw[i:i + 4][::-1] for i in range(0, 16, 4))
                found.append(socket.inet_ntop(socket.AF_INET6, words))
    return found


def wait_listening(port, proc, timeout=10):
    """Waits until something listens on port; False when proc ends first or time runs out."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if listening(port):
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.01)
    return False


class LordDir:
    """A scratch LORD directory made by lordstub."""

    def __init__(self, players=5, record=0, node=1, extra=(), keep=False):
        self.path = tempfile.mkdtemp(prefix="korvel-lord-")
        self.node = node
        self.keep = keep
        lord.make_lord(self.path, players, "--node", node, "--record", record, *extra)

    def file(self, name):
        """The path of name in the directory: an existing entry whatever its case (the
        program makes new names in capitals, as DOS does), else name as given."""
        for entry in os.listdir(self.path):
            if entry.lower() == name.lower():
                return os.path.join(self.path, entry)
        return os.path.join(self.path, name)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.file(name), mode) as f:
            f.write(data)

    def show(self, record, field=None):
        args = [tool("lordstub"), "show", self.path, str(record)] + ([field] if field else [])
        return subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip()

    def cleanup(self):
        if not self.keep:
            shutil.rmtree(self.path, ignore_errors=True)


class Caller:
    """The caller's terminal: bytes in, an 80 x 25 pyte screen out."""

    def __init__(self):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.received = bytearray()

    def feed(self, data):
        self.received += data
        # The caller's terminal shows code page 437, as a DOS BBS caller's would.
        self.stream.feed(data.decode("cp437"))

    def text(self):
        return "\n".join(self.screen.display)

    def row(self, y):
        """Row y (1-based) as the caller sees it."""
        return self.screen.display[y - 1]

    def cell(self, x, y):
        return self.screen.buffer[y - 1][x - 1]


class Visit:
    """One run of the host program with a scripted caller on COM1."""

    def __init__(self, lord, line="tcp", args=None, settings=None, env=None, timeout=20,
                 settings_file=None, wrapper=(), stderr=None, tty=None, program="korvelsq"):
        """line: "tcp", "telnet" (TCP with telnet in the line), "pty" or "stdio".
        stderr: a file the program's standard error goes to (else nowhere). tty: a
        pseudo-terminal's slave the program has as its standard input, output and
        error, in a session of its own (the sysop's terminal); not with stdio. program: the
        build's program to run (korvelsq-dynamic where a library is preloaded)."""
        self.lord = lord
        self.caller = Caller()
        self.timeout = timeout
        self.line = line
        self.sock = None
        self.master = None
        conf = dict(settings or {})
        if line in ("tcp", "telnet"):
            self.port = free_port()
            conf.setdefault("com1", "tcp-listen:%d%s" % (self.port, ",telnet" if line == "telnet" else ""))
        elif line == "pty":
            self.master, slave = pty.openpty()
            conf.setdefault("com1", "serial:" + os.ttyname(slave))
            self._slave = slave
        elif line == "stdio":
            conf.setdefault("com1", "stdio")
        conf.setdefault("screen", "none")
        # The machine's settings: korvelsq.pc in the LORD directory, or a file of the
        # visit's own (several nodes share one LORD directory).
        path = settings_file or lord.file("korvelsq.pc")
        with open(path, "w") as f:
            for k, v in conf.items():
                f.write("%s = %s\n" % (k, v))
        # wrapper: a command line the program runs under (e.g. strace with faults).
        cmd = list(wrapper) + [tool(program)] + (args if args is not None else [str(lord.node)])
        e = dict(os.environ)
        if settings_file:
            e["KORVELSQ_PC"] = settings_file
        e.update(env or {})
        if line == "stdio":
            self.proc = subprocess.Popen(cmd, cwd=lord.path, env=e, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE,
                                         stderr=stderr if stderr is not None else subprocess.DEVNULL)
            os.set_blocking(self.proc.stdout.fileno(), False)
        elif tty is not None:
            self.proc = subprocess.Popen(cmd, cwd=lord.path, env=e, stdin=tty, stdout=tty, stderr=tty,
                                         start_new_session=True)
        else:
            self.proc = subprocess.Popen(cmd, cwd=lord.path, env=e, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL,
                                         stderr=stderr if stderr is not None else subprocess.DEVNULL)
        if line in ("tcp", "telnet"):
            self._connect()

    def _connect(self):
        deadline = time.time() + self.timeout
        while time.time() < deadline:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                self.sock.setblocking(False)
                return
            except OSError:
                if self.proc.poll() is not None:
                    raise RuntimeError("the program ended before the caller connected")
                time.sleep(0.02)
        raise RuntimeError("could not connect to the program")

    def _fd(self):
        if self.sock is not None:
            return self.sock.fileno()
        if self.master is not None:
            return self.master
        return self.proc.stdout.fileno()

    def pump(self, wait=0.05):
        fd = self._fd()
        r, _, _ = select.select([fd], [], [], wait)
        if not r:
            return False
        try:
            data = self.sock.recv(65536) if self.sock is not None else os.read(fd, 65536)
        except (BlockingIOError, InterruptedError):
            return False
        except OSError:
            data = b""
        if not data:
            time.sleep(wait)
            return False
        self.caller.feed(data)
        return True

    def wait_for(self, text, timeout=None):
        """Waits until text is on the caller's screen (or in the received bytes)."""
        deadline = time.time() + (timeout or self.timeout)
        while time.time() < deadline:
            if text in self.caller.text() or text.encode("cp437") in self.caller.received:
                return True
            self.pump()
            if self.proc.poll() is not None:
                while self.pump(0.01):
                    pass
                return text in self.caller.text() or text.encode("cp437") in self.caller.received
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, self.caller.text()))

    def send(self, keys):
        data = keys.encode("cp437") if isinstance(keys, str) else keys
        if self.sock is not None:
            self.sock.sendall(data)
        elif self.master is not None:
            os.write(self.master, data)
        else:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()

    def hang_up(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        elif self.master is not None:
            os.close(self.master)
            self.master = None
        else:
            self.proc.stdin.close()

    def quiet(self, settle=0.3, most=10.0):
        """Reads until the program has sent nothing for settle seconds (at most for
        most seconds), or has ended."""
        end = time.time() + most
        last = time.time()
        while time.time() < end and self.proc.poll() is None:
            if self.pump(0.05):
                last = time.time()
            elif time.time() - last >= settle:
                return

    def finish(self, timeout=None):
        """Waits for the program to end; returns its exit code."""
        deadline = time.time() + (timeout or self.timeout)
        while self.proc.poll() is None and time.time() < deadline:
            if self.sock is not None or self.master is not None or self.line == "stdio":
                try:
                    self.pump(0.02)
                except (OSError, ValueError):
                    time.sleep(0.02)
            else:
                time.sleep(0.02)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
            raise AssertionError("the program did not end in time")
        return self.proc.returncode


ANSI_SEQUENCE = __import__("re").compile(rb"\x1b\[[0-9;?!]*[A-Za-z]")


def plain(data):
    """Received bytes without escape sequences, as text."""
    return ANSI_SEQUENCE.sub(b"", bytes(data)).decode("cp437")


class Script:
    """Walks a visit step by step: each step types keys, answers every <MORE> pause
    that follows with Enter, and waits until the expected text has arrived."""

    def __init__(self, visit):
        self.visit = visit
        self.mores_answered = 0

    def _answer_mores(self):
        seen = plain(self.visit.caller.received).count("<MORE>")
        while self.mores_answered < seen:
            self.visit.send("\r")
            self.mores_answered += 1

    def _settle(self, quiet=0.15):
        """Reads until the program has sent nothing for a moment."""
        while self.visit.pump(quiet):
            pass

    def step(self, keys, expect, timeout=15):
        self._answer_mores()
        mark = len(plain(self.visit.caller.received))
        if keys:
            self.visit.send(keys)
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.visit.pump(0.02)
            text = plain(self.visit.caller.received)
            if expect in text[mark:]:
                self._settle()
                return plain(self.visit.caller.received)[mark:]
            self._answer_mores()
            if self.visit.proc.poll() is not None:
                while self.visit.pump(0.01):
                    pass
                text = plain(self.visit.caller.received)
                if expect in text[mark:]:
                    return text[mark:]
                raise AssertionError("program ended before %r arrived:\n%s" % (expect, text[mark:]))
        raise AssertionError("timed out waiting for %r after %r:\n%s" %
                             (expect, keys, plain(self.visit.caller.received)[mark:]))

    def field(self, label):
        """The last value shown after a label such as 'gold:' or 'hit points:'."""
        text = plain(self.visit.caller.received)
        pos = text.rfind(label)
        if pos < 0:
            raise AssertionError("%r never shown" % label)
        rest = text[pos + len(label):].split("\r")[0].strip()
        return int(rest.split()[0])


def _script_finish(self, timeout=20):
    """Waits for the program to end, answering every <MORE> on the way; the exit code."""
    deadline = time.time() + timeout
    while self.visit.proc.poll() is None and time.time() < deadline:
        try:
            self.visit.pump(0.02)
            self._answer_mores()
        except (OSError, ValueError):
            time.sleep(0.02)
    return self.visit.finish(timeout=max(1, deadline - time.time()))


Script.finish = _script_finish
