// Once a day per player: korveld.dat remembers the day of the last reset,
// korvelsq.dat holds a flag per player record and the LORD directory.
#include "game/Game.h"
#include "game/LockFile.h"
#include "game/Reports.h"
#include "doorkit/Door.h"
#include "base/Number.h"
#include "pc/TextFile.h"
#include "pc/Dos.h"

namespace {
const char* const DayFileName = "korveld.dat";

bool FlagIndexValid(int16_t record) { return record >= 0 && record < SquareDayPlayers; }

void ClearFlags(SquareDayRecord& rec) {
    for (int i = 0; i < SquareDayPlayers; ++i) rec.Bytes[OffVisitedToday + i] = 0;
}

int32_t FileSize(const char* name) {
    int16_t h = DosOpen(name, OpenRead);
    if (h < 0) return -1;
    int32_t size = DosSeek(h, 0, SeekEnd);
    DosClose(h);
    return size;
}

// A pending text file is complete when its line end made it to the disk.
bool EndsWithLineEnd(const char* name) {
    int16_t h = DosOpen(name, OpenRead);
    if (h < 0) return false;
    uint8_t tail[2] = {0, 0};
    bool ok = DosSeek(h, -2, SeekEnd) >= 0 && DosRead(h, tail, 2) == 2;
    DosClose(h);
    return ok && tail[0] == '\r' && tail[1] == '\n';
}

// korveld.dat's first line, read without a lock, as every node reads it; false when
// there is no such file. A missing stamp is taken for yesterday's: it never equals
// today's, so the day is reset, as a file made to hold yesterday's sum would have it.
bool ReadDayStamp(Text<80>& stored) {
    stored.Clear();
    TextFile f;
    if (!TextOpenRead(f, DayFileName)) return false;
    TextReadLine(f, stored);
    TextClose(f);
    return true;
}

Text<11> TodaysStamp() {
    DosDate d = DosGetDate();
    return DayStampText(d.Year, d.Month, d.Day);
}
}  // namespace

Text<11> DayStampText(uint16_t year, uint8_t month, uint8_t day) {
    return DecimalText((int32_t)year + month + day);
}

Str CurrentLordDirectory() {
    Str dir = DosCurrentDir();
    if (dir.Len == 0 || dir[dir.Len - 1] != '\\') dir.Append('\\');
    return dir;
}

void SetLordDirectory(SquareDayRecord& rec, const Str& dir) {
    rec.Bytes[OffLordDirectory] = dir.Len;
    for (int i = 0; i < dir.Len; ++i) rec.Bytes[OffLordDirectory + 1 + i] = (uint8_t)dir[i];
}

Str LordDirectoryOf(const SquareDayRecord& rec) {
    Str r;
    r.Assign((const char*)rec.Bytes + OffLordDirectory + 1, rec.Bytes[OffLordDirectory]);
    return r;
}

// ---- Whole-file replacement -------------------------------------------------------
namespace {
// Where the extension of name starts (just past the dot), or -1 when it has none.
int ExtensionAt(const Str& name) {
    for (int i = name.Len - 1; i >= 0 && name[i] != '\\' && name[i] != ':'; --i)
        if (name[i] == '.') return i + 1;
    return -1;
}

Str WithExtension(const Str& name, const char* ext) {
    int at = ExtensionAt(name);
    Str r = at < 0 ? Cat(name, ".") : name.Sub(0, at);
    r.Append(ext);
    return r;
}

// The directory part of name, with its last backslash ("" for a bare name).
Str DirectoryPart(const Str& name) {
    int i = name.Len;
    while (i > 0 && name[i - 1] != '\\' && name[i - 1] != ':') --i;
    return name.Sub(0, i);
}

void SettleOnePending(const Str& name, const Str& pending, uint16_t wholeSize) {
    bool complete = wholeSize ? FileSize(pending.Data) == wholeSize : EndsWithLineEnd(pending.Data);
    if (!complete) { DosDelete(pending.Data); return; }
    if (DosRename(pending.Data, name.Data) == 0) return;
    DosDelete(name.Data);
    DosRename(pending.Data, name.Data);
}
}  // namespace

namespace {
// name with the extension kind and this node's number in two hex digits.
Str NodeFileName(const Str& name, char kind) {
    const char hex[] = "0123456789ABCDEF";
    char ext[4] = {kind, hex[DoorState.NodeNumber >> 4], hex[DoorState.NodeNumber & 15], 0};
    return WithExtension(name, ext);
}
}  // namespace

Str PendingFileName(const Str& name) { return NodeFileName(name, 'N'); }

