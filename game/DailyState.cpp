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

// korvelsq.dat's one record; false (rec untouched) unless all 406 bytes are there.
bool ReadSquareDayFile(const Str& name, SquareDayRecord& rec) {
    int16_t h = DosOpen(name.Data, OpenRead);
    if (h < 0) return false;
    SquareDayRecord got;
    bool whole = DosRead(h, got.Bytes, SquareDayRecordSize) == SquareDayRecordSize;
    DosClose(h);
    if (whole) rec = got;
    return whole;
}

bool WriteDayStamp(const Text<11>& stamp) {
    uint8_t line[13];
    int n = 0;
    for (int i = 0; i < stamp.Len; ++i) line[n++] = (uint8_t)stamp[i];
    line[n++] = '\r';
    line[n++] = '\n';
    return ReplaceFileWhole(DayFileName, line, (uint16_t)n);
}

Text<11> TodaysStamp(int32_t adjust) {
    DosDate d = DosGetDate();
    return DecimalText((int32_t)d.Year + d.Month + d.Day + adjust);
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

Str PendingFileName(const Str& name) {
    const char hex[] = "0123456789ABCDEF";
    char ext[4] = {'N', hex[DoorState.NodeNumber >> 4], hex[DoorState.NodeNumber & 15], 0};
    return WithExtension(name, ext);
}

bool WritePendingFile(const Str& name, const uint8_t* data, uint16_t size) {
    Str pending = PendingFileName(name);
    int16_t h = DosCreate(pending.Data);
    if (h < 0) return false;
    int32_t written = DosWrite(h, data, size);
    // Committed before it can take the old file's place: renamed in while its data
    // was still on its way, a power cut could leave the name holding nothing.
    bool committed = written == size && DosCommit(h) == 0;
    bool closed = DosClose(h) == 0;
    if (!committed || !closed) {   // disk full: keep the old file rather than a torn one
        DosDelete(pending.Data);
        return false;
    }
    return true;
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

// The stamp and the reset, under the square's lock: a node that decided "new day"
// clears the flags before any other node can raise one, so no flag raised after
// the decision is cleared by it.
void NewDayUnderLock(const Str& name) {
    SettlePendingFiles(DayFileName, 0);
    // A missing stamp file is made to hold yesterday's sum, so the test below resets.
    if (!FileExists(DayFileName)) WriteDayStamp(TodaysStamp(-1));
    Text<80> stored;
    TextFile f;
    if (TextOpenRead(f, DayFileName)) {
        TextReadLine(f, stored);
        TextClose(f);
    }
    Text<11> today = TodaysStamp(0);
    if (stored == today) return;
    SettlePendingFiles(name, SquareDayRecordSize);
    SetLordDirectory(SquareDay, CurrentLordDirectory());
    ClearFlags(SquareDay);
    // The whole reset is on the disk, under this node's pending name, before the new
    // stamp says the day has been reset: an end before the stamp leaves yesterday's
    // stamp, so the next start resets again; an end after it leaves the complete
    // reset pending, and every reader of the flags settles pending files first.
    if (!WritePendingFile(name, SquareDay.Bytes, SquareDayRecordSize)) { ReportNotWritten(name); return; }
    // Without the new stamp a reset would be made again at every start of the day,
    // each one clearing the flags of the visits before it; so none is made, and the
    // pending reset must not be settled by another node either.
    if (!WriteDayStamp(today)) {
        DosDelete(PendingFileName(name).Data);
        ReportNotWritten(DayFileName);
        return;
    }
    if (!PutPendingInPlace(name)) ReportNotWritten(name);
}

// This node's bytes of a whole korvelsq.dat on disk, written in place: the
// player's flag when it is raised here and not yet on disk, and the LORD directory
// when it differs. That is the file the whole record would give (the flags of the
// other players as the disk has them), but nothing else is written, so a node
// whose lock was broken while it stalled cannot undo another node's flag, and no
// new space is needed. False when the file is not exactly one record (onDisk untouched then);
// written tells whether the bytes reached it, changed whether any were written.
bool WriteOwnSquareBytes(const Str& name, SquareDayRecord& onDisk, bool& written, bool& changed) {
    SquareDayRecord want;
    // A longer file is repaired too: the whole record's write leaves 406 bytes.
    if (FileSize(name.Data) != SquareDayRecordSize || !ReadSquareDayFile(name, want)) return false;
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
    written = true;
    changed = flagAt >= 0 || dirDiffers;
    if (changed) {
        int16_t h = DosOpen(name.Data, OpenReadWrite);
        written = h >= 0;
        if (written && flagAt >= 0)
            written = DosSeek(h, flagAt, SeekStart) == flagAt && DosWrite(h, want.Bytes + flagAt, 1) == 1;
        if (written && dirDiffers)
            written = DosSeek(h, OffLordDirectory, SeekStart) == OffLordDirectory &&
                      DosWrite(h, want.Bytes + OffLordDirectory, dirBytes) == dirBytes;
        if (h >= 0 && DosClose(h) != 0) written = false;
    }
    onDisk = written ? want : had;
    return true;
}
}  // namespace

void CheckNewDay() {
    Str name = SquareDataFileName();
    if (!AcquireFileLock(name, false)) return;   // reported; no reset without the lock
    NewDayUnderLock(name);
    ReleaseFileLock(name);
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
    bool there = FileExists(name.Data);
    // A short file counts as one whose missing bytes are 0: nobody is stopped by them.
    SquareDayRecord rec = {};
    if (there) {
        int16_t h = DosOpen(name.Data, OpenRead);
        if (h >= 0) {
            DosRead(h, rec.Bytes, SquareDayRecordSize);
            DosClose(h);
        }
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
