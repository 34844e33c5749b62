#!/usr/bin/python3
"""Runs every shell example (```sh block) of README.md and docs/SYSOP.md as it
stands, so that an example cannot stop working unseen.

Each document gets a scratch home directory: ~/lord is a LORD directory made by
lordstub (five players, node 1, record 0 named Bob, COM1 at 38400), ~/KORVELSQ.ZIP
is the door archive made by tools/dist.sh, and PATH finds korvelsq and lordstub
as if they were installed. README's blocks run in the repository's root, the
guide's in the home directory; the blocks of one document run in order, so one
may use what the one before it made.

A block runs in bash with job control on and a terminal of its own, as in a
sysop's shell, and must end with status 0 (bash -e: any failing command counts)
and within a minute. What the lines before a block say changes that:

    <!-- example: not run, REASON -->   the block is listed, not run (REASON given)
    <!-- example: keys "K..." -->       the block is started as a BBS starts a door:
                                        standard input and output are pipes, and the
                                        keys are typed one at a time, each once the
                                        output has been quiet for a moment (the
                                        first after a longer quiet, which outlasts
                                        the RIP probe's wait for an answer)
    <!-- example: check COMMAND -->     after the block, COMMAND must succeed

A `telnet` on PATH stands for the caller's client: it connects, types the keys
of a prayer in the church, one each time the screen settles, and stays until the
program hangs up; it fails when no Korvel Square screen came."""
import ast
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
from checks import check, failures  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build"))
DOS = os.path.abspath(os.environ.get("DOS_DIR") or os.path.join(ROOT, "out", "dos"))
DOCS = [("README.md", ROOT), ("docs/SYSOP.md", None)]
TIMEOUT = 60
PRAYER = "YAD RR  "
FIRST_QUIET = 2.5   # seconds: longer than the RIP probe's wait at the start of a call

TELNET = r'''#!/usr/bin/python3
# The caller's client of the examples: telnet HOST PORT.
import socket, sys, time
keys = "%s"
end = time.time() + 10
while True:
    try:
        s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=1)
        break
    except OSError as e:
        if time.time() > end:
            sys.exit("telnet: %%s" %% e)
        time.sleep(0.2)
seen = b""
def settle(most, quiet=0.6):
    global seen
    s.settimeout(quiet)
    stop = time.time() + most
    while time.time() < stop:
        try:
            b = s.recv(4096)
        except socket.timeout:
            return True
        if not b:
            return False
        seen += b
    return True
for i, k in enumerate(keys):
    if not settle(10, %s if i == 0 else 0.6):
        break
    s.sendall(k.encode())
settle(20)
s.close()
sys.exit(0 if b"Korvel Square" in seen else "telnet: no Korvel Square screen")
''' % (PRAYER, FIRST_QUIET)


def blocks(text):
    """(line number, notes, body) of each ```sh block; notes from the comment lines
    right above it."""
    out, lines = [], text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() != "```sh":
            continue
        notes, j = [], i - 1
        while j >= 0 and lines[j].strip().startswith("<!-- example:"):
            notes.insert(0, re.match(r"\s*<!-- example: (.*) -->\s*$", lines[j]).group(1))
            j -= 1
        body = []
        for k in range(i + 1, len(lines)):
            if lines[k].strip() == "```":
                break
            body.append(lines[k][len(line) - len(line.lstrip()):])
        out.append((i + 1, notes, "\n".join(body) + "\n"))
    return out


def fixture(home):
    subprocess.run([os.path.join(BUILD, "lordstub"), "make", os.path.join(home, "lord"), "--players", "5",
                    "--node", "1", "--record", "0", "--name", "Bob", "--comport", "1", "--baud", "38400"],
                   check=True, stdout=subprocess.DEVNULL)
    dist = os.path.join(home, ".dist")
    subprocess.run([os.path.join(ROOT, "tools", "dist.sh"), BUILD, DOS, dist], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(dist, "KORVELSQ.ZIP"), home)
    shutil.rmtree(dist)
    bin_dir = os.path.join(home, ".bin")
    os.mkdir(bin_dir)
    for tool in ("korvelsq", "lordstub"):
        os.symlink(os.path.join(BUILD, tool), os.path.join(bin_dir, tool))
    with open(os.path.join(bin_dir, "telnet"), "w") as f:
        f.write(TELNET)
    os.chmod(os.path.join(bin_dir, "telnet"), 0o755)
    env = {k: v for k, v in os.environ.items() if k not in ("KORVELSQ_PC", "BASH_ENV", "ENV")}
    env.update(HOME=home, PATH=bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), TERM="xterm")
    return env