namespace {
// data written to path and committed, or false and no file left: renamed in while its
// data was still on its way, a power cut could leave the name holding nothing.
bool WriteCommitted(const Str& path, const uint8_t* data, uint16_t size) {
    int16_t h = DosCreate(path.Data);
    if (h < 0) return false;
    int32_t written = DosWrite(h, data, size);
    bool committed = written == size && DosCommit(h) == 0;
    bool closed = DosClose(h) == 0;
    if (!committed || !closed) {   // disk full: keep the old file rather than a torn one
        DosDelete(path.Data);
        return false;
    }
    return true;
}
}  // namespace

bool WritePendingFile(const Str& name, const uint8_t* data, uint16_t size) {
    return WriteCommitted(PendingFileName(name), data, size);
}

bool PutPendingInPlace(const Str& name) {
    Str pending = PendingFileName(name);
    // The host's rename replaces in one step. DOS will not rename onto an existing
    // file, so there the old one goes first; an end between the two leaves the
    // complete pending file, which SettlePendingFiles puts in place at the next start.
    if (DosRename(pending.Data, name.Data) == 0) return true;
    if (!FileExists(pending.Data)) return false;
    DosDelete(name.Data);
    if (DosRename(pending.Data, name.Data) == 0) return true;
    if (FileExists(name.Data)) DosDelete(pending.Data);
    return false;
}

bool ReplaceFileWhole(const Str& name, const uint8_t* data, uint16_t size) {
    return WritePendingFile(name, data, size) && PutPendingInPlace(name);
}

void SettlePendingFiles(const Str& name, uint16_t wholeSize) {
    Str pattern = WithExtension(name, "N??");
    Str dir = DirectoryPart(name);
    Text<12> found;
    // Any node's leftover counts, not only this node's. One that cannot be
    // deleted stops the search rather than being found again and again.
    while (DosFindFirst(pattern.Data, 0, &found)) {
        Str pending = Cat(dir, found.Data);
        SettleOnePending(name, pending, wholeSize);
        if (FileExists(pending.Data)) return;
    }
}

