// The program's entry step and the module's exit step.
#include "game/Game.h"
#include "doorkit/Door.h"
#include "doorkit/ErrorLog.h"
#include "base/Number.h"
#include "base/TextFile.h"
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

void ReadInfoFile(const Str& node) {
    Str name("info.");
    name.Append(node);
    TextFile f;
    if (!TextOpenRead(f, name.Data)) return;
    for (int i = 0; i < 14; ++i) {
        if (!TextReadLine(f, InfoLines[i])) break;
    }
    TextClose(f);
}
}  // namespace

Str SquareDataFileName() { return Cat(ProgramDir, "\\korvelsq.dat"); }

int RunGame() {
    if (DosParamCount() < 1) ShowNotice();
    Str arg = DosParamStr(1);
    Str path = DosParamStr(0);
    ProgramDir = path.Len > 12 ? path.Sub(0, path.Len - 12) : Str();
    if (UpCaseText(arg) == "CONFIG") RunSetup();

    Str config("node");
    config.Append(arg); config.Append(".dat");
    DoorStart(config);
    ReadInfoFile(arg);

    DoorState.NodeNumber = (uint8_t)DecimalValue(arg);
    DoorState.StatusForeground = 14;
    DoorState.StatusBackground = 1;
    DoorState.TimeoutText = "**** TIMEOUT ****";
    DoorState.ProgramTitle = "F1=MENU  Korvel Square";
    DoorState.UserFirstName = StripColorCodes(Str(InfoLines[5]));
    DoorState.AnsiLocalOutput = true;

    SavedGameExitStep = DosGetExitStep();
    DosSetExitStep(SaveOnExit);
    RecordNumber = (int16_t)DecimalValue(Str(InfoLines[0]));

    AcquireFileLock("player.dat", true);
    int16_t h = DosOpen("player.dat", OpenRead);
    if (h >= 0) {
        DosSeek(h, (int32_t)RecordNumber * PlayerRecordSize, SeekStart);
        DosRead(h, Player.Bytes, PlayerRecordSize);
        DosClose(h);
    }
    ReleaseFileLock("player.dat");
    CheckNewDay();
    CheckShopsClosed();
    VisitSquare();
}

void SaveOnExit() {
    // Hand the chain on first: an end requested inside this step (player.dat gone)
    // still runs the kit's exit step after it.
    DosSetExitStep(SavedGameExitStep);
    Str dataFile = SquareDataFileName();
    AcquireFileLock(dataFile, false);
    Str dir = DosCurrentDir();
    if (dir.Len == 0 || dir[dir.Len - 1] != '\\') dir.Append('\\');
    SquareDay.Bytes[OffLordDirectory] = dir.Len;
    for (int i = 0; i < dir.Len; ++i) SquareDay.Bytes[OffLordDirectory + 1 + i] = (uint8_t)dir[i];
    int16_t h = DosCreate(dataFile.Data);
    if (h >= 0) { DosWrite(h, SquareDay.Bytes, SquareDayRecordSize); DosClose(h); }
    ReleaseFileLock(dataFile);

    AcquireFileLock("player.dat", true);
    h = DosOpen("player.dat", OpenReadWrite);
    if (h >= 0) {
        DosSeek(h, (int32_t)RecordNumber * PlayerRecordSize, SeekStart);
        DosWrite(h, Player.Bytes, PlayerRecordSize);
        DosClose(h);
    }
    ReleaseFileLock("player.dat");
    WriteErrorLog();
}
