// The CONFIG run: adds the module to LORD's 3RDPARTY.DAT or takes it out again,
// on the local screen and keyboard only (the door kit is not started).
#include "game/Game.h"
#include "game/LockFile.h"
#include "game/Reports.h"
#include "doorkit/Door.h"
#include "pc/TextFile.h"
#include "pc/Dos.h"
#include "pc/Screen.h"

namespace {
Str LordPath;   // the LORD directory, ending in "\" once accepted

const char kEntryMark[] = "KORVELSQ";
const int kEntryMarkLen = 8;
const int32_t kMostOtherLines = 1998;   // LORD's menu has no room for more
const int kPathRoom = 240;              // leaves room for the file names joined to it

// ---- 3RDPARTY.DAT, streamed ------------------------------------------------------
// The list is never held in memory: it is copied line by line into a new file, so
// a list of any length and lines of any length come through whole.

struct LineFacts {
    bool Comment = false;   // first character ";"
    bool Entry = false;     // "KORVELSQ" anywhere in the line
};

// Passes one line from r to w (when w is open), ended with CR LF whatever ended
// it in the file. False at the end of the text.
bool PassLine(TextFile& r, TextWriter& w, LineFacts& facts) {
    if (TextEof(r)) return false;
    facts = LineFacts();
    int matched = 0;
    bool first = true;
    for (int c; (c = TextLineByte(r)) >= 0;) {
        if (first) facts.Comment = c == ';';
        first = false;
        // The mark has no repeated letter, so a mismatch can only restart at its "K".
        if (c == kEntryMark[matched]) ++matched;
        else matched = c == kEntryMark[0] ? 1 : 0;
        if (matched == kEntryMarkLen) { facts.Entry = true; matched = 0; }
        TextPut(w, (char)c);
    }
    TextPut(w, "\r\n", 2);
    return true;
}

Str ListName() { return Cat(LordPath, "3rdparty.dat"); }

struct ListScan {
    bool Opened = false;
    int32_t OtherLines = 0;   // lines not starting with ";" (empty lines too)
    int32_t FirstEntry = 0;   // line numbers from 1; 0 = none
    int32_t LastEntry = 0;
};

ListScan ScanList(bool stopAtEntry) {
    ListScan scan;
    TextFile r;
    TextWriter none;   // never opened: the lines are only looked at
    if (!TextOpenReadWhole(r, ListName().Data)) return scan;
    scan.Opened = true;
    LineFacts facts;
    for (int32_t line = 1; PassLine(r, none, facts); ++line) {
        if (facts.Entry) {
            if (!scan.FirstEntry) scan.FirstEntry = line;
            scan.LastEntry = line;
            if (stopAtEntry) break;
        }
        if (!facts.Comment) ++scan.OtherLines;
    }
    TextClose(r);
    return scan;
}

// Writes the new list beside the old one and puts it in place in one step where
// the platform can, so a crash leaves either the old list or the new one.
bool PutNewListInPlace(const Str& fresh) {
    Str list = ListName();
    if (DosRename(fresh.Data, list.Data) == 0) return true;
    // DOS renames only onto a free name: keep the old list aside until the new one is in.
    Str old = Cat(LordPath, "3rdparty.old");
    DosDelete(old.Data);
    if (DosRename(list.Data, old.Data) != 0) return false;
    if (DosRename(fresh.Data, list.Data) != 0) { DosRename(old.Data, list.Data); return false; }
    DosDelete(old.Data);
    return true;
}

// Copies the list without the lines dropFrom and dropFrom + 1 (0: keeps them all),
// then adds the module's entry when asked.
bool RewriteList(int32_t dropFrom, bool addEntry) {
    Str fresh = Cat(LordPath, "3rdparty.new");
    TextFile r;
    TextWriter w;
    if (!TextOpenReadWhole(r, ListName().Data)) return false;
    if (!TextCreate(w, fresh.Data)) { TextClose(r); return false; }
    TextWriter skip;   // never opened: a dropped line goes nowhere
    LineFacts facts;
    for (int32_t line = 1;; ++line) {
        bool dropped = dropFrom && (line == dropFrom || line == dropFrom + 1);
        if (!PassLine(r, dropped ? skip : w, facts)) break;
    }
    TextClose(r);
    if (addEntry) {
        TextPutLine(w, Cat(ProgramDir, "KORVELSQ *"));
        TextPutLine(w, Str("`@Korvel Square"));
    }
    if (TextFinish(w) && PutNewListInPlace(fresh)) return true;
    DosDelete(fresh.Data);
    return false;
}

// ---- Local screen and keyboard ---------------------------------------------------
void EmptyLine() { LocalWriteLine("", 0); }

[[noreturn]] void StopSetup() { DosHalt(0); }

// One key; an extended key (0 and its scan code) comes back as 0, so that a
// cursor key whose scan code happens to be a letter's code is not taken for it.
uint8_t ReadKey() {
    uint8_t k = KbdReadKey();
    if (k == 0) KbdReadKey();
    return k;
}

void WaitForMore() {
    LocalWriteLineColored("`2<`0MORE`2>");
    ReadKey();
}

[[noreturn]] void LeaveUnchanged() {
    EmptyLine();   // ends the line typed so far
    LocalWriteLineColored("`2CONFIG left; nothing was changed.");
    StopSetup();
}

// CONFIG's path prompt, typed on the local keyboard: Backspace takes back a
// character, Enter ends the line, Esc leaves CONFIG with nothing changed (the
// prompt is asked again until a directory holds 3rdparty.dat, so it needs a way
// out); at most kPathRoom characters. (The local logon's name prompt is the kit's
// own editor, LogonReadLine.)
Str SetupReadLine() {
    Str line;
    for (;;) {
        uint8_t k = ReadKey();
        if (k == 13) break;
        if (k == 27) LeaveUnchanged();
        if (k == 8) {
            if (line.Len) { line.Truncate(line.Len - 1); LocalWrite("\b \b", 3); }
        } else if (k >= 32 && k != 127 && line.Len < kPathRoom) {
            line.Append((char)k);
            LocalWrite((const char*)&k, 1);
        }
    }
    LocalWriteLine("", 0);
    return line;
}

[[noreturn]] void ListMissing() {
    EmptyLine();
    LocalWriteLineColored(Cat(Cat("`4", ListName().CStr()), " could not be read!"));
    LocalWriteLineColored("`2The LORD directory kept in korvelsq.dat no longer holds it.");
    LocalWriteLineColored(Cat(Cat("`2Delete `%", SquareDataFileName().CStr()),
                              " `2and run CONFIG again to give the path."));
    StopSetup();
}

[[noreturn]] void ListNotWritten() {
    EmptyLine();
    LocalWriteLineColored(Cat(Cat("`4", ListName().CStr()), " could not be written!"));
    LocalWriteLineColored("`2It has been left as it was.");
    StopSetup();
}

// ---- korvelsq.dat ----------------------------------------------------------------
Str StoredLordDirectory() {
    Str dir;
    Str name = SquareDataFileName();
    if (!AcquireFileLock(name, false)) return dir;   // reported; the directory is asked for
    SettlePendingFiles(name, SquareDayRecordSize);
    SquareDayRecord rec = {};
    int16_t h = DosOpen(name.Data, OpenRead);
    if (h >= 0) {
        if (DosRead(h, rec.Bytes, SquareDayRecordSize) != SquareDayRecordSize) rec = SquareDayRecord{};
        DosClose(h);
    }
    ReleaseFileLock(name);
    return LordDirectoryOf(rec);
}

void WriteFreshSquareRecord() {
    SquareDayRecord rec = {};
    SetLordDirectory(rec, LordPath);
    Str name = SquareDataFileName();
    if (!AcquireFileLock(name, false)) return;   // reported
    bool written = ReplaceFileWhole(name, rec.Bytes, SquareDayRecordSize);
    ReleaseFileLock(name);
    if (!written) ReportFileTrouble(Cat(name, " could not be written!"));
}

void AnnounceInNews() {
    Str news = Cat(LordPath, "lognow.txt");
    TextWriter w;
    if (!TextOpenAppend(w, news.Data)) return;
    TextPutLine(w, Str("`2  The Shops in `@Korvel Square `2had their grand opening today!"));
    TextPutLine(w, Str("`.                                `2-`0=`2-`0=`2-`0=`2-"));
    TextFinish(w);
}

// Asks for the LORD directory until one holds 3rdparty.dat.
void AskForLordPath() {
    for (;;) {
        EmptyLine();
        LocalWriteColored("  `3Please enter the path to LORD `0(`$C:\\LORD`0)`!:`% ");
        LordPath = SetupReadLine();
        if (LordPath.Empty()) LordPath = "C:\\lord\\";
        EmptyLine();
        LocalWriteColored("`2Path is...");
        if (LordPath[LordPath.Len - 1] != '\\') LordPath.Append('\\');
        if (FileExists(ListName().Data)) { LocalWriteLineColored("`0VERIFIED!"); return; }
        LocalWriteLineColored("`4INVALID");
        LocalWriteLineColored(Cat(Cat("`2No `%3RDPARTY.DAT `2was found as `%", ListName().CStr()),
                                  "`2; Esc leaves CONFIG."));
        LordPath.Clear();
        // korvelsq.dat may have appeared meanwhile (another CONFIG run): it wins.
        LordPath = StoredLordDirectory();
        if (!LordPath.Empty()) return;
    }
}
}  // namespace

