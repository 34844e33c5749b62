#!/usr/bin/python3
"""What make dist leaves, tried as a sysop would.

The door archive: its files and nothing else (none of the DOS test programs),
FILE_ID.DIZ in the shape BBS file areas show, the guide in CP437 with CR LF, one
version everywhere. Then the archive is unpacked into a LORD directory made by
lordstub on a fresh DOSBox C: drive (C:\\LORD), and the guide's install steps are
followed as written: its DOS commands for CONFIG, a visit started the way LORD
starts it (the command line of the module's 3RDPARTY.DAT entry, with the node
number for "*"), and CONFIG again to uninstall; 3RDPARTY.DAT, player.dat and
what is left in the directory are checked after each.

The Debian package: installed with dpkg into a scratch root, the installed
program answers --version and its manual page reads with man -l; removed again,
it leaves nothing of its own."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402
from lord import make_lord  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build"))
ARCHIVE = ["FILE_ID.DIZ", "KORVELSQ.EXE", "KORVELSQ.DOC", "WHATSNEW.TXT", "SAMPNODE.DAT"]
PRAYER = "YAD\\sRR\\s"   # into the square, the church, a donation, back to town


def version():
    text = open(os.path.join(ROOT, "base", "Version.h")).read()
    return re.search(r'#define KORVEL_VERSION "([^"]+)"', text).group(1)


def guide_install_commands():
    """The DOS command block of the guide's install steps, as written there."""
    text = open(os.path.join(ROOT, "docs", "SYSOP.md"), encoding="utf-8").read()
    part = text.split("## Installing into an existing LORD under DOS", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"```bat\n(.*?)```", part, re.S).group(1)
    return [l.strip() for l in block.splitlines() if l.strip()]


def make_dist(out):
    r = subprocess.run([os.path.join(ROOT, "tools", "dist.sh"), BUILD, dr.dos_dir(), out],
                       capture_output=True, text=True)
    check(r.returncode == 0, "tools/dist.sh makes the archive and the package (%s)" % r.stderr.strip()[-300:])
    return r.returncode == 0


def archive_shape(zip_path, v):
    with zipfile.ZipFile(zip_path) as z:
        names = z.namelist()
        files = {n: z.read(n) for n in names}
    check(sorted(names) == sorted(ARCHIVE), "the archive holds exactly %s (%s)" % (ARCHIVE, names))
    tools = {n for n in os.listdir(dr.dos_dir()) if n.upper().endswith((".COM", ".EXE"))} - {"KORVELSQ.EXE"}
    check(tools and not tools & set(names), "none of the test programs (%s) is in it" % sorted(tools))
    diz = files.get("FILE_ID.DIZ", b"")
    lines = diz.split(b"\r\n")
    check(diz.endswith(b"\r\n") and b"\n" not in diz.replace(b"\r\n", b""), "FILE_ID.DIZ has CR LF line ends")
    lines = lines[:-1]
    check(0 < len(lines) <= 10 and max(len(l) for l in lines) <= 45,
          "FILE_ID.DIZ: at most 10 lines of at most 45 columns (%d lines, widest %d)"
          % (len(lines), max(len(l) for l in lines)))
    check(("v" + v).encode() in lines[0], "FILE_ID.DIZ's first line names version %s (%r)" % (v, lines[0]))
    check(b"Version " + v.encode() in files.get("WHATSNEW.TXT", b""), "WHATSNEW.TXT names version " + v)
    check(b"`2Version " + v.encode() in files.get("KORVELSQ.EXE", b""),
          "the program's title line carries version " + v)
    doc = files.get("KORVELSQ.DOC", b"")
    text = doc.decode("cp437")
    check(doc.endswith(b"\r\n") and b"\n" not in doc.replace(b"\r\n", b""), "KORVELSQ.DOC has CR LF line ends")
    check("Installing into an existing LORD under DOS" in text and "Troubleshooting" in text
          and "<!--" not in text and "](" not in text and "```" not in text,
          "KORVELSQ.DOC is the guide as plain text (headings kept, no Markdown links or notes)")
    sample = files.get("SAMPNODE.DAT", b"")
    check(b"BBSTYPE " in sample and sample.endswith(b"\r\n"), "SAMPNODE.DAT is a node file with CR LF")
    return files


