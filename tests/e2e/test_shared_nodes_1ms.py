#!/usr/bin/python3
"""Host nodes on two machines a millisecond apart, as on an office network: the
shared-nodes test (tests/e2e/test_shared_nodes.py) over two sshfs mounts whose ssh
connections pass through a relay that holds every byte 1 ms each way, four host nodes
and eight players, the day's first runs and then a day under way. Every record, flag
and leftover right, and no lock broken while its holder held it (counted from each
node's log of the locks it made and removed). The 10 ms runs and the longer ones are
make soak's (tests/e2e/shared_nodes_sshfs_delay.py). Exit 77 where FUSE, sshfs or sshd
is missing."""
import os
import sys

for key, value in (("SHARED_MOUNTS", "sshfs"), ("SHARED_DELAY_MS", "1"), ("SHARED_DOS_NODES", "0"),
                   ("SHARED_HOST_NODES", "4"), ("SHARED_PLAYERS", "8"), ("SHARED_ROUNDS", "2")):
    os.environ.setdefault(key, value)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_shared_nodes  # noqa: E402

if __name__ == "__main__":
    test_shared_nodes.main()
