// Lock files between nodes. Every node that runs the module over the same LORD
// directory follows one protocol: wait while "name with its last character made
// X" exists, then make it, do one open-read-close or open-write-close of the data
// file, and remove it again. The lock is made as a directory; a plain file of that
// name (an older copy's lock) is honoured the same way.
#include "game/LockFile.h"
#include "game/Reports.h"
#include "pc/Dos.h"

namespace {
enum : uint16_t { LockStepMs = 50 };
// After this many counts (nine 50 ms waits, 450 ms in all) a lock is taken as left
// over by a node that ended without releasing it. Other nodes running the same
// protocol break locks at this age, so a node that held one longer could not rely
// on it anyway; changing the figure here alone would only make this node disagree
// with its peers about when a lock is stale.
enum : int { StaleLockCount = 10 };
// A lock that cannot be made at all is tried again in the same steps for 2 s.
enum : int { LockRefusedSteps = 40 };
// Nodes hold a lock for milliseconds; one seen there without a break for 10 s (every
// removal undone at once, a name no node can take away) is given up on, so no node
// waits for ever.
enum : int { LockGiveUpCount = 200 };
}  // namespace

bool FileExists(const char* name) {
    uint16_t attr;
    return DosGetAttributes(name, attr) == 0 && (attr & (AttrDirectory | AttrVolume)) == 0;
}

void DeleteIfExists(const char* name) {
    if (FileExists(name)) DosDelete(name);
}

Str LockFileName(const Str& name) {
    Str r(name);
    if (r.Len) r[r.Len - 1] = 'X';
    return r;
}

namespace {
// A lock is there while its name exists at all: a directory made by this program,
// or a plain file made by an older copy, which is waited for and broken alike.
bool LockPresent(const char* lock) {
    uint16_t attr;
    return DosGetAttributes(lock, attr) == 0 && (attr & AttrVolume) == 0;
}

// False when the lock is there and would not go (a directory with entries in it,
// a read-only file): nobody's release will ever remove such a lock either.
bool RemoveLock(const char* lock) {
    uint16_t attr;
    if (DosGetAttributes(lock, attr) != 0) return true;
    return ((attr & AttrDirectory) ? DosRemoveDir(lock) : DosDelete(lock)) == 0 || !LockPresent(lock);
}
}  // namespace

bool AcquireFileLock(const Str& name, bool mustExist) {
    if (mustExist && !FileExists(name.Data)) ReportMissingFile(name);
    Str lock = LockFileName(name);
    int count = 1;
    bool broken = false;   // the stale-lock removal is done once per acquisition
    bool stuck = false;    // the stale lock would not go
    int refused = 0;       // 50 ms steps in which the lock could not be made at all
    for (;;) {
        while (LockPresent(lock.Data)) {
            DosDelay(LockStepMs);
            ++count;
            if (count >= StaleLockCount && !broken) {
                stuck = !RemoveLock(lock.Data);
                broken = true;
            }
            if (count >= (stuck ? StaleLockCount + LockRefusedSteps : LockGiveUpCount)) {
                ReportFileTrouble(Cat(name, " could not be locked!"));
                return false;
            }
        }
        // Making a directory is one step that only one node can win, under DOS,
        // between DOSBox processes (whose create-new is a look-up and a create) and
        // on the host alike: of two nodes that both found the lock gone, one makes
        // it and the other goes back to waiting.
        if (DosMakeDir(lock.Data) == 0) return true;
        if (LockPresent(lock.Data)) continue;
        // Neither ours nor anyone's: a full disk, no directory entries left, no
        // right to write here. Tried again for a while; then the file goes unguarded
        // by this node, so whatever the lock was for is not done.
        if (++refused > LockRefusedSteps) {
            ReportFileTrouble(Cat(name, " could not be locked!"));
            return false;
        }
        DosDelay(LockStepMs);
    }
}

void ReleaseFileLock(const Str& name) {
    RemoveLock(LockFileName(name).Data);
}

bool CommitFile(const char* name) {
    int16_t h = DosOpen(name, OpenReadWrite);
    if (h < 0) return false;
    bool ok = DosCommit(h) == 0;
    return DosClose(h) == 0 && ok;
}