def dos_run(scratch, lord, commands, count_from):
    """Runs DOS commands in DOSBox; each one's exit code lands in the directory it
    ran in, so ERRLVL.BAT stands in both."""
    dr._write_dos(os.path.join(lord, dr.ERRLVL), dr._errlvl_lines())
    proc = dr.start(scratch, commands)
    dr.finish(proc, scratch, len(commands), timeout=120)
    codes = []
    for i in range(1, len(commands) + 1):
        c = dr.read_code(lord, "RC%d.TXT" % i)
        codes.append(c if c is not None else dr.read_code(scratch, "RC%d.TXT" % i))
    for d in (scratch, lord):
        for n in os.listdir(d):
            if re.fullmatch(r"RC\d+\.TXT", n.upper()):
                os.remove(os.path.join(d, n))
    return codes


def install_visit_uninstall(zip_path, v):
    steps = guide_install_commands()
    check(steps[-1].upper() == "KORVELSQ CONFIG" and "CD \\LORD" in [s.upper() for s in steps],
          "the guide's DOS steps go to C:\\LORD and run CONFIG (%s)" % steps)
    with tempfile.TemporaryDirectory() as scratch:
        lord = os.path.join(scratch, "LORD")
        make_lord(lord, 4, "--record", "2", "--name", "Bob")
        for name in ("KEYSTUFF.COM", "SCRDUMP.COM"):
            shutil.copy(os.path.join(dr.dos_dir(), name), scratch)
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(lord)
        third = open(os.path.join(lord, "3RDPARTY.DAT"), "rb").read()
        before = os.path.join(scratch, "BEFORE.DAT")
        shutil.copy(os.path.join(lord, "player.dat"), before)
        first = set(os.listdir(lord))

        # Esc at the path question leaves CONFIG with nothing changed.
        codes = dos_run(scratch, lord, steps[:-1] + ["C:\\KEYSTUFF \\e", steps[-1], "C:\\SCRDUMP C:\\ESC.TXT"], 1)
        screen = "\n".join(dr.screen(scratch, "ESC.TXT"))
        check(codes[len(steps)] == 0 and "CONFIG left; nothing was changed." in screen
              and set(os.listdir(lord)) - first == {dr.ERRLVL}
              and open(os.path.join(lord, "3RDPARTY.DAT"), "rb").read() == third,
              "Esc at CONFIG's path question leaves it, nothing changed (%s)" % codes)

        # CONFIG as the guide says: its commands, with LORD's directory typed at the
        # question and a key for the pause after "Installed!".
        cmds = steps[:-1] + ["C:\\KEYSTUFF C:\\\\LORD\\r\\s", steps[-1], "C:\\SCRDUMP C:\\INSTALL.TXT"]
        codes = dos_run(scratch, lord, cmds, 1)
        screen = "\n".join(dr.screen(scratch, "INSTALL.TXT"))
        check(codes[len(steps)] == 0 and "VERIFIED!" in screen and "Installed!" in screen,
              "CONFIG verified C:\\LORD and installed, exit code 0 (%s)" % codes)
        listed = open(os.path.join(lord, "3RDPARTY.DAT"), "rb").read()
        check(listed == third + b"C:\\LORD\\KORVELSQ *\r\n`@Korvel Square\r\n",
              "3RDPARTY.DAT: the entry appended (%r)" % listed[len(third):])

        # The visit, started as LORD starts it: the entry's command line with the
        # node number for "*", in LORD's directory.
        entry = listed[len(third):].split(b"\r\n")[0].decode()
        visit = entry.replace("*", "1")
        codes = dos_run(scratch, lord, ["CD \\LORD", "C:\\KEYSTUFF " + PRAYER, visit, "C:\\SCRDUMP C:\\VISIT.TXT"], 1)
        check(codes[2] == 0, "the visit (%s) ends with exit code 0 (%s)" % (visit, codes))
        diff = subprocess.run([dr.lordstub(), "diff", before, os.path.join(lord, "player.dat")],
                              capture_output=True, text=True)
        check(diff.stdout.strip().startswith("record 2: Experience") and "\n" not in diff.stdout.strip(),
              "player.dat: only the player's experience changed (%r)" % diff.stdout.strip())
        square = subprocess.run([dr.lordstub(), "square", dr.find(lord, "KORVELSQ.DAT") or "-"],
                                capture_output=True, text=True).stdout
        check("LordDirectory=C:\\LORD\\\n" in square and "Visited=2\n" in square,
              "KORVELSQ.DAT: LORD's directory and the visit of record 2 (%r)" % square)

        # Uninstall: the guide's CONFIG again, U, a key after "Uninstalled!", Q.
        codes = dos_run(scratch, lord, steps[:-1] + ["C:\\KEYSTUFF U\\sQ", steps[-1]], 1)
        check(codes[-1] == 0, "CONFIG's uninstall ends with exit code 0 (%s)" % codes)
        check(open(os.path.join(lord, "3RDPARTY.DAT"), "rb").read() == third,
              "3RDPARTY.DAT is as it was before the installation")
        left = {n.upper() for n in set(os.listdir(lord)) - first} - {dr.ERRLVL}
        check(left == {"KORVELD.DAT"}, "left beside the unpacked files: only KORVELD.DAT, as the guide "
              "says (%s)" % sorted(left))
        gone = {n.upper() for n in first - set(os.listdir(lord))}
        check(gone == set(), "nothing of LORD's or the archive's was removed (%s)" % sorted(gone))


