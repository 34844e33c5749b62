// The program's entry step and the module's exit step.
#include "game/Game.h"
#include "game/Buildings.h"
#include "game/Reports.h"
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
}  // namespace

Str SquareDataFileName() { return Cat(ProgramDir, "\\korvelsq.dat"); }

int RunGame() {
    ForgetPlayer();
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
    // The player's record is on the disk before the day flag: an end between the two
    // keeps the visit and lets the player in again, where the other order would lose
    // the visit and still keep the player out until tomorrow. A record that was never
    // read touches nothing; a player.dat that was missing at the start is reported
    // again after the square's file is written, as the start reported it.
    bool loaded = PlayerIsLoaded();
    if (loaded) SavePlayer();
    SaveSquareDay();
    if (!loaded) SavePlayer();
    WriteErrorLog();
}
