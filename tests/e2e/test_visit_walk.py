#!/usr/bin/python3
"""A new player's walk through Korvel Square, as the host program runs it in a
stand-in LORD directory: once for a remote caller on a TCP-wired COM1, once as the
demo runs it, a local call at the sysop's terminal (a pseudo-terminal here, read
back through the program's screen dump). Every building is visited, the number
guess is played by halving the range on the old man's hints, and the square is
left in order. Afterwards player.dat must hold exactly the
changes the walk made (the player's record only, the named fields only), the day
file must carry the player's flag, and a second start the same day must find the
shops closed and change nothing."""
import fcntl
import os
import pty
import re
import select
import struct
import termios
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import caller  # noqa: E402

RECORD = 2
START_GOLD = 60000000
START = ["--name", "`%Aldric", "--comport", "1", "--baud", "38400",
         "--gold", str(START_GOLD), "--hp", "40/100", "--sex", "0"]
FIELDS = ("HitPoints", "MaxHitPoints", "Gold", "Defense", "Charm", "Experience", "Sex",
          "DeathKnightSkill", "MysticalSkill", "ThievingSkill")

from checks import check, failures  # noqa: E402


def require():
    for name in ("korvelsq", "lordstub"):
        if not os.path.exists(caller.tool(name)):
            print("no %s in BUILD_DIR (build the host target)" % name)
            sys.exit(77)
    try:
        import pyte  # noqa: F401
    except ImportError:
        print("python3-pyte is not installed")
        sys.exit(77)


class Walk:
    """Keys in, and waits for the caller's bytes that answer them."""

    def __init__(self, visit):
        self.visit = visit

    def text_since(self, mark):
        return bytes(self.visit.caller.received[mark:]).decode("cp437")

    def step(self, keys, *expect, timeout=10, any_of=False):
        """Sends keys and waits until every expected text (or one, with any_of) has
        arrived after them."""
        mark = len(self.visit.caller.received)
        self.visit.send(keys)
        end = time.time() + timeout
        done = any if any_of else all
        while time.time() < end:
            got = self.text_since(mark)
            if done(e in got for e in expect):
                return got
            self.visit.pump()
            if self.visit.proc.poll() is not None:
                while self.visit.pump(0.01):
                    pass
                got = self.text_since(mark)
                if done(e in got for e in expect):
                    return got
                break
        raise AssertionError("after %r, waited for %r; got:\n%s" % (keys, expect, self.text_since(mark)[-1500:]))

    def more(self, *expect):
        """Answers a <MORE> pause."""
        return self.step(" ", *expect)

    def answer_to(self, guess, got):
        """What the old man said to a guess: the text that followed it."""
        return got

    def start(self):
        self.visit.wait_for("Check out the stores", timeout=15)

    def finish(self):
        self.visit.send(" ")
        return self.visit.finish(timeout=15)


