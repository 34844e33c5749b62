// Once a day per player: korveld.dat remembers the day of the last reset,
// korvelsq.dat holds a flag per player record and the LORD directory.
#include "game/Game.h"
#include "doorkit/Door.h"
#include "base/Number.h"
#include "base/TextFile.h"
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

void WriteDayStamp(const Text<11>& stamp) {
    uint8_t line[13];
    int n = 0;
    for (int i = 0; i < stamp.Len; ++i) line[n++] = (uint8_t)stamp[i];
    line[n++] = '\r';
    line[n++] = '\n';
    ReplaceFileWhole(DayFileName, line, (uint16_t)n);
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
Str PendingFileName(const Str& name) {
    Str r(name);
    if (r.Len) r[r.Len - 1] = 'N';
    return r;
}

bool ReplaceFileWhole(const Str& name, const uint8_t* data, uint16_t size) {
    Str pending = PendingFileName(name);
    int16_t h = DosCreate(pending.Data);
    if (h < 0) return false;
    int32_t written = DosWrite(h, data, size);
    DosClose(h);
    if (written != size) {   // disk full: keep the old file rather than a torn one
        DosDelete(pending.Data);
        return false;
    }
    // The host's rename replaces in one step. DOS will not rename onto an existing
    // file, so there the old one goes first; an end between the two leaves the
    // complete pending file, which SettlePendingFile puts in place at the next start.
    if (DosRename(pending.Data, name.Data) == 0) return true;
    if (!FileExists(pending.Data)) return false;
    DosDelete(name.Data);
    if (DosRename(pending.Data, name.Data) == 0) return true;
    if (FileExists(name.Data)) DosDelete(pending.Data);
    return false;
}

void SettlePendingFile(const Str& name, uint16_t wholeSize) {
    Str pending = PendingFileName(name);
    if (!FileExists(pending.Data)) return;
    bool complete = wholeSize ? FileSize(pending.Data) == wholeSize : EndsWithLineEnd(pending.Data);
    if (!complete) { DosDelete(pending.Data); return; }
    if (DosRename(pending.Data, name.Data) == 0) return;
    DosDelete(name.Data);
    DosRename(pending.Data, name.Data);
}

// ---- The daily checks ------------------------------------------------------------------
void CheckNewDay() {
    SettlePendingFile(DayFileName, 0);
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
    WriteDayStamp(today);

    SetLordDirectory(SquareDay, CurrentLordDirectory());
    Str name = SquareDataFileName();
    AcquireFileLock(name, false);
    ClearFlags(SquareDay);
    ReplaceFileWhole(name, SquareDay.Bytes, SquareDayRecordSize);
    ReleaseFileLock(name);
}

void CheckShopsClosed() {
    Str name = SquareDataFileName();
    if (FileExists(PendingFileName(name).Data)) {
        AcquireFileLock(name, false);
        SettlePendingFile(name, SquareDayRecordSize);
        ReleaseFileLock(name);
    }
    if (!FileExists(name.Data)) {
        ClearFlags(SquareDay);
        return;
    }
    AcquireFileLock(name, true);
    // A short file counts as one whose missing bytes are 0: nobody is stopped by them.
    SquareDayRecord rec = {};
    int16_t h = DosOpen(name.Data, OpenRead);
    if (h >= 0) {
        DosRead(h, rec.Bytes, SquareDayRecordSize);
        DosClose(h);
    }
    SquareDay = rec;
    ReleaseFileLock(name);
    if (!FlagIndexValid(RecordNumber) || SquareDay.Bytes[OffVisitedToday + RecordNumber] != 1) return;
    DoorClearScreen();
    WriteLineColored("`0The Shops in Korvel`2 Square look like they are all closed");
    WriteLineColored("`2for the day. You decide it would be better to come back tomorrow.");
    MorePause();
    DosHalt(0);
}

void SaveSquareDay() {
    Str name = SquareDataFileName();
    AcquireFileLock(name, false);
    SettlePendingFile(name, SquareDayRecordSize);
    SquareDayRecord rec = SquareDay;   // no whole file on disk: what this node holds
    if (ReadSquareDayFile(name, rec) && FlagIndexValid(RecordNumber)) {
        // Only ever raised here: clearing the flags is the day reset's business, and
        // a flag another node set while this one ran must survive.
        uint8_t mine = SquareDay.Bytes[OffVisitedToday + RecordNumber];
        if (mine != 0) rec.Bytes[OffVisitedToday + RecordNumber] = mine;
    }
    SetLordDirectory(rec, CurrentLordDirectory());
    ReplaceFileWhole(name, rec.Bytes, SquareDayRecordSize);
    ReleaseFileLock(name);
    SquareDay = rec;
}
