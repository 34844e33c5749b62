// The program's entry step and the module's exit step.
#include "game/Game.h"
#include "game/Buildings.h"
#include "doorkit/Door.h"
#include "doorkit/ErrorLog.h"
#include "base/Number.h"
#include "pc/TextFile.h"
#include "pc/Dos.h"

Str ProgramDir;
Text<30> InfoLines[14];
int16_t RecordNumber = 0;
PlayerRecord Player;
SquareDayRecord SquareDay;

namespace {
ExitStep SavedGameExitStep = nullptr;
// Set once the player's record is in memory: only then may the exit step write
// it back, and only over the record it came from.
bool PlayerLoaded = false;

// A decimal number from the whole text, 0 when it is not one.
int32_t DecimalValue(const Str& t) {
    int32_t v;
    if (t.Len == 0 || t.Find('$') >= 0) return 0;
    return ParseWholeNumber(t, v) ? v : 0;
}

void ShowNotice() {
    LocalWriteLineColored("`4Korvel Square");
    LocalWriteLineColored("");
    LocalWriteLineColored("`%Please run this with the CONFIG parameter to install or uninstall.");
    LocalWriteLineColored("Otherwise it must be run from LORD.");
    DosDelay(1000);
    DosHalt(0);
}

Str InfoFileName(const Str& node) { return Cat("info.", node.Data); }

// False when the file could not be opened (its lines then stay empty).
bool ReadInfoFile(const Str& node) {
    for (Text<30>& line : InfoLines) line.Clear();
    TextFile f;
    if (!TextOpenRead(f, InfoFileName(node).Data)) return false;
    for (int i = 0; i < 14; ++i) {
        if (!TextReadLine(f, InfoLines[i])) break;
    }
    TextClose(f);
    return true;
}

// The sysop's line about a call the module cannot serve, in the manner of the
// missing-file report: on the local screen and added to error.log; the caller sees
// nothing. The program ends with exit code 0.
[[noreturn]] void ReportBadCall(const Str& text) {
    LocalWriteLine(text.Data, text.Len);
    AppendErrorLogLine(text);
    DosHalt(0);
}

Str Trimmed(const Str& t) {
    int from = 0, to = t.Len;
    while (from < to && t[from] == ' ') ++from;
    while (to > from && t[to - 1] == ' ') --to;
    return t.Sub(from, to - from);
}

// The record number from the info file's first line. Anything but a plain decimal
// number from 0 to 149 would make the visit read and write another player's record
// (or index past the day flags), so such a call ends here.
int16_t CheckedRecordNumber(const Str& node, bool infoRead) {
    Str info = InfoFileName(node);
    if (!infoRead) ReportMissingFile(info);
    Str line = Trimmed(Str(InfoLines[0]));
    int32_t v;
    if (line.Len == 0 || line.Find('$') >= 0 || !ParseWholeNumber(line, v))
        ReportBadCall(Cat(Cat(info, " line 1 holds no record number: \""), line.Data).Append('"'));
    if (v < 0 || v >= SquareDayPlayers) {
        Str t = Cat(info, " gives record ");
        t.Append(DecimalText(v));
        t.Append(", outside 0 to 149!");
        ReportBadCall(t);
    }
    return (int16_t)v;
}

// The player's record, under the lock, from where it really is.
void LoadPlayer() {
    // Without the lock the record could be read half written, and nothing read
    // could be written back: the visit does not start. Reported already.
    if (!AcquireFileLock("player.dat", true)) DosHalt(0);
    int16_t h = DosOpen("player.dat", OpenRead);
    if (h < 0) {
        ReleaseFileLock("player.dat");
        ReportBadCall("player.dat could not be read!");
    }
    int32_t size = DosSeek(h, 0, SeekEnd);
    int32_t at = (int32_t)RecordNumber * PlayerRecordSize;
    bool whole = size >= at + PlayerRecordSize && DosSeek(h, at, SeekStart) == at &&
                 DosRead(h, Player.Bytes, PlayerRecordSize) == PlayerRecordSize;
    DosClose(h);
    ReleaseFileLock("player.dat");
    if (!whole) {
        Str t("Record ");
        t.Append(DecimalText(RecordNumber));
        t.Append(" is not in player.dat!");
        ReportBadCall(t);
    }
    PlayerLoaded = true;
}

// The record goes back over the one it was read from, and nowhere else.
void SavePlayer() {
    if (!PlayerLoaded) {
        // Never loaded: nothing of player.dat is touched. A player.dat that was
        // missing gets the same report again, as the start gave it.
        if (!FileExists("player.dat")) AcquireFileLock("player.dat", true);
        return;
    }
    bool written = AcquireFileLock("player.dat", true);
    if (written) {
        int16_t h = DosOpen("player.dat", OpenReadWrite);
        int32_t at = (int32_t)RecordNumber * PlayerRecordSize;
        written = h >= 0 && DosSeek(h, at, SeekStart) == at &&
                  DosWrite(h, Player.Bytes, PlayerRecordSize) == PlayerRecordSize;
        if (h >= 0 && DosClose(h) != 0) written = false;
        ReleaseFileLock("player.dat");
    }
    // A visit whose changes did not reach the file is not passed off as saved.
    if (!written) ReportFileTrouble("player.dat could not be written!");
}
}  // namespace

Str SquareDataFileName() { return Cat(ProgramDir, "\\korvelsq.dat"); }

int RunGame() {
    PlayerLoaded = false;
    if (DosParamCount() < 1) ShowNotice();
    Str arg = DosParamStr(1);
    Str path = DosParamStr(0);
    ProgramDir = path.Len > 12 ? path.Sub(0, path.Len - 12) : Str();
    if (UpperText(arg) == "CONFIG") RunSetup();

    Str config("node");
    config.Append(arg); config.Append(".dat");
    DoorStart(config);
    bool infoRead = ReadInfoFile(arg);

    DoorState.NodeNumber = (uint8_t)DecimalValue(arg);
    DoorState.StatusForeground = 14;
    DoorState.StatusBackground = 1;
    DoorState.TimeoutText = "**** TIMEOUT ****";
    DoorState.ProgramTitle = "F1=MENU  Korvel Square";
    DoorState.UserFirstName = StripColorCodes(Str(InfoLines[5]));
    DoorState.AnsiLocalOutput = true;

    SavedGameExitStep = DosGetExitStep();
    DosSetExitStep(SaveOnExit);
    RecordNumber = CheckedRecordNumber(arg, infoRead);

    LoadPlayer();
    CheckNewDay();
    CheckShopsClosed();
    VisitSquare();
}

void SaveOnExit() {
    // Hand the chain on first: an end requested inside this step (player.dat gone)
    // still runs the kit's exit step after it.
    DosSetExitStep(SavedGameExitStep);
    SaveSquareDay();
    SavePlayer();
    WriteErrorLog();
}
