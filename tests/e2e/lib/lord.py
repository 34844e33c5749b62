"""Stand-in LORD directories for the end-to-end tests, made by the host build's
lordstub (BUILD_DIR/lordstub)."""
import os
import subprocess


def lordstub():
    """Path of the host build's lordstub (it may not be built yet)."""
    return os.path.join(os.environ.get("BUILD_DIR") or os.path.abspath("build"), "lordstub")


def make_lord(path, players, *options):
    """`lordstub make PATH --players N OPTIONS...`; returns PATH."""
    subprocess.run([lordstub(), "make", path, "--players", str(players)] + [str(o) for o in options],
                   check=True, stdout=subprocess.DEVNULL)
    return path


_layout = None


def layout():
    """The file layouts as `lordstub layout` prints them, read once:
    {"player.dat": {"record": 236, "Gold": (109, 4, "i32"), ...},
     "korvelsq.dat": {"record": 406, "VisitedToday": (256, 150, "flags"), ...}}.
    Every record size and offset the scripts use comes from here."""
    global _layout
    if _layout is None:
        out = subprocess.run([lordstub(), "layout"], check=True, capture_output=True, text=True).stdout
        _layout = {}
        for line in out.splitlines():
            parts = line.split()
            entry = _layout.setdefault(parts[0], {})
            if parts[1] == "record":
                entry["record"] = int(parts[2])
            else:
                entry[parts[2]] = (int(parts[3]), int(parts[4]), parts[5])
    return _layout


def player_record_size():
    return layout()["player.dat"]["record"]


def square_size():
    return layout()["korvelsq.dat"]["record"]


def flags_offset():
    """Where korvelsq.dat's day flags start, one byte per player record."""
    return layout()["korvelsq.dat"]["VisitedToday"][0]
