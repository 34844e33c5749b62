"""What a directory holds after a power cut or a kill, rebuilt from the record of
file changes that the preloaded recorder (BUILD_DIR/libdisklog.so, from
tests/preload/DiskLog.cpp) made of one run.

A run's changes are replayed in order up to the cut (the operation the cut came
before) under one of these models of the disk:
- "kill": the program is killed; everything it did up to the cut is there.
- "power, names kept": the power goes after the file system has written out every
  change to names and sizes (creates, renames, deletions, truncations, a file grown)
  but no data it was not told to commit: a file's bytes are those of its last
  commit, and the room it grew into since holds zero bytes (XFS and ext4 after a
  late journal commit).
- "power, last commit": the power goes before anything after the last commit
  reached the disk: names and sizes as they stood then, bytes as of each file's
  own last commit.
- with metadata=K (the long table): names and sizes as they stood after the K-th
  change, anywhere between the last commit and the cut (the journal written out
  part-way, in order).
A commit (fsync) of any file or of the directory writes out every earlier change
to names and sizes, as a journalling file system does.
"""
import os

KILL, NAMES_KEPT, LAST_COMMIT = "kill", "power, names kept", "power, last commit"


class Record:
    """One run's changes, resolved to files (inodes) as the run met them."""

    def __init__(self, start, log_path):
        # start: name -> bytes for files, None for directories
        self.start = dict(start)
        self.ops = []   # (kind, args...)
        names = {n: ("file", i) if v is not None else ("dir", None)
                 for i, (n, v) in enumerate(sorted(start.items()))}
        self.first_inode = {i: start[n] for n, (k, i) in names.items() if k == "file"}
        self.start_names = dict(names)
        next_inode = len(start)
        fds = {}
        with open(log_path) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ")
                op = parts[0]
                if op == "O":
                    fd, flags, name = int(parts[1]), int(parts[2], 16), parts[3]
                    if name == ".":
                        fds[fd] = "dir"
                        continue
                    entry = names.get(name)
                    if entry is None:
                        if not flags & os.O_CREAT:
                            raise ValueError("open of a missing %s without O_CREAT" % name)
                        entry = ("file", next_inode)
                        next_inode += 1
                        names[name] = entry
                        self.ops.append(("link", name, entry))
                    elif flags & os.O_TRUNC:
                        self.ops.append(("trunc", entry[1], 0))
                    fds[fd] = entry[1]
                elif op == "W":
                    self.ops.append(("write", fds[int(parts[1])], int(parts[2]), bytes.fromhex(parts[3])))
                elif op == "T":
                    self.ops.append(("trunc", fds[int(parts[1])], int(parts[2])))
                elif op == "S":
                    self.ops.append(("sync", fds[int(parts[1])]))
                elif op == "C":
                    fds.pop(int(parts[1]), None)
                elif op == "R":
                    names[parts[2]] = names.pop(parts[1])
                    self.ops.append(("rename", parts[1], parts[2]))
                elif op == "U":
                    names.pop(parts[1])
                    self.ops.append(("unlink", parts[1]))
                elif op == "M":
                    names[parts[1]] = ("dir", None)
                    self.ops.append(("mkdir", parts[1]))
                elif op == "D":
                    names.pop(parts[1])
                    self.ops.append(("rmdir", parts[1]))
                else:
                    raise ValueError("unknown line in the record: %r" % line)

    def __len__(self):
        return len(self.ops)

    def last_commit(self, cut):
        """Index just past the last commit before the cut (0: none)."""
        for i in range(cut - 1, -1, -1):
            if self.ops[i][0] == "sync":
                return i + 1
        return 0

    def in_flight(self, cut):
        """Names (as they stand at the cut) of files written since their last commit:
        a power cut may leave zero bytes where those writes went."""
        names = dict(self.start_names)
        dirty = set()
        for i in range(cut):
            op = self.ops[i]
            if op[0] == "write":
                dirty.add(op[1])
            elif op[0] == "sync":
                dirty.discard(op[1])
            elif op[0] == "link":
                names[op[1]] = op[2]
            elif op[0] == "rename":
                names[op[2]] = names.pop(op[1])
            elif op[0] in ("unlink", "rmdir"):
                names.pop(op[1])
            elif op[0] == "mkdir":
                names[op[1]] = ("dir", None)
        return {n for n, e in names.items() if e[0] == "file" and e[1] in dirty}

    def metadata_points(self, cut):
        """Every point between the last commit and the cut where names or sizes change."""
        start = self.last_commit(cut)
        return [start] + [i + 1 for i in range(start, cut) if self.ops[i][0] != "sync"]

    def state(self, cut, model, metadata=None):
        """The directory after a cut before operation `cut`: name -> bytes, or None
        for a directory."""
        if model == KILL:
            meta, data_cut = cut, lambda ino: cut
        else:
            if model == NAMES_KEPT:
                meta = cut
            elif model == LAST_COMMIT:
                meta = self.last_commit(cut)
            else:
                meta = metadata
            synced = {}
            for i in range(cut):
                if self.ops[i][0] == "sync":
                    synced[self.ops[i][1]] = i + 1
            data_cut = lambda ino: synced.get(ino, 0)
        names = dict(self.start_names)
        content = {i: bytearray(v) for i, v in self.first_inode.items()}
        for i in range(cut):
            op = self.ops[i]
            kind = op[0]
            if kind == "write":
                ino, at, data = op[1], op[2], op[3]
                body = content.setdefault(ino, bytearray())
                if i < data_cut(ino):
                    if len(body) < at:
                        body.extend(bytes(at - len(body)))
                    body[at:at + len(data)] = data
                elif i < meta and len(body) < at + len(data):
                    body.extend(bytes(at + len(data) - len(body)))   # the size, not the bytes
                continue
            if kind == "sync" or i >= meta:
                continue
            if kind == "link":
                names[op[1]] = op[2]
                content.setdefault(op[2][1], bytearray())
            elif kind == "trunc":
                body = content.setdefault(op[1], bytearray())
                del body[op[2]:]
                body.extend(bytes(op[2] - len(body)))
            elif kind == "rename":
                names[op[2]] = names.pop(op[1])
            elif kind == "unlink" or kind == "rmdir":
                names.pop(op[1])
            elif kind == "mkdir":
                names[op[1]] = ("dir", None)
        return {n: (bytes(content.get(e[1], b"")) if e[0] == "file" else None) for n, e in names.items()}


def snapshot(path):
    """The directory as name -> bytes (None for a subdirectory)."""
    out = {}
    for n in os.listdir(path):
        p = os.path.join(path, n)
        if os.path.isdir(p):
            out[n] = None
        else:
            with open(p, "rb") as f:
                out[n] = f.read()
    return out


def restore(path, state, moved_from=None, moved_to=None):
    """Makes the directory at path hold exactly state; with moved_from and moved_to
    (bytes of the same length), every mention of the one in the files becomes the
    other, so a directory recorded in one place can be rebuilt in another."""
    for n in os.listdir(path):
        p = os.path.join(path, n)
        if os.path.isdir(p):
            os.rmdir(p)
        else:
            os.remove(p)
    for n, body in state.items():
        p = os.path.join(path, n)
        if body is None:
            os.mkdir(p)
        else:
            if moved_from:
                body = body.replace(moved_from, moved_to)
            with open(p, "wb") as f:
                f.write(body)


def lookup(state, name):
    """The bytes of name whatever its case, or None when absent."""
    for n, body in state.items():
        if n.lower() == name.lower() and body is not None:
            return body
    return None
