#!/usr/bin/python3
"""When a tcp-listen line waits for its caller: only once the program opens the port.
The notice (no argument) and a start-up that fails before the port opens end by
themselves, as they do without a line, and never listen. A program that waits for its
caller ends on SIGTERM and SIGHUP with exit code 0 and on SIGINT with 255, through its
normal end, with nothing left listening. A port that cannot be listened on ends the call
as one without a carrier, saying why."""
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import caller  # noqa: E402
from checks import check, failures  # noqa: E402


def start(lord, args, port):
    lord.write("korvelsq.pc", "com1 = tcp-listen:%d\nscreen = none\n" % port)
    return subprocess.Popen([caller.tool("korvelsq")] + args, cwd=lord.path, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def run_to_end(proc, port, timeout=8):
    """Waits for the end; returns (exit code or None, whether it ever listened)."""
    deadline = time.time() + timeout
    listened = False
    while proc.poll() is None and time.time() < deadline:
        listened = listened or bool(caller.listening(port))
        time.sleep(0.01)
    if proc.poll() is None:
        proc.kill()
        proc.wait()
        return None, listened
    return proc.returncode, listened


def ends_by_itself(name, args, make_lord):
    lord = make_lord()
    port = caller.free_port()
    proc = start(lord, args, port)
    rc, listened = run_to_end(proc, port)
    check(rc == 0, "%s: ends by itself with exit code 0 (got %s)" % (name, rc))
    check(not listened, "%s: never listens on port %d" % (name, port))
    lord.cleanup()


def ended_by_signal(sig, want):
    lord = caller.LordDir(players=3, record=1, extra=["--comport", "1", "--baud", "38400"])
    port = caller.free_port()
    proc = start(lord, ["1"], port)
    ok = caller.wait_listening(port, proc)
    check(ok, "%s: the program opens the port and waits for its caller" % sig.name)
    if ok:
        time.sleep(0.3)   # well inside the wait
        t0 = time.time()
        proc.send_signal(sig)
        rc, _ = run_to_end(proc, port, timeout=5)
        took = time.time() - t0
        check(rc == want, "%s: ends the wait with exit code %d (got %s, %.2f s)" % (sig.name, want, rc, took))
        check(not caller.listening(port), "%s: nothing is left listening" % sig.name)
    else:
        proc.kill()
        proc.wait()
    lord.cleanup()


def port_taken():
    """A port another program listens on: the reason on stderr, and the call ends in
    order as one without a carrier."""
    lord = caller.LordDir(players=3, record=1, extra=["--comport", "1", "--baud", "38400"])
    other = socket.socket()
    other.bind(("127.0.0.1", 0))
    other.listen(1)
    port = other.getsockname()[1]
    proc = start(lord, ["1"], port)
    rc, _ = run_to_end(proc, port)
    err = proc.stderr.read().decode()
    check(rc == 0, "port taken: an orderly end with exit code 0 (got %s)" % rc)
    check("cannot listen on 127.0.0.1 port %d: Address already in use" % port in err, "port taken: stderr says why (%r)" % err)
    other.close()
    lord.cleanup()


def without_node_file():
    lord = caller.LordDir(players=3, record=1, extra=["--comport", "1"])
    os.remove(lord.file("node1.dat"))
    return lord


ends_by_itself("no argument (the notice)", [], lambda: caller.LordDir(players=3))
ends_by_itself("node1.dat missing", ["1"], without_node_file)
for sig, want in ((signal.SIGTERM, 0), (signal.SIGHUP, 0), (signal.SIGINT, 255)):
    ended_by_signal(sig, want)
port_taken()
sys.exit(1 if failures else 0)
