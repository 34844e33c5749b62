// Lock files between nodes. Every node that runs the module over the same LORD
// directory follows one protocol: wait while "name with its last character made
// X" exists, then make it, do one open-read-close or open-write-close of the data
// file, and remove it again. The lock is made as a directory; a plain file of that
// name (an older copy's lock) is honoured the same way.
//
// Inside its lock directory the holder makes a second, empty directory whose name is
// its own mark for this one acquisition (node, time of day, a count). Every node can
// read the mark, under DOS, in DOSBox and on the host alike, whatever the file
// system's clock or inode numbers are worth over a network:
// - a waiter ages a lock only while it sees the same mark, by the clock, so a queue
//   of holders passing the lock while it waits is never taken for one stale holder;
// - a stale lock is broken by removing the mark that was seen to go stale, which
//   fails if that holder has let go in the meantime;
// - at release a holder removes its own mark first: when that is gone, its lock was
//   broken, and whatever lock stands there now is another node's and stays.
#include "game/LockFile.h"
#include "game/Reports.h"
#include "doorkit/DoorState.h"
#include "pc/Dos.h"

namespace {
enum : uint16_t { LockStepMs = 50 };
// A lock seen with the same mark for this long is taken as left over by a node that
// ended without releasing it. Other nodes running the same protocol break locks at
// this age, so a node that held one longer could not rely on it anyway; changing the
// figure here alone would only make this node disagree with its peers.
const int32_t StaleLockMs = 450;
// A lock that cannot be made at all, or a stale one that will not go, is tried again
// in 50 ms steps for 2 s by the clock, however long each try takes.
const int32_t LockRefusedMs = 2000;
// Nodes hold a lock for milliseconds; one seen there without a break for 10 s (every
// removal undone at once, a name no node can take away) is given up on, so no node
// waits for ever.
const int32_t LockGiveUpMs = 10000;
const int32_t MsPerDay = 24L * 60 * 60 * 1000;

int32_t MsOfDay() {
    DosTime t = DosGetTime();
    return (((int32_t)t.Hour * 60 + t.Minute) * 60 + t.Second) * 1000 + (int32_t)t.Hundredths * 10;
}
// Milliseconds from since to now on the time-of-day clock, across midnight.
int32_t MsSince(int32_t since, int32_t now) { return (now - since + MsPerDay) % MsPerDay; }

// What a look at a lock tells apart: a directory or a plain file, and the holder's
// mark inside a directory (empty while the holder has not made it yet, or for an
// older copy's lock).
struct LockIdentity {
    bool Directory = false;
    Text<12> Mark;
    bool operator==(const LockIdentity& o) const { return Directory == o.Directory && Mark == o.Mark; }
    bool operator!=(const LockIdentity& o) const { return !(*this == o); }
};

// Marks are "K" and ten hex digits in the 8.3 form DOS can make: the node, the
// time of day in hundredths and a count of this run's locks.
const char MarkPattern[] = "\\K*.*";

Str MarkPath(const Str& lock, const Text<12>& mark) {
    Str p(lock);
    p.Append('\\');
    p.Append(mark.Data, mark.Len);
    return p;
}

Text<12> NewMark() {
    static uint8_t count = 0;
    static const char hex[] = "0123456789ABCDEF";
    uint32_t stamp = ((uint32_t)(MsOfDay() / 10) << 8) | ++count;   // 24 + 8 bits
    uint8_t node = DoorState.NodeNumber;
    char m[13];
    m[0] = 'K';
    m[1] = hex[node >> 4];
    m[2] = hex[node & 15];
    for (int i = 0; i < 5; ++i) m[3 + i] = hex[(stamp >> (28 - 4 * i)) & 15];
    m[8] = '.';
    for (int i = 0; i < 3; ++i) m[9 + i] = hex[(stamp >> (8 - 4 * i)) & 15];
    m[12] = 0;
    return Text<12>(m);
}

// The locks this program holds now (the module holds one at a time; the setup's
// read and write are one each too) and the marks they were made with.
struct HeldLock { Str Lock; Text<12> Mark; bool Used = false; };
HeldLock gHeld[2];

HeldLock* FindHeld(const Str& lock) {
    for (HeldLock& h : gHeld)
        if (h.Used && h.Lock == lock) return &h;
    return nullptr;
}

// A lock is there while its name exists at all: a directory made by this program,
// or a plain file made by an older copy, which is waited for and broken alike.
bool LockPresent(const char* lock, uint16_t& attr) {
    return DosGetAttributes(lock, attr) == 0 && (attr & AttrVolume) == 0;
}
bool LockPresent(const char* lock) {
    uint16_t attr;
    return LockPresent(lock, attr);
}

LockIdentity ReadIdentity(const Str& lock) {
    LockIdentity id;
    uint16_t attr;
    if (!LockPresent(lock.Data, attr)) return id;
    id.Directory = (attr & AttrDirectory) != 0;
    if (id.Directory) DosFindFirst(Cat(lock, MarkPattern).Data, AttrDirectory, &id.Mark);
    return id;
}

enum class Break { Done, Changed, Stuck };

// Removes the lock seen as stale, and only that one: its mark first, so a holder that
// let go and a next one that came meanwhile are not broken in its place.
Break BreakLock(const Str& lock, const LockIdentity& seen) {
    if (seen.Directory && seen.Mark.Len && DosRemoveDir(MarkPath(lock, seen.Mark).Data) != 0)
        return LockPresent(lock.Data) && ReadIdentity(lock) == seen ? Break::Stuck : Break::Changed;
    int16_t r = seen.Directory ? DosRemoveDir(lock.Data) : DosDelete(lock.Data);
    if (r == 0 || !LockPresent(lock.Data)) return Break::Done;
    // Still there: taken by a next holder the moment its mark went (its own mark is
    // in it now), or a lock no node can remove (entries in it, read-only).
    return ReadIdentity(lock) == seen ? Break::Stuck : Break::Changed;
}

bool GiveUp(const Str& name) {
    ReportFileTrouble(Cat(name, " could not be locked!"));
    return false;
}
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
// The lock file's name as it is asked for: in capitals, the spelling DOS makes it in,
// so a host's look for it over a network share finds it in one round trip.
Str LockAsMade(const Str& name) {
    Str r = LockFileName(name);
    for (int i = r.Len - 1; i >= 0 && r[i] != '\\' && r[i] != '/' && r[i] != ':'; --i)
        if (r[i] >= 'a' && r[i] <= 'z') r[i] = (char)(r[i] - 'a' + 'A');
    return r;
}
}  // namespace

