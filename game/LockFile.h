// Lock files between nodes, and the file tests they stand on. The protocol every
// node follows is described in game/LockFile.cpp.
#pragma once
#include <stdint.h>
#include "base/Text.h"

// A plain file of that name is there (a directory or a volume label is not a file).
bool FileExists(const char* name);
// Deletes the file when it is there.
void DeleteIfExists(const char* name);
// What was written to name and closed reaches the disk (the file opened again and
// committed). Done after the file's lock is let go, so that no other node waits on
// this disk's commit. False when the disk did not take it.
bool CommitFile(const char* name);
// The lock's name: the data file's name with its last character made "X".
Str LockFileName(const Str& name);
// Waits for the lock of name and takes it. False when the lock could not be made
// for 2 s (full disk, no right to write): that has been reported, and the caller
// must not touch the data file.
bool AcquireFileLock(const Str& name, bool mustExist);
// Takes this program's lock away again. A lock it does not hold (never taken, given
// back already, or broken by another node and taken since) is left alone; a broken
// one is reported on the local screen and in error.log.
void ReleaseFileLock(const Str& name);
