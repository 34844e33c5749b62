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
