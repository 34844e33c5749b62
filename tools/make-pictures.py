#!/usr/bin/env python3
"""Pictures for the README, from real runs: the host program in a tmux terminal with a
scripted caller on COM1 over TCP. The sysop's screen comes from the program's screen
dump, the caller's from the caller's terminal emulator; both are drawn with the VGA font.

  tools/make-pictures.py [BUILD_DIR] [OUT_DIR]   (defaults: build, docs/pictures)
"""
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
OUT = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "pictures"))
os.environ["BUILD_DIR"] = BUILD

import caller  # noqa: E402
import screenshot  # noqa: E402


class TmuxProcess:
    """Stands for the program running inside a tmux session."""

    def __init__(self, session):
        self.session = session
        self.returncode = None

    def poll(self):
        if self.returncode is None and subprocess.run(["tmux", "has-session", "-t", self.session],
                                                      capture_output=True).returncode != 0:
            self.returncode = 0
        return self.returncode

    def send_signal(self, sig):
        subprocess.run(["tmux", "kill-session", "-t", self.session], capture_output=True)

    def wait(self):
        return 0


class SysopVisit(caller.Visit):
    """A visit whose program runs on a real terminal (tmux), so the sysop's keys work."""

    def __init__(self, lord, session, dump):
        self.lord = lord
        self.caller = caller.Caller()
        self.timeout = 20
        self.line = "tcp"
        self.sock = None
        self.master = None
        self.port = caller.free_port()
        self.session = session
        with open(lord.file("korvelsq.pc"), "w") as f:
            f.write("com1 = tcp-listen:%d\nscreen = tty\nscreen_dump = %s\n" % (self.port, dump))
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                        "-c", lord.path, "%s 1" % caller.tool("korvelsq")], check=True)
        self.proc = TmuxProcess(session)
        self._connect()

    def sysop_keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.session] + list(keys), check=True)


def snap(dump, name):
    time.sleep(0.4)   # the dump follows the screen within 50 ms
    path = os.path.join(OUT, name)
    screenshot.render_dump(dump, path)
    print("wrote", os.path.relpath(path, ROOT))


def main():
    os.makedirs(OUT, exist_ok=True)
    lord = caller.LordDir(players=4, record=1, extra=["--name", "`%Aldric", "--gold", "750000",
                                                     "--hp", "60/100", "--comport", "1", "--baud", "38400"])
    dump = lord.file("screen.dump")
    try:
        v = SysopVisit(lord, "korvel-pictures", dump)
        s = caller.Script(v)
        s.step("", "do some shopping?")
        s.step("y", "Return to town")
        snap(dump, "square-local.png")
        screenshot.render_pyte(v.caller.screen, os.path.join(OUT, "square-caller.png"))
        print("wrote docs/pictures/square-caller.png")
        v.sysop_keys("F1")
        snap(dump, "status-help-line.png")
        v.sysop_keys("F1")
        s.step("d", "Korvel Casino:")
        snap(dump, "casino.png")
        s.step("r", "Return to town")
        v.sysop_keys("F2")
        time.sleep(0.5)
        v.sysop_keys("-l", "Welcome to the square, traveller!")
        v.sysop_keys("Enter")
        time.sleep(0.3)
        v.send("Thanks, sysop. Where is the casino?\r")
        time.sleep(0.5)
        v.sysop_keys("-l", "Just past the clinic.")
        snap(dump, "chat.png")
        v.sysop_keys("Escape")
        s.step("", "Return to town")
        s.step("r", "closing time")
        s.finish()
    finally:
        subprocess.run(["tmux", "kill-session", "-t", "korvel-pictures"], capture_output=True)
        lord.cleanup()


if __name__ == "__main__":
    main()
