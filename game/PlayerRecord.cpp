// Lock files between nodes. Every node that runs the module over the same LORD
// directory follows one protocol: wait while "name with its last character made
// X" exists, then create it, do one open-read-close or open-write-close of the
// data file, and delete it again.
#include "game/PlayerRecord.h"
#include "doorkit/Door.h"
#include "base/TextFile.h"
#include "pc/Dos.h"

namespace {
enum : uint16_t { LockStepMs = 50 };
// After this many counts (nine 50 ms waits, 450 ms in all) a lock is taken as left
// over by a node that ended without releasing it. Other nodes running the same
// protocol break locks at this age, so a node that held one longer could not rely
// on it anyway; changing the figure here alone would only make this node disagree
// with its peers about when a lock is stale.
enum : int { StaleLockCount = 10 };
enum : int16_t { DosFileExists = -80 };
}  // namespace

void AppendErrorLogLine(const Str& line) {
    // Added at the end rather than replacing the file: on DOS error.log is the kit's
    // ERROR.LOG, whose earlier records the sysop still wants.
    int16_t h = FileExists("error.log") ? DosOpen("error.log", OpenReadWrite) : DosCreate("error.log");
    if (h < 0) return;
    int32_t end = DosSeek(h, 0, SeekEnd);
    uint8_t last = 0;
    // A log that ends with an end-of-file mark gets the line in the mark's place.
    if (end > 0 && DosSeek(h, end - 1, SeekStart) == end - 1 && DosRead(h, &last, 1) == 1 && last == 0x1A)
        DosSeek(h, end - 1, SeekStart);
    else
        DosSeek(h, 0, SeekEnd);
    TextWriteLine(h, line);
    DosClose(h);
}

void ReportMissingFile(const Str& name) {
    Str shown = Cat(name, " does not exist!");
    LocalWriteLine(shown.Data, shown.Len);
    AppendErrorLogLine(Cat(name, " Did Not Exist!"));
    DosHalt(0);
}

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

void AcquireFileLock(const Str& name, bool mustExist) {
    if (mustExist && !FileExists(name.Data)) ReportMissingFile(name);
    Str lock = LockFileName(name);
    int count = 1;
    bool broken = false;   // the stale-lock delete is done once per acquisition
    int unseen = 0;        // creates refused although no lock file could be seen
    for (;;) {
        while (FileExists(lock.Data)) {
            DosDelay(LockStepMs);
            ++count;
            if (count >= StaleLockCount && !broken) {
                DeleteIfExists(lock.Data);
                broken = true;
            }
        }
        // Created only when absent, in one step: of two nodes that both found the
        // lock gone, one gets it and the other goes back to waiting.
        int16_t h = DosCreateNew(lock.Data);
        if (h >= 0) { DosClose(h); return; }
        // Any other failure to create the lock is not reported: the node goes on
        // without it, as it always has.
        if (h != DosFileExists) return;
        // Taken by a node between our test and our create: wait for it like any
        // holder. But a name held by something that is not a file (a directory)
        // never goes away, and waiting for it would stop this node for good.
        if (!FileExists(lock.Data) && ++unseen > 3) return;
    }
}

void ReleaseFileLock(const Str& name) {
    DeleteIfExists(LockFileName(name).Data);
}