def run_on_terminal(script, cwd, env):
    """bash -e -m on a pseudo-terminal of its own; (status, output)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-e", "-m", "-c", script], env)
    out, end = b"", time.time() + TIMEOUT
    status = None
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                b = os.read(fd, 4096)
            except OSError:
                b = b""
            out += b
            if not b:
                break
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = st
            break
    if status is None:
        try:
            os.killpg(pid, signal.SIGKILL)
        except OSError:
            pass
        _, status = os.waitpid(pid, 0)
        out += b"\n(killed after %d s)" % TIMEOUT
    os.close(fd)
    return (os.waitstatus_to_exitcode(status) if status is not None else -1), out.decode("utf-8", "replace")


def run_as_door(script, cwd, env, keys):
    """bash -e with pipes for standard input and output, typing keys one at a time."""
    p = subprocess.Popen(["bash", "--norc", "--noprofile", "-e", "-c", script], cwd=cwd, env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True)
    out, end, pending = b"", time.time() + TIMEOUT, list(keys)
    last = time.time()
    while time.time() < end and p.poll() is None:
        r, _, _ = select.select([p.stdout], [], [], 0.1)
        if r:
            b = os.read(p.stdout.fileno(), 4096)
            if b:
                out, last = out + b, time.time()
        elif pending and time.time() - last > (0.6 if len(pending) < len(keys) else FIRST_QUIET):
            try:
                p.stdin.write(pending.pop(0).encode())
                p.stdin.flush()
            except BrokenPipeError:
                pending = []
            last = time.time()
        elif not pending and p.stdin and time.time() - last > 1.5:
            p.stdin.close()   # the caller hangs up
            p.stdin = None
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGKILL)
        out += b"\n(killed after %d s)" % TIMEOUT
    out += p.stdout.read() or b""
    return p.wait(), out.decode("utf-8", "replace")


def bbstype_words():
    """The BBSTYPE words of doorkit/BbsTypes.h, the one table of them."""
    text = open(os.path.join(ROOT, "doorkit", "BbsTypes.h")).read()
    rows = re.findall(r'X\(\w+,\s*\d+,\s*"\w+",\s*"([^"]+)",\s*(?:"([^"]+)"|nullptr)', text)
    return {w for row in rows for w in row if w}


def words_listed():
    """The guide's BBSTYPE table and the manual page's list must name the same words
    as the kit's table: a sysop who types another gets "Invalid parameter"."""
    words = bbstype_words()
    check(len(words) > 10, "doorkit/BbsTypes.h's words read (%s)" % sorted(words))
    guide = open(os.path.join(ROOT, "docs", "SYSOP.md"), encoding="utf-8").read()
    table = guide.split("| BBSTYPE word | drop file |", 1)[-1].split("\n\n", 1)[0]
    listed = {w.strip() for line in table.splitlines()[2:] for w in line.split("|")[1].split(",")}
    check(listed == words, "the guide's BBSTYPE table names exactly the kit's words (%s)"
          % sorted(listed ^ words))
    page = open(os.path.join(ROOT, "docs", "korvelsq.1")).read()
    item = page.split('.BI "BBSTYPE " word', 1)[-1].split(".TP", 1)[0]
    named = set(re.findall(r"[A-Z0-9+]{3,}", item.split(":", 1)[-1].split(".\n", 1)[0]))
    check(named == words, "the manual page's BBSTYPE list names exactly the kit's words (%s)"
          % sorted(named ^ words))


def settings_listed():
    """Every key of the machine's settings file that the host program reads is in the
    manual page's SETTINGS FILE section."""
    keys = set()
    for dirpath, _, files in os.walk(os.path.join(ROOT, "pc", "host")):
        for f in files:
            if f.endswith(".cpp"):
                keys |= set(re.findall(r'VpcSetting\("([a-z0-9_]+)"', open(os.path.join(dirpath, f)).read()))
    keys |= {"com1", "com1_irq", "com1_fifo"}   # read as "com" + n, + "_irq", + "_fifo"
    page = open(os.path.join(ROOT, "docs", "korvelsq.1")).read()
    section = page.split(".SH SETTINGS FILE", 1)[-1].split(".SH ", 1)[0]
    missing = sorted(k for k in keys if not re.search(r"(^|[^a-z_])%s([^a-z0-9_]|$)" % k, section))
    check(len(keys) > 6 and not missing, "the manual page lists every settings key the program reads "
          "(missing: %s)" % missing)


def main():
    for tool in ("korvelsq", "lordstub"):
        if not os.path.exists(os.path.join(BUILD, tool)):
            print("no %s in BUILD_DIR (make host)" % tool)
            return 77
    if not os.path.exists(os.path.join(DOS, "KORVELSQ.EXE")):
        print("no KORVELSQ.EXE in DOS_DIR (make dos): the archive cannot be made")
        return 77
    words_listed()
    settings_listed()
    ran = 0
    for doc, cwd in DOCS:
        found = blocks(open(os.path.join(ROOT, doc), encoding="utf-8").read())
        check(len(found) > 0, "%s has shell examples" % doc)
        with tempfile.TemporaryDirectory() as home:
            env = fixture(home)
            for line, notes, body in found:
                where = "%s:%d" % (doc, line)
                skip = [n for n in notes if n.startswith("not run")]
                if skip:
                    check(re.match(r"not run, \S", skip[0]) is not None, "%s not run, with a reason (%s)"
                          % (where, skip[0]))
                    continue
                keys = [ast.literal_eval(n[5:].strip()) for n in notes if n.startswith("keys ")]
                script = body + "wait\n"
                if keys:
                    code, out = run_as_door(script, cwd or home, env, keys[0])
                else:
                    code, out = run_on_terminal(script, cwd or home, env)
                ran += 1
                check(code == 0, "%s runs as pasted (status %d)%s" % (where, code,
                      "" if code == 0 else ":\n" + out[-1500:]))
                for n in notes:
                    if n.startswith("check "):
                        r = subprocess.run(["bash", "-c", n[6:]], cwd=cwd or home, env=env,
                                           capture_output=True, text=True, timeout=30)
                        check(r.returncode == 0, "%s then: %s (%s)" % (where, n[6:],
                              (r.stdout + r.stderr).strip()[-300:]))
    check(ran > 0, "some examples were run (%d)" % ran)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
