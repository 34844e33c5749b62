#!/usr/bin/python3
"""Runs DOS programs in a headless DOSBox 0.74 and reports their exit codes.

Used by the tests/e2e/test_dos_*.py tests and bench/dos_budget.py. The scratch
directory given is mounted as C:; a generated RUN.BAT runs each command and
writes its exit code (ERRORLEVEL) to RC<n>.TXT. DOSBox quits at the end.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lord  # noqa: E402

ERRLVL = "ERRLVL.BAT"


def dos_dir():
    return os.environ.get("DOS_DIR") or os.path.join(os.getcwd(), "out", "dos")


def dos_program(directory=None):
    """Path of the built program (.COM or .EXE), or None."""
    d = directory or dos_dir()
    for name in ("KORVELSQ.COM", "KORVELSQ.EXE"):
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    return None


def skip(reason):
    print(reason)
    sys.exit(77)


def lordstub():
    """The stand-in LORD tool of the host build; skips the test when it is not built."""
    p = lord.lordstub()
    if not os.path.exists(p):
        skip("no lordstub in BUILD_DIR (build the host target)")
    return p


def require():
    """Skips the test (exit 77) when DOSBox or the DOS program is missing."""
    if not shutil.which("dosbox"):
        skip("dosbox is not installed")
    if not dos_program():
        skip("no DOS program in %s (run make dos)" % dos_dir())


def install(scratch, helpers=("KEYSTUFF.COM", "SCRDUMP.COM", "WAITDCD.COM")):
    """Copies the program and the helper programs into the scratch directory;
    returns the program's DOS file name."""
    prog = dos_program()
    shutil.copy(prog, scratch)
    for h in helpers:
        shutil.copy(os.path.join(dos_dir(), h), scratch)
    return os.path.basename(prog)


def _write_dos(path, lines):
    with open(path, "w", newline="") as f:
        f.write("".join(l + "\r\n" for l in lines))


def _errlvl_lines():
    # IF ERRORLEVEL n is true for codes >= n, so the first match going down is the
    # code. DOSBox opens a line's redirection before it tests the IF, so each ECHO
    # stands on its own line behind a label.
    out = ["@ECHO OFF"]
    out += ["IF ERRORLEVEL %d GOTO L%d" % (n, n) for n in range(255, 0, -1)]
    out += ["GOTO L0"]
    for n in range(255, -1, -1):
        out += [":L%d" % n, "ECHO %d >%%1" % n, "GOTO END"]
    out += [":END"]
    return out


def write_conf(scratch, serial_port=None, cycles="max", machine="svga_s3", serial_irq=None):
    serial = ("nullmodem port:%d usedtr:1" % serial_port) if serial_port else "disabled"
    if serial_port and serial_irq is not None:
        serial += " irq:%d" % serial_irq
    conf = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine=%s
