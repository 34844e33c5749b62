"""Earlier trees of this repository, for the benchmarks that measure this tree against
one from its history in the same run: the commit a name stands for, and a scratch
directory holding that commit checked out as a git worktree, which is removed from
git's list and deleted with the directory at the end."""
import os
import shutil
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sh(args, log=None, cwd=None, env=None):
    """Runs a command; its output (written to log, where given) is returned. Raises
    RuntimeError, with the end of the output, when it fails."""
    r = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if log is not None:
        log.write("$ %s\n%s" % (" ".join(args), r.stdout))
    if r.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(args), r.stdout[-2000:]))
    return r.stdout


NO_HISTORY = "no git history holding %s here"


def commit_of(ref):
    """The commit ref names, or None, said on the output, where this copy of the tree
    has no git history holding it (the caller then has no earlier tree to measure)."""
    have = subprocess.run(["git", "rev-parse", "--verify", "--quiet", ref + "^{commit}"], cwd=ROOT,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if have.returncode != 0:
        print(NO_HISTORY % ref)
        return None
    return have.stdout.strip()


class Scratch:
    """A scratch directory (prefix and dir as for tempfile.mkdtemp) with a log file,
    build.log, open in it. Use as a context manager: at the end the log is closed, the
    worktree checked out by checkout() is removed and the directory deleted."""

    def __init__(self, prefix, dir=None):
        self.path = tempfile.mkdtemp(prefix=prefix, dir=dir)
        self.tree = os.path.join(self.path, "tree")
        self.log = open(os.path.join(self.path, "build.log"), "w")

    def checkout(self, ref):
        """ref checked out, detached, into the directory's tree/ (its path). Raises
        RuntimeError when git refuses."""
        sh(["git", "worktree", "add", "--detach", self.tree, ref], log=self.log, cwd=ROOT)
        return self.tree

    def build(self, how, ref):
        """how(ref, self): the earlier tree's build; its result, or None, said on the
        output, when the build failed (RuntimeError)."""
        try:
            return how(ref, self)
        except RuntimeError as e:
            print("the earlier tree did not build: %s" % e)
            return None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.log.close()
        if os.path.isdir(self.tree):
            subprocess.run(["git", "worktree", "remove", "--force", self.tree], cwd=ROOT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)
        return False