bool AcquireFileLock(const Str& name, bool mustExist) {
    if (mustExist && !FileExists(name.Data)) ReportMissingFile(name);
    Str lock = LockAsMade(name);
    bool seen = false;        // a lock seen since the last look that found none
    LockIdentity id;          // the lock seen, and since when
    int32_t since = 0;
    bool waiting = false;     // when this acquisition first found the lock there
    int32_t waitStart = 0;
    bool broken = false;      // the stale-lock removal is done once per acquisition
    bool stuck = false;       // a stale lock would not go, since stuckSince
    int32_t stuckSince = 0;
    bool refused = false;     // the lock could not be made at all, since refusedSince
    int32_t refusedSince = 0;
    for (;;) {
        if (LockPresent(lock.Data)) {
            int32_t now = MsOfDay();
            if (!waiting) { waiting = true; waitStart = now; }
            bool stale = seen && MsSince(since, now) >= StaleLockMs;
            if (!seen) {
                seen = true;
                id = ReadIdentity(lock);
                since = now;
            } else if (stale || (id.Directory && !id.Mark.Len)) {
                // Looked at again at the stale age, and at every wait while no mark is
                // seen in it: a holder between making its lock and its mark looks like
                // any other holder there, so an unmarked lock ages only while it is
                // seen unmarked at every look.
                LockIdentity cur = ReadIdentity(lock);
                if (cur != id) {
                    id = cur;          // another holder: its own age starts now
                    since = now;
                } else if (stale && !broken && !stuck) {
                    Break b = BreakLock(lock, id);
                    if (b == Break::Done) { broken = true; continue; }
                    if (b == Break::Changed) { seen = false; continue; }
                    stuck = true;
                    stuckSince = now;
                    if (DosDriveFailed(lock.Data)) return GiveUp(name);
                }
            }
            if (stuck && MsSince(stuckSince, now) >= LockRefusedMs) return GiveUp(name);
            if (MsSince(waitStart, now) >= LockGiveUpMs) return GiveUp(name);
            DosDelay(LockStepMs);
            continue;
        }
        seen = false;   // found gone: whoever holds it next is a new holder
        stuck = false;
        // Making a directory is one step that only one node can win, under DOS,
        // between DOSBox processes (whose create-new is a look-up and a create) and
        // on the host alike: of two nodes that both found the lock gone, one makes
        // it and the other goes back to waiting.
        if (DosMakeDir(lock.Data) == 0) {
            HeldLock* h = FindHeld(lock);
            if (!h) h = gHeld[0].Used ? &gHeld[1] : &gHeld[0];
            h->Used = true;
            h->Lock = lock;
            h->Mark = NewMark();
            // Without its mark the lock still guards; it is released as an older
            // copy's would be, and ages as an unmarked lock for those who wait.
            if (DosMakeDir(MarkPath(lock, h->Mark).Data) != 0) h->Mark.Clear();
            return true;
        }
        if (LockPresent(lock.Data)) continue;
        // Neither ours nor anyone's: a full disk, no directory entries left, no
        // right to write here. Tried again for a while, but not on a drive that has
        // given a critical error, where each try costs the caller seconds; then the
        // file goes unguarded by this node, so whatever the lock was for is not done.
        int32_t now = MsOfDay();
        if (DosDriveFailed(lock.Data)) return GiveUp(name);
        if (!refused) { refused = true; refusedSince = now; }
        else if (MsSince(refusedSince, now) >= LockRefusedMs) return GiveUp(name);
        DosDelay(LockStepMs);
    }
}

void ReleaseFileLock(const Str& name) {
    Str lock = LockAsMade(name);
    HeldLock* h = FindHeld(lock);
    // Not taken by this program (or given back already): whatever stands there is
    // another node's.
    if (!h) return;
    h->Used = false;
    if (h->Mark.Len && DosRemoveDir(MarkPath(lock, h->Mark).Data) != 0) {
        // The mark is gone: another node took this lock for stale while it was held
        // and the lock there now, if any, is that node's or a later one's.
        ReportFileTrouble(Cat(name, " lock was broken by another node while in use!"));
        return;
    }
    if (DosRemoveDir(lock.Data) == 0) return;
    // Not a directory: a plain file made by an older copy, released alike.
    uint16_t attr;
    if (LockPresent(lock.Data, attr) && !(attr & AttrDirectory)) DosDelete(lock.Data);
}

bool CommitFile(const char* name) {
    int16_t h = DosOpen(name, OpenReadWrite);
    if (h < 0) return false;
    bool ok = DosCommit(h) == 0;
    return DosClose(h) == 0 && ok;
}