class LocalWalk(Walk):
    """The sysop at the keyboard: keys into a pseudo-terminal, the local screen read
    from the program's screen dump (characters and attributes, as video memory)."""

    def __init__(self, lord):
        self.lord = lord
        self.dump = lord.file("screen.dmp")
        with open(lord.file("korvelsq.pc"), "w") as f:
            f.write("screen = tty\nscreen_dump = %s\n" % self.dump)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(lord.path)
            os.environ["TERM"] = "xterm"
            os.execv(caller.tool("korvelsq"), [caller.tool("korvelsq"), "1"])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.code = None

    def drain(self, wait=0.02):
        r, _, _ = select.select([self.fd], [], [], wait)
        if r:
            try:
                os.read(self.fd, 65536)
            except OSError:
                pass

    def rows(self):
        try:
            with open(self.dump, "rb") as f:
                data = f.read()
        except OSError:
            return [""] * 25
        if len(data) != 4000:
            return [""] * 25
        return [bytes(data[(y * 80 + x) * 2] for x in range(80)).decode("cp437") for y in range(25)]

    def alive(self):
        if self.code is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.code = os.waitstatus_to_exitcode(status)
        return self.code is None

    def step(self, keys, *expect, timeout=10, any_of=False):
        os.write(self.fd, keys.encode("cp437"))
        done = any if any_of else all
        end = time.time() + timeout
        last, since = None, time.time()
        while time.time() < end:
            self.drain()
            screen = "\n".join(self.rows()[:24])   # the status line's clock keeps ticking
            if screen != last:
                last, since = screen, time.time()
            elif time.time() - since > 0.25 and done(e in screen for e in expect):
                return screen
            if not self.alive() and done(e in screen for e in expect):
                return screen
        raise AssertionError("after %r, waited for %r; screen:\n%s" % (keys, expect, last))

    def answer_to(self, guess, got):
        rows = got.split("\n")
        mine = [i for i, r in enumerate(rows) if ("Your Guess? %d" % guess) in r]
        return "\n".join(rows[mine[-1] + 1:]) if mine else got

    def start(self):
        end = time.time() + 15
        while time.time() < end:
            self.drain()
            if "Check out the stores" in "\n".join(self.rows()):
                time.sleep(0.2)
                return
        raise AssertionError("the local screen never showed the shopping question")

    def finish(self):
        os.write(self.fd, b" ")
        end = time.time() + 15
        while time.time() < end and self.alive():
            self.drain()
        if self.alive():
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
            raise AssertionError("the program did not end in time")
        os.close(self.fd)
        return self.code


def guess_the_number(walk):
    """Halves 1..1000 on the hints: ten guesses always find the number."""
    low, high = 1, 1000
    for tries in range(1, 11):
        guess = (low + high) // 2
        got = walk.answer_to(guess, walk.step("%d\r" % guess, "Your Guess?", "MORE", any_of=True))
        if "surprised" in got:
            return tries, True
        if "Too High" in got:
            high = guess - 1
        elif "Too Low" in got:
            low = guess + 1
        else:
            return tries, False
    return 10, False


def walk_every_building(walk):
    w = walk
    w.step("Y", "Return to town")
    # The clinic first, while the player is hurt: 60 points for 1800 gold, then the dentist.
    w.step("C", "Blood & Leeches Medical & Dental Clinic:", "hit points:40")
    w.step("A", "my fee is 30 gold for each hit point healed.")
    w.step("A", "hit points:100", "gold:%d" % (START_GOLD - 1800))
    w.step("B", "Pay the 10,000 gold?")
    w.step("Y", "Charm goes up by 1.", "MORE")
    w.more("See the Dentist.")
    w.step("R", "Return to town")
    # The church: talk, a donation (after a refused one), Mass and prayer.
    w.step("A", "Saint Able's Basilica:")
    w.step("A", "you should come and visit us more offten.")
    w.more()
    w.more("Bless you and may GOD be with you my son.")
    w.more()
    w.more("Talk with Father Tervin")
    w.step("B", "I am Sister Agness.", "would you like to donate?")
    w.step("12abc\r", "would you like to donate?")
    w.step(" +500\r", "Sister Agness thanks you for your generosity.")
    w.more()
    w.more("Make a Donation")
    w.step("C", "MORE")
    w.more("our mass is concluded let us go in peace")
    w.more("MORE")
    w.more("Attend Mass")
    w.step("D", "MORE")
    w.more("Pray that GOD")
    w.step("R", "Return to town")
    # The college: a Thieving class and charm school.
    w.step("B", "Red Dragon Community College:")
    w.step("A", "I am professor Heist", "in how to be a successful Thief.")
    w.more("Thieving skill")
    w.more("Charm School - 500,000")
    w.step("D", "I am professor Candy Fox")
    w.more("Charm points")
    w.more("Charm School - 500,000")
    w.step("R", "Return to town")
    # The casino: a drink at the bar, then the number guess.
    w.step("D", "Korvel Casino:")
    w.step("B", "At The Bar:")
    w.step("A", "You drink the Ultra Ale and feel much better")
    w.more("hit points:300")
    w.step("R", "Number Guess.")
    w.step("A", "the game is a little different here than the", "Now, do you want to play?")
    w.step("Y", "How much do you bet?")
    w.step("100\r", "places it.", "Your Guess?")
    tries, won = guess_the_number(w)
    w.more("Korvel Casino:")
    w.step("R", "Return to town")
    # The closed shops, E listed and F to I unlisted.
    for key, text in (("E", "Closed by BATF"), ("F", "by health department"), ("G", "gathering herbs"),
                      ("H", "some new glassware."), ("I", "never came back.")):
        w.step(key, text, "MORE")
        w.more("Return to town")
    w.step("R", "It's almost closing time")
    return won


