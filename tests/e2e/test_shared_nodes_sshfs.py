#!/usr/bin/python3
"""The shared-nodes test (tests/e2e/test_shared_nodes.py) over a network file system:
the LORD directory behind two sshfs mounts over an sshd on loopback, half the nodes
(DOSBox and host) on each, caches off. Exit 77 where FUSE, sshfs or sshd is missing."""
import os
import sys

os.environ.setdefault("SHARED_MOUNTS", "sshfs")
# Each file call crosses ssh twice over: a shorter batch keeps the check within bounds.
os.environ.setdefault("SHARED_DOS_VISITS", "100")
os.environ.setdefault("SHARED_ROUNDS", "1")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_shared_nodes  # noqa: E402

if __name__ == "__main__":
    test_shared_nodes.main()
