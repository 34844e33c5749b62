#!/usr/bin/python3
"""Resident memory of the host program over a long call, beside the blocking C floor.

A caller on a TCP line walks to Korvel Square's menu and stays: the program's
resident set is read at the menu, after IDLE seconds of waiting there, and after
KEYS keys (each an unknown key, answered by the menu drawn again). The floor,
bench/floor.c, answering the same keys with the same bytes, waits beside it over the
same seconds and takes the same keys. The full call is 600 s and 20,000 keys;
`make bench` runs a shorter wait by default and says which ran.

usage: bench/long_call.py [BUILD_DIR] [--idle SECONDS] [--keys N] [--json FILE]
"""
import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
sys.path.insert(0, HERE)
import floorlib  # noqa: E402



def keys(sock, n, answer_len):
    for _ in range(n):
        sock.sendall(floorlib.KEY)
        floorlib.receive_until(sock, answer_len, timeout=5)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--idle", type=float, default=600)
    ap.add_argument("--keys", type=int, default=20000)
    ap.add_argument("--json")
    a = ap.parse_args()
    os.environ["BUILD_DIR"] = os.path.abspath(a.build_dir)
    fl = None
    try:
        with floorlib.MenuCall() as call:
            answer, pid, sock = call.answer, call.visit.proc.pid, call.visit.sock
            fl = floorlib.Floor(os.environ["BUILD_DIR"], [b"", answer], loop=True)
            res = {"idle_s": a.idle, "keys": a.keys}
            res["menu_kib"], _ = floorlib.memory_kib(pid)
            res["floor_menu_kib"], _ = floorlib.memory_kib(fl.pid)
            time.sleep(a.idle)
            res["idle_kib"], _ = floorlib.memory_kib(pid)
            t = time.monotonic()
            keys(sock, a.keys, len(answer))
            res["keys_s"] = time.monotonic() - t
            keys(fl.sock, a.keys, len(answer))
            res["end_kib"], res["peak_kib"] = floorlib.memory_kib(pid)
            res["floor_end_kib"], res["floor_peak_kib"] = floorlib.memory_kib(fl.pid)
    finally:
        if fl:
            fl.close()
    print("Resident memory over a call on TCP: %.0f s waiting at the menu, then %d keys (%.1f s)"
          % (a.idle, a.keys, res["keys_s"]))
    print("  %-34s %10s %10s" % ("", "program", "floor"))
    # The floor is measured at the menu and after the keys; its wait changes nothing.
    for label, k, fk in (("at the menu", "menu_kib", "floor_menu_kib"),
                         ("after the wait", "idle_kib", "floor_menu_kib"),
                         ("after the keys", "end_kib", "floor_end_kib"),
                         ("peak over the call", "peak_kib", "floor_peak_kib")):
        print("  %-34s %6d KiB %6d KiB" % (label, res[k], res[fk]))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(res, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