def fields(lord):
    return {f: int(lord.show(RECORD, f)) for f in FIELDS}


def expected_after(before, won):
    want = dict(before)
    want["HitPoints"] = 100 + 100 + 100          # healed to 100, the priest, the Ultra Ale
    want["Gold"] = (before["Gold"] - 1800 - 10000 - 500 - 20000000 - 500000 - 1000000
                    + (100 if won else -100))
    want["Charm"] = before["Charm"] + 1 + 10
    want["Defense"] = before["Defense"] + 1
    want["Experience"] = before["Experience"] + 500 + 100
    want["ThievingSkill"] = before["ThievingSkill"] + 1
    return want


def square_file(lord):
    for root, _, files in os.walk(lord.path):
        for f in files:
            if f.lower() == "korvelsq.dat":
                return os.path.join(root, f)
    return None


def walk_and_check(name, local):
    extra = list(START)
    if local:
        extra[extra.index("--comport") + 1] = "0"
    lord = caller.LordDir(players=5, record=RECORD, node=1, extra=extra)
    before = fields(lord)
    saved = lord.file("player.before")
    shutil.copy(lord.file("player.dat"), saved)
    try:
        walk = LocalWalk(lord) if local else Walk(caller.Visit(lord, line="tcp", timeout=30))
        walk.start()
        won = walk_every_building(walk)
        check(won, "%s: the number guess is won by halving the range" % name)
        code = walk.finish()
        check(code == 0, "%s: the walk ends with exit code 0 (got %s)" % (name, code))

        after = fields(lord)
        want = expected_after(before, won)
        check(after == want, "%s: player.dat holds the walk's changes:\n  want %s\n  got  %s" % (name, want, after))
        diff = subprocess.run([caller.tool("lordstub"), "diff", saved, lord.file("player.dat")],
                              capture_output=True, text=True)
        changed = set(re.findall(r"record (\d+)", diff.stdout))
        check(changed == {str(RECORD)}, "%s: only record %d changed" % (name, RECORD))
        pattern = subprocess.run([caller.tool("lordstub"), "pattern", lord.path], capture_output=True, text=True)
        check(pattern.returncode == 0, "%s: no byte outside the named fields changed %s" % (name, pattern.stdout.strip()))

        day = square_file(lord)
        check(day is not None, "%s: the square's day file exists after the visit" % name)
        if day:
            shown = subprocess.run([caller.tool("lordstub"), "square", day], capture_output=True, text=True).stdout
            check(re.search(r"^Visited=(.*,)?%d(,|$)" % RECORD, shown, re.M) is not None,
                  "%s: the day file carries the player's flag (%s)" % (name, shown.strip()))

        if not local:
            # A second start the same day finds the shops closed and changes nothing.
            again = caller.Visit(lord, line="tcp", timeout=30)
            closed = again.wait_for("look like they are all closed", timeout=15)
            check(closed, "%s: a second visit the same day finds the shops closed" % name)
            again.send(" ")
            code2 = again.finish(timeout=15)
            check(code2 == 0, "%s: ... and ends with exit code 0 (got %s)" % (name, code2))
            check(fields(lord) == after, "%s: ... and leaves the record as the first visit left it" % name)
    finally:
        if failures:
            print("  kept " + lord.path)
        else:
            lord.cleanup()


def main():
    require()
    walk_and_check("remote caller", local=False)
    walk_and_check("local call", local=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