// ---- The daily checks ------------------------------------------------------------------
namespace {
void ReportNotWritten(const Str& name) { ReportFileTrouble(Cat(name, " could not be written!")); }

// A new day's files are made before the square's lock under names of this node that
// no settling of pending files matches (KORVELSQ.P01 and KORVELD.P01 on node 1): made
// while the day's reset is not yet decided, they must never be put in by another node.
// Under the lock they are only renamed, so the lock is held for a few file calls.
Str PreparedFileName(const Str& name) { return NodeFileName(name, 'P'); }

bool WriteStampFile(const Str& path, const Text<11>& stamp) {
    uint8_t line[13];
    int n = 0;
    for (int i = 0; i < stamp.Len; ++i) line[n++] = (uint8_t)stamp[i];
    line[n++] = '\r';
    line[n++] = '\n';
    return WriteCommitted(path, line, (uint16_t)n);
}

// A prepared file put in name's place: in one rename where nothing stands there or
// the platform replaces in one step (the host); otherwise through this node's pending
// name, so an end between DOS's delete and rename leaves it complete and pending, for
// any node's settling to put in.
bool PutPreparedInPlace(const Str& prepared, const Str& name) {
    if (DosRename(prepared.Data, name.Data) == 0) return true;
    if (DosRename(prepared.Data, PendingFileName(name).Data) != 0) return false;
    return PutPendingInPlace(name);
}

// A directory's name as compared: capitals, one backslash between parts and at the end.
Str FoldedDirectory(const Str& dir) {
    Str r;
    for (int i = 0; i < dir.Len; ++i) {
        char c = dir[i] == '/' ? '\\' : UpperChar(dir[i]);
        if (c == '\\' && r.Len && r[r.Len - 1] == '\\') continue;
        r.Append(c);
    }
    if (r.Len && r[r.Len - 1] != '\\') r.Append('\\');
    return r;
}

// found (a listed name) and name have the same name before the extension, in any case.
bool SameBaseName(const Text<12>& found, const Str& name) {
    int from = DirectoryPart(name).Len, dot = ExtensionAt(name);
    int len = (dot < 0 ? name.Len + 1 : dot) - 1 - from;
    if (found.Len <= len || found[len] != '.') return false;
    for (int i = 0; i < len; ++i)
        if (UpperChar(found[i]) != UpperChar(name[from + i])) return false;
    return true;
}

// The pending files of both day files. When they are in one directory (the program
// in LORD's directory, as it is installed), one listing finds either kind, which a
// network share answers with one round trip where two names would cost two.
void SettleDayFiles(const Str& name) {
    if (FoldedDirectory(DirectoryPart(name)) == FoldedDirectory(CurrentLordDirectory())) {
        Str dir = DirectoryPart(name);
        Str pattern = Cat(dir, "KORVEL*.N??");
        Text<12> found;
        for (;;) {
            if (!DosFindFirst(pattern.Data, 0, &found)) return;
            Str pending = Cat(dir, found.Data);
            if (SameBaseName(found, name)) SettleOnePending(name, pending, SquareDayRecordSize);
            else if (SameBaseName(found, Str(DayFileName))) SettleOnePending(DayFileName, pending, 0);
            else break;   // a file of neither, listed first: each name is looked for alone
            if (FileExists(pending.Data)) return;   // one that cannot be deleted stops it
        }
    }
    SettlePendingFiles(DayFileName, 0);
    SettlePendingFiles(name, SquareDayRecordSize);
}

// The day's reset put in under the square's lock, by renames of what was prepared;
// false when nothing was put in (another node had reset the day meanwhile, or a step
// failed, which is reported).
bool NewDayUnderLock(const Str& name, const Str& record, const Str& stamp, const Text<11>& today) {
    SettleDayFiles(name);
    // Decided again under the lock: another node may have reset the day since this
    // one read the stamp, and flags raised after that reset must stay.
    Text<80> stored;
    ReadDayStamp(stored);
    if (stored == today) return false;
    // The whole reset is pending before the new stamp says the day has been reset: an
    // end before the stamp leaves yesterday's stamp, so the next start resets again;
    // an end after it leaves the complete reset pending, and every reader of the flags
    // settles pending files first.
    Str pending = PendingFileName(name);
    if (DosRename(record.Data, pending.Data) != 0) { ReportNotWritten(name); return false; }
    if (!PutPreparedInPlace(stamp, DayFileName)) {
        // Without the new stamp a reset would be made again at every start of the day,
        // each one clearing the flags of the visits before it; so none is made, and
        // the pending reset must not be settled by another node either. A stamp left
        // pending by DOS's delete and failed rename goes too: korveld.dat is missing
        // then, which the next start takes for yesterday's.
        DosDelete(pending.Data);
        DeleteIfExists(PendingFileName(Str(DayFileName)).Data);
        ReportNotWritten(DayFileName);
        return false;
    }
    if (!PutPendingInPlace(name)) ReportNotWritten(name);
    return true;
}

// This node's bytes of a whole korvelsq.dat on disk, written in place: the
// player's flag when it is raised here and not yet on disk, and the LORD directory
// when it differs. That is the file the whole record would give (the flags of the
// other players as the disk has them), but nothing else is written, so a node
// whose lock was broken while it stalled cannot undo another node's flag, and no
// new space is needed. False when the file is not exactly one record (onDisk untouched then);
// written tells whether the bytes reached it, changed whether any were written.
// The file is opened once for its size, the read and the write: over a network
// share each open and close is a round trip made under the lock.
bool WriteOwnSquareBytes(const Str& name, SquareDayRecord& onDisk, bool& written, bool& changed) {
    int16_t h = DosOpen(name.Data, OpenReadWrite);
    bool canWrite = h >= 0;
    // A file that will not open for writing (read-only) is still read: when none of
    // this node's bytes differ, nothing needs writing.
    if (!canWrite) h = DosOpen(name.Data, OpenRead);
    if (h < 0) return false;
    // One byte more than the record is asked for, so the read tells a file of exactly
    // one record: a longer file is repaired too (the whole record's write leaves 406
    // bytes).
    uint8_t got[SquareDayRecordSize + 1];
    if (DosRead(h, got, sizeof got) != SquareDayRecordSize) {
        DosClose(h);
        return false;
    }
    SquareDayRecord want;
    for (int i = 0; i < SquareDayRecordSize; ++i) want.Bytes[i] = got[i];
    SquareDayRecord had = want;
    int flagAt = -1;
    if (FlagIndexValid(RecordNumber)) {
        // Only ever raised here: clearing the flags is the day reset's business.
        flagAt = OffVisitedToday + RecordNumber;
        uint8_t mine = SquareDay.Bytes[flagAt];
        if (mine == 0 || mine == had.Bytes[flagAt]) flagAt = -1;
        else want.Bytes[flagAt] = mine;
    }
    SetLordDirectory(want, CurrentLordDirectory());
    uint16_t dirBytes = (uint16_t)(want.Bytes[OffLordDirectory] + 1);
    bool dirDiffers = false;
    for (uint16_t i = 0; i < dirBytes; ++i) dirDiffers |= want.Bytes[i] != had.Bytes[i];
    changed = flagAt >= 0 || dirDiffers;
    written = !changed || canWrite;
    if (changed && written && flagAt >= 0)
        written = DosSeek(h, flagAt, SeekStart) == flagAt && DosWrite(h, want.Bytes + flagAt, 1) == 1;
    if (changed && written && dirDiffers)
        written = DosSeek(h, OffLordDirectory, SeekStart) == OffLordDirectory &&
                  DosWrite(h, want.Bytes + OffLordDirectory, dirBytes) == dirBytes;
    if (DosClose(h) != 0 && changed) written = false;
    onDisk = written ? want : had;
    return true;
}
}  // namespace

