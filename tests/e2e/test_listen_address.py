#!/usr/bin/python3
"""Where a tcp-listen line listens: tcp-listen:PORT on 127.0.0.1 only, so a machine on
the network cannot become the caller; tcp-listen:HOST:PORT on the named address only
(here the machine's own non-loopback address, with the ,telnet suffix). Each time the
caller on the right address is served and one on the other address is refused.
Skipped (77) when the machine has no address but loopback."""
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import caller  # noqa: E402
from checks import check, failures  # noqa: E402


def other_address():
    """An IPv4 address of this machine that is not loopback, or None."""
    try:
        out = subprocess.run(["ip", "-o", "-4", "addr", "show", "scope", "global"],
                             capture_output=True, text=True).stdout
    except OSError:
        return None
    for line in out.splitlines():
        fields = line.split()
        if "inet" in fields:
            return fields[fields.index("inet") + 1].split("/")[0]
    return None


def refused(host, port):
    try:
        s = socket.create_connection((host, port), timeout=2)
    except OSError:
        return True
    s.close()
    return False


def first_bytes(host, port, n):
    s = socket.create_connection((host, port), timeout=5)
    data = b""
    deadline = time.time() + 10
    while len(data) < n and time.time() < deadline:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()   # the caller hangs up: the program ends
    return data


def case(setting, port, served, other, telnet):
    lord = caller.LordDir(players=3, record=1, extra=["--comport", "1", "--baud", "38400"])
    lord.write("korvelsq.pc", "com1 = %s\nscreen = none\n" % setting)
    proc = subprocess.Popen([caller.tool("korvelsq"), "1"], cwd=lord.path, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ok = caller.wait_listening(port, proc)
        check(ok, "%s: listens once the port is opened" % setting)
        if not ok:
            return
        where = caller.listening(port)
        check(where == [served], "%s: listens on %s only (%s)" % (setting, served, where))
        check(refused(other, port), "%s: a caller on %s is refused" % (setting, other))
        data = first_bytes(served, port, 12)
        if telnet:
            check(data[:1] == b"\xff", "%s: the caller on %s gets the telnet offer" % (setting, served))
        else:
            check(b"\x1b[" in data, "%s: the caller on %s is served (%r)" % (setting, served, data[:20]))
        try:
            rc = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            rc = None
        check(rc == 0, "%s: the caller's hang-up ends the program with exit code 0 (got %s)" % (setting, rc))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        lord.cleanup()


addr = other_address()
if addr is None:
    print("no address other than loopback on this machine: cannot show that loopback is all")
    sys.exit(77)
port = caller.free_port()
case("tcp-listen:%d" % port, port, "127.0.0.1", addr, telnet=False)
port = caller.free_port()
case("tcp-listen:%s:%d,telnet" % (addr, port), port, addr, "127.0.0.1", telnet=True)
sys.exit(1 if failures else 0)