memsize=16
[cpu]
core=auto
cycles=%s
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=%s
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=true
umb=true
keyboardlayout=auto
[autoexec]
mount c "%s"
c:
CALL RUN.BAT
exit
""" % (machine, cycles, serial, scratch)
    path = os.path.join(scratch, "dosbox.conf")
    with open(path, "w") as f:
        f.write(conf)
    return path


KEYS_OUT = "KEYSOUT.TXT"


def start(scratch, commands, serial_port=None, cycles="max", machine="svga_s3", serial_irq=None,
          prefix=(), watch_keys=False):
    """Starts DOSBox on the commands (DOS command lines); returns the process.
    serial_irq wires COM1's UART to another IRQ than DOSBox's 4; prefix is a command
    line that DOSBox is run under (e.g. one that drops root). watch_keys: the keys are
    all typed ahead, so a program that waits 3 s for one more writes its screen to
    KEYSOUT.TXT (KEYWATCH) and finish() stops at once with it."""
    _write_dos(os.path.join(scratch, ERRLVL), _errlvl_lines())
    lines = ["@ECHO OFF"]
    watch = os.path.join(dos_dir(), "KEYWATCH.COM")
    if watch_keys and os.path.exists(watch):
        shutil.copy(watch, scratch)
        lines.append("KEYWATCH")
    for i, c in enumerate(commands, 1):
        lines.append(c)
        lines.append("CALL %s RC%d.TXT" % (ERRLVL, i))
    _write_dos(os.path.join(scratch, "RUN.BAT"), lines)
    conf = write_conf(scratch, serial_port, cycles, machine, serial_irq)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    if prefix:
        env["HOME"] = scratch   # DOSBox keeps its own settings there
    proc = subprocess.Popen(list(prefix) + ["dosbox", "-conf", conf, "-noconsole"], cwd=scratch, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    proc.korvel_commands = list(commands)
    return proc


def finish(proc, scratch, count, timeout=90):
    """Waits for DOSBox; returns the list of exit codes (None where none was written).
    A program that waits for a key the test never typed (KEYSOUT.TXT, see start) ends
    the wait at once with the command it stood at and its screen."""
    deadline = time.time() + timeout
    while True:
        try:
            proc.communicate(timeout=0.25)
            break
        except subprocess.TimeoutExpired:
            pass
        stuck = find(scratch, KEYS_OUT)
        if stuck or time.time() > deadline:
            proc.kill()
            out, _ = proc.communicate()
            commands = getattr(proc, "korvel_commands", [])
            done = sum(1 for i in range(1, len(commands) + 1) if find(scratch, "RC%d.TXT" % i))
            at = commands[done] if done < len(commands) else "?"
            if stuck:
                rows = [r.rstrip() for r in screen(scratch, KEYS_OUT)]
                while rows and not rows[-1]:
                    rows.pop()
                raise RuntimeError("%s waits for a key the test never typed; its screen:\n%s" %
                                   (at, "\n".join(rows)))
            print(out.decode("latin-1", "replace")[-2000:])
            raise RuntimeError("DOSBox did not finish within %d s (at %s)" % (timeout, at))
    codes = []
    for i in range(1, count + 1):
        codes.append(read_code(scratch, "RC%d.TXT" % i))
    return codes


def read_code(scratch, name):
    p = find(scratch, name)
    if not p:
        return None
    text = open(p, "rb").read().decode("latin-1").strip()
    return int(text) if text.isdigit() else None


def run(scratch, commands, serial_port=None, timeout=90, machine="svga_s3", prefix=()):
    """Runs the commands in DOSBox (machine: DOSBox's machine type, e.g. hercules
    for a monochrome adapter); returns their exit codes."""
    proc = start(scratch, commands, serial_port, machine=machine, prefix=prefix, watch_keys=serial_port is None)
    return finish(proc, scratch, len(commands), timeout)


def find(scratch, name):
    """A file DOS wrote, whatever case the host file system shows it in."""
    for f in os.listdir(scratch):
        if f.upper() == name.upper():
            return os.path.join(scratch, f)
    return None


def screen(scratch, name="SCREEN.TXT"):
    """Lines of a screen dump written by SCRDUMP."""
    p = find(scratch, name)
    if not p:
        return []
    return open(p, "rb").read().decode("cp437").split("\r\n")


def remote_visit_class():
    """A Visit (tests/e2e/lib/caller.py) whose program runs in DOSBox, with the
    caller on the nullmodem port of COM1; same wait_for/send/finish interface."""
    import socket
    import caller

    class DosVisit(caller.Visit):
        def __init__(self, scratch, commands, timeout=60, serial_irq=None):
            self.caller = caller.Caller()
            self.timeout = timeout
            self.line = "tcp"
            self.master = None
            self.sock = None
            self.scratch = scratch
            self.count = len(commands)
            self.port = caller.free_port()
            self.proc = start(scratch, commands, serial_port=self.port, serial_irq=serial_irq)
            deadline = time.time() + timeout
            while self.sock is None:
                try:
                    self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                    self.sock.setblocking(False)
                except OSError:
                    if self.proc.poll() is not None or time.time() > deadline:
                        raise RuntimeError("DOSBox's nullmodem port never answered")
                    time.sleep(0.05)

        def codes(self):
            return [read_code(self.scratch, "RC%d.TXT" % i) for i in range(1, self.count + 1)]

        def leave(self, keys="N", timeout=90):
            """Sends keys (N at the square's question goes back to town), then a key
            for every pause until the program has gone, and waits for DOSBox's end."""
            self.send(keys)
            for _ in range(20):
                if self.proc.poll() is not None:
                    break
                self.pump(1.0)
                self.send(" ")
            self.finish(timeout=timeout)

    return DosVisit


if __name__ == "__main__":
    # dosbox_run.py DIR COMMAND... : run commands in DIR, print their exit codes.
    codes = run(os.path.abspath(sys.argv[1]), sys.argv[2:])
    print(" ".join(str(c) for c in codes))