void DeletePreparedDayFiles() {
    Str name = SquareDataFileName();
    const Str patterns[2] = {WithExtension(name, "P??"), WithExtension(Str(DayFileName), "P??")};
    for (const Str& pattern : patterns) {
        Str dir = DirectoryPart(pattern);
        Text<12> found;
        // One that cannot be deleted stops the search rather than being found again.
        while (DosFindFirst(pattern.Data, 0, &found)) {
            Str file = Cat(dir, found.Data);
            if (DosDelete(file.Data) != 0) break;
        }
    }
}

void CheckNewDay() {
    Text<11> today = TodaysStamp();
    Text<80> stored;
    // Once today's stamp is there the day's reset is done (its record in place, or
    // pending and settled by every reader of the flags), so no lock is taken.
    if (ReadDayStamp(stored) && stored == today) return;
    Str name = SquareDataFileName();
    SquareDayRecord fresh = SquareDay;
    SetLordDirectory(fresh, CurrentLordDirectory());
    ClearFlags(fresh);
    Str record = PreparedFileName(name), stamp = PreparedFileName(Str(DayFileName));
    if (!WriteCommitted(record, fresh.Bytes, SquareDayRecordSize)) { ReportNotWritten(name); return; }
    if (!WriteStampFile(stamp, today)) {
        DosDelete(record.Data);
        ReportNotWritten(DayFileName);
        return;
    }
    bool putIn = false;
    if (AcquireFileLock(name, false)) {   // without the lock (reported) no reset is made
        putIn = NewDayUnderLock(name, record, stamp, today);
        ReleaseFileLock(name);
    }
    if (putIn) {
        SquareDay = fresh;
        return;
    }
    // What was not put in goes after the lock is let go.
    DeleteIfExists(record.Data);
    DeleteIfExists(stamp.Data);
}

void CheckShopsClosed() {
    Str name = SquareDataFileName();
    // Whether the player has been today cannot be told without the lock, and
    // letting them in would pass a guess off as the answer. Reported already.
    if (!AcquireFileLock(name, false)) DosHalt(0);
    // Looked at only under the lock: a replacement in progress is finished (or its
    // leftover settled) first, so a file between delete and rename is never taken
    // for a missing one.
    SettlePendingFiles(name, SquareDayRecordSize);
    // A short file counts as one whose missing bytes are 0: nobody is stopped by them.
    // One that will not open is taken for a missing one (a directory of that name too).
    SquareDayRecord rec = {};
    int16_t h = DosOpen(name.Data, OpenRead);
    bool there = h >= 0;
    if (there) {
        DosRead(h, rec.Bytes, SquareDayRecordSize);
        DosClose(h);
    }
    ReleaseFileLock(name);
    if (!there) {
        ClearFlags(SquareDay);   // everyone is let in; the file is made at the end
        return;
    }
    SquareDay = rec;
    if (!FlagIndexValid(RecordNumber) || SquareDay.Bytes[OffVisitedToday + RecordNumber] != 1) return;
    DoorClearScreen();
    WriteLineColored("`0The Shops in Korvel`2 Square look like they are all closed");
    WriteLineColored("`2for the day. You decide it would be better to come back tomorrow.");
    MorePause();
    DosHalt(0);
}

void SaveSquareDay() {
    Str name = SquareDataFileName();
    if (!AcquireFileLock(name, false)) { ReportNotWritten(name); return; }
    SettlePendingFiles(name, SquareDayRecordSize);
    SquareDayRecord rec = SquareDay;
    bool written = false, changed = false;
    if (!WriteOwnSquareBytes(name, rec, written, changed)) {
        // No whole file on disk (missing or short): what this node holds replaces it.
        SetLordDirectory(rec, CurrentLordDirectory());
        written = ReplaceFileWhole(name, rec.Bytes, SquareDayRecordSize);
    }
    ReleaseFileLock(name);
    // The bytes written in place are committed once the lock is let go, as the
    // player's record is: a commit under the lock would make every node wait on it.
    if (written && changed) written = CommitFile(name.Data);
    if (written) SquareDay = rec; else ReportNotWritten(name);
}
