#!/usr/bin/python3
"""Host nodes on two machines a few milliseconds apart: the shared-nodes test
(tests/e2e/test_shared_nodes.py) over two sshfs mounts whose ssh connections pass
through a relay that holds every byte 1 ms, then 10 ms, each way, a round of the day's
first runs and one of the next day's at each. Every record, flag and leftover right,
and no lock broken while its holder held it (counted from each node's log of the
locks it made and removed). Run by `make soak`, not by `make check` (which runs the
quick 1 ms variant, tests/e2e/test_shared_nodes_1ms.py): at 10 ms each way a round
trip over the mount is about 21 ms, and the day's reset under korvelsq.dat's lock is
about 20 of them (a listing for pending files, the stamp read again, three renames),
360 to 480 ms, about the 450 ms after which the nodes running the protocol break it;
the longest hold of each kind is printed. SHARED_DELAYS_MS names the delays (one way,
"1 10"). Exit 77 where FUSE, sshfs or sshd is missing."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DELAYS = os.environ.get("SHARED_DELAYS_MS", "1 10").split()


def main():
    worst = 0
    for delay in DELAYS:
        env = dict(os.environ, SHARED_MOUNTS="sshfs", SHARED_DELAY_MS=delay)
        env.setdefault("SHARED_DOS_NODES", "0")
        env.setdefault("SHARED_HOST_NODES", "4")
        env.setdefault("SHARED_PLAYERS", "8")
        env.setdefault("SHARED_ROUNDS", "2")
        env.setdefault("SHARED_DAYS", "first next-day")
        code = subprocess.call(["/usr/bin/python3", os.path.join(HERE, "test_shared_nodes.py")], env=env)
        if code == 77:
            sys.exit(77)
        worst = max(worst, code)
    sys.exit(1 if worst else 0)


if __name__ == "__main__":
    main()
