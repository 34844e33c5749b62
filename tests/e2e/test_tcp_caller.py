#!/usr/bin/python3
"""A remote caller on a TCP-wired COM1 of the host program, through the internal
UART driver and again through the FOSSIL back end, and Debian's telnet client on a
telnet-handling line. Each visit prays in the church (which changes the player's
record) and then the caller's connection is cut: the program must end with exit
code 0 within a second, and player.dat must hold what the visit changed, the same
as a visit that left the square in order."""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import caller  # noqa: E402

from checks import check, failures, tidy  # noqa: E402
START = ["--name", "Bob", "--comport", "1", "--baud", "38400", "--gold", "2000000", "--hp", "50/100"]
FIELDS = ("Gold", "HitPoints", "Experience", "Defense", "Charm")
PRAYER = [("Y", "Saint Able"), ("A", "Basilica"), ("D", None), (" ", None)]


def record(lord):
    return {f: lord.show(1, f) for f in FIELDS}


def quiet(pump, settle=0.3, most=10.0):
    end = time.time() + most
    last = time.time()
    while time.time() < end:
        if pump():
            last = time.time()
        elif time.time() - last >= settle:
            return


def socket_visit(settings, extra, cut, line="tcp", node_lines=()):
    """A visit by a scripted caller; cut: end the call after the prayer ("hangup" closes
    the caller's end, "sighup" signals the program), else leave in order. node_lines
    are added to the node file."""
    lord = caller.LordDir(players=3, record=1, node=1, extra=START + extra)
    with open(lord.file("node1.dat"), "ab") as f:
        f.write(b"".join(l.encode() + b"\r\n" for l in node_lines))
    before = record(lord)
    visit = caller.Visit(lord, line=line, settings=settings, timeout=30)
    visit.wait_for("Check out the stores", timeout=15)
    quiet(visit.pump)
    for keys, expect in PRAYER:
        visit.send(keys)
        if expect:
            visit.wait_for(expect, timeout=10)
        quiet(visit.pump)
    if cut:
        t0 = time.time()
        if cut == "sighup":
            visit.proc.send_signal(signal.SIGHUP)
        else:
            visit.hang_up()
        rc = visit.finish(timeout=10)
        took = time.time() - t0
    else:
        visit.send("R")
        quiet(visit.pump)
        visit.send("R")
        quiet(visit.pump)
        visit.send(" ")
        rc = visit.finish(timeout=15)
        took = 0.0
    return lord, before, rc, took, bytes(visit.caller.received)


def compare_back_end(name, settings, extra):
    cut_lord, before, rc, took, got = socket_visit(settings, extra, cut="hangup")
    ref_lord, _, ref_rc, _, _ = socket_visit(settings, extra, cut=False)
    after, ref = record(cut_lord), record(ref_lord)
    check(rc == 0, "%s: cutting the caller ends the program with exit code 0 (got %s)" % (name, rc))
    check(took < 1.0, "%s: ... within a second (%.2f s)" % (name, took))
    check(ref_rc == 0, "%s: the visit that leaves in order ends with 0 (got %s)" % (name, ref_rc))
    check(after != before, "%s: the prayer changed the record (%s -> %s)" % (name, before, after))
    check(after == ref, "%s: player.dat after the cut holds the same as after an orderly end (%s vs %s)"
          % (name, after, ref))
    check(b"\x1b[" in got and b"Basilica" in got, "%s: the caller got the ANSI screens" % name)
    tidy(cut_lord, ref_lord)
    return got


class TelnetCaller:
    """Debian's telnet client on a pseudo-terminal, read through pyte."""

    def __init__(self, port):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
        self.screen = caller.Caller()
        self.raw = bytearray()

    def pump(self, wait=0.05):
        r, _, _ = select.select([self.fd], [], [], wait)
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.raw += data
        self.screen.feed(data)
        return bool(data)

    def wait_for(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.screen.text():
                return True
            self.pump()
        return False

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def telnet_visit(settings_extra, extra, name):
    if not shutil.which("telnet"):
        print("skip %s: no telnet client" % name)
        return
    lord = caller.LordDir(players=3, record=1, node=1, extra=START + extra)
    before = record(lord)
    port = caller.free_port()
    settings = {"com1": "tcp-listen:%d,telnet" % port}
    settings.update(settings_extra)
    visit = caller.Visit(lord, line="external", settings=settings, timeout=30)
    check(caller.wait_listening(port, visit.proc), "%s: the program listens once it opens the port" % name)
    client = TelnetCaller(port)
    ok = client.wait_for("Check out the stores", timeout=15)
    check(ok, "%s: telnet shows the square's question" % name)
    quiet(client.pump)
    for keys, expect in PRAYER:
        client.send(keys)
        if expect:
            check(client.wait_for(expect), "%s: telnet shows %s" % (name, expect))
        quiet(client.pump)
    t0 = time.time()
    client.kill()
    rc = visit.finish(timeout=10)
    took = time.time() - t0
    after = record(lord)
    check(rc == 0, "%s: killing telnet ends the program with exit code 0 (got %s)" % (name, rc))
    check(took < 1.0, "%s: ... within a second (%.2f s)" % (name, took))
    check(int(after["Experience"]) > int(before["Experience"]),
          "%s: player.dat holds the prayer (%s -> %s)" % (name, before, after))
    tidy(lord)


def other_lines(reference):
    """The caller on stdin/stdout, on a serial device (a pseudo-terminal), and a SIGHUP."""
    for line, cut, name in (("stdio", "hangup", "stdio, stdin closed"),
                            ("pty", "hangup", "serial device, far end closed"),
                            ("tcp", "sighup", "TCP, SIGHUP")):
        lord, before, rc, took, got = socket_visit({}, [], cut=cut, line=line)
        check(rc == 0, "%s: exit code 0 (got %s)" % (name, rc))
        check(took < 1.0, "%s: ... within a second (%.2f s)" % (name, took))
        check(record(lord) == reference, "%s: player.dat holds the prayer (%s)" % (name, record(lord)))
        tidy(lord)


def xfossil_listens(reference):
    """XFOSSIL takes the FOSSIL driver as the BBS left it and never initialises it: a
    listening line must answer all the same when the port is opened."""
    lord, before, rc, took, got = socket_visit({"fossil": "yes"}, [], cut="hangup", node_lines=["XFOSSIL"])
    check(rc == 0, "XFOSSIL on tcp-listen: the caller is answered and the cut ends with 0 (got %s)" % rc)
    check(b"Basilica" in got, "XFOSSIL on tcp-listen: the caller got the visit (%d bytes)" % len(got))
    check(record(lord) == reference, "XFOSSIL on tcp-listen: player.dat holds the prayer (%s)" % record(lord))
    tidy(lord)


def main():
    caller.require_tools("korvelsq", "lordstub")
    uart = compare_back_end("internal UART", {}, [])
    ref_lord, _, _, _, _ = socket_visit({}, [], cut=None)
    other_lines(record(ref_lord))
    fossil = compare_back_end("FOSSIL", {"fossil": "yes"}, ["--fossil"])
    check(uart == fossil, "both back ends send the caller the same bytes (%d and %d)" % (len(uart), len(fossil)))
    xfossil_listens(record(ref_lord))
    ref_lord.cleanup()
    telnet_visit({}, [], "telnet, internal UART")
    telnet_visit({"fossil": "yes"}, ["--fossil"], "telnet, FOSSIL")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