def debian_package(deb, v):
    with tempfile.TemporaryDirectory() as root:
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
            os.makedirs(os.path.join(root, d))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--force-depends", "--force-not-root", "--log=/dev/null"]
        r = subprocess.run(dpkg + ["-i", deb], capture_output=True, text=True)
        check(r.returncode == 0, "dpkg installs the package in a scratch root (%s)" % r.stderr.strip()[-300:])
        prog = os.path.join(root, "usr", "bin", "korvelsq")
        r = subprocess.run([prog, "--version"], capture_output=True, text=True, timeout=10) \
            if os.path.exists(prog) else None
        check(r is not None and r.returncode == 0 and r.stdout == "korvelsq %s\n" % v,
              "the installed korvelsq --version says %s (%r)" % (v, r and r.stdout))
        page = os.path.join(root, "usr", "share", "man", "man1", "korvelsq.1.gz")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        r = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=env,
                           timeout=30)
        text = re.sub(".\b", "", r.stdout)
        sections = ("SYNOPSIS", "ARGUMENTS", "NODE FILE", "SETTINGS FILE", "EXIT STATUS", "FILES")
        check(r.returncode == 0 and not r.stderr.strip() and all(s in text for s in sections),
              "man -l reads the page without warnings, with its sections (%s)" % r.stderr.strip()[-200:])
        check("korvelsq %s" % v in text and "--version" in text and "program_dir" in text,
              "the page carries the version, the arguments and the settings keys")
        r = subprocess.run(dpkg + ["-r", "korvelsq"], capture_output=True, text=True)
        check(r.returncode == 0 and not os.path.exists(prog) and not os.path.exists(page),
              "dpkg -r removes the program and its page (%s)" % r.stderr.strip()[-200:])


def main():
    dr.require()
    dr.lordstub()
    if not shutil.which("zip") or not shutil.which("dpkg-deb"):
        dr.skip("zip or dpkg-deb is not installed")
    v = version()
    with tempfile.TemporaryDirectory() as out:
        if not make_dist(out):
            return 1
        zip_path = os.path.join(out, "KORVELSQ.ZIP")
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        check(debs == ["korvelsq_%s_%s.deb" % (v, subprocess.run(["dpkg", "--print-architecture"],
              capture_output=True, text=True).stdout.strip())], "one package, named by version (%s)" % debs)
        archive_shape(zip_path, v)
        install_visit_uninstall(zip_path, v)
        if debs:
            debian_package(os.path.join(out, debs[0]), v)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