void RunSetup() {
    ScrClear();
    LocalWriteLineColored("                    `4Korvel Setup");
    EmptyLine();
    LordPath = StoredLordDirectory();
    if (LordPath.Empty()) AskForLordPath();
    if (!InstallModule()) StopSetup();
    for (;;) {
        ScrClear();
        LocalWriteLineColored("`5(`2U`5)`2ninstall `4Korvel Square");
        LocalWriteLineColored("`5(`2Q`5)`2uit CONFIG");
        uint8_t k = ReadKey();
        if (k == 'Q' || k == 'q' || k == 255) StopSetup();
        if (k == 'U' || k == 'u') UninstallModule();
    }
}

bool InstallModule() {
    ListScan scan = ScanList(true);
    if (!scan.Opened) ListMissing();
    if (scan.FirstEntry) return true;
    if (scan.OtherLines > kMostOtherLines) {
        ScrClear();
        LocalWriteLine("You have too many Lord IGMs installed!");
        EmptyLine();
        LocalWriteLine("Please remove one of them from the 3RDPARTY.DAT file.");
        StopSetup();
    }
    if (!RewriteList(0, true)) ListNotWritten();
    AnnounceInNews();
    EmptyLine();
    LocalWriteLineColored("`%Installed!");
    EmptyLine();
    WaitForMore();
    WriteFreshSquareRecord();
    return false;
}

void UninstallModule() {
    ListScan scan = ScanList(false);
    if (!scan.Opened) ListMissing();
    if (!scan.LastEntry) {
        LocalWriteLine("Korvel Square is not installed yet!");
        StopSetup();
    }
    if (!RewriteList(scan.LastEntry, false)) ListNotWritten();
    Str data = SquareDataFileName();
    if (FileExists(data.Data)) DosDelete(data.Data);
    DeletePreparedDayFiles();
    LocalWriteLineColored("`%Uninstalled!");
    WaitForMore();
}
