// Start-up and end of the call.
#include "doorkit/Door.h"
#include "doorkit/Ansi.h"
#include "doorkit/Config.h"
#include "doorkit/DropFile.h"
#include "doorkit/Environment.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "pc/Screen.h"
#include "pc/Dos.h"

namespace {
// Clears all 25 rows, then narrows the window to ScreenLines - 1 rows, so with 25 lines output
// stays in rows 1 to 24 and off the status line. ScreenLines must be set before the call.
void ClearLocalWindow() {
    ScrWindow(1, 1, 80, 25);
    ScrClear();
    ScrWindow(1, 1, 80, (uint8_t)(DoorState.ScreenLines - 1));
}
}  // namespace

void DoorKitInit() {
    UartInit();
    PortLayerInit();
    EnvironmentInit();
}

void DoorOpenPort() {
    PortOpen(DoorState.ComPort);
    // A locked speed wins over the reported one: LockedBaud 38400 with BaudRate 2400 programs
    // 38400.
    PortSetBaud(DoorState.LockedBaud != 0 ? DoorState.LockedBaud : DoorState.BaudRate);
    DoorState.PortOpenFlag = true;
}

// PortOpenFlag makes a repeated call do nothing. With XFossil set, the output is flushed but the
// port stays open.
void DoorClosePort() {
    if (!DoorState.PortOpenFlag) return;
    PortFlushOutput();
    if (!PortLayer.XFossil) PortClose(DoorState.ComPort);
    DoorState.PortOpenFlag = false;
}

void DoorExitHandler() {
    if (!DoorState.LocalMode) DoorClosePort();
    if (ScrGetMode() != DoorState.SavedTextMode) ScrSetMode((uint8_t)DoorState.SavedTextMode);
    NormalCursor();
    DosSetExitStep(DoorState.SavedExitProc);
}

void DoorStart(const Str& configFileName) {
    DoorStateRecord& d = DoorState;
    Str name(configFileName);
    AnsiResetParser();
    d.SavedTextMode = ScrGetMode();
    d.AnsiLocalOutput = false; d.ScreenLines = 25; d.PollCounter = 0;
    d.HelpLineShown = false; d.InChat = false;
    ClearLocalWindow();
    d.NodeNumber = 1; d.StatusForeground = 7; d.StatusBackground = 1; d.GraphicsOption = 0;
    d.ComPort = 0; d.StackedCommands.Clear(); d.PortOpenFlag = false;
    // The earlier exit step is saved before ours replaces it, since DoorExitHandler puts it back.
    d.SavedExitProc = DosGetExitStep();
    DosSetExitStep(DoorExitHandler);
    d.StatusRedrawNeeded = true;
    // Defaults go in before the configuration is read, so they cannot overwrite a port setting
    // made there.
    PortGetDefaultTable(d.PortBaseSetting, d.PortIrqSetting);
    ReadDoorConfig(name);
    d.ScreenLines = 25;
    ClearLocalWindow();
    LocalSetForeground(7);
    LocalSetBackground(0);
    DosTime now = DosGetTime();
    d.StartHour = now.Hour; d.StartMinute = now.Minute; d.StartSecond = now.Second;
    d.QuietSeconds = 0; d.QuietClock = -1;
    // Must come before the port is opened: the readers set LocalMode, ComPort and the speeds used
    // below.
    ReadDropFile(d.BbsType);
    PortSetTable(d.PortBaseSetting, d.PortIrqSetting);
    if (!d.LocalMode) {
        if (d.UseFossil) PortUseFossil(); else PortUseInternal();
        DoorOpenPort();
    }
    if (d.UseFossil && !d.LocalMode && !PortLayer.PortOpened) {
        LocalWriteLine("");
        LocalWriteLine("Fossil was not initialized properly! You should change to INTERNAL");
        LocalWriteLine("communications routines.");
        DosDelay(1500);
    }
    // Comes after ReadDropFile, whose readers assign GraphicsMode. A local RIP request also skips
    // DetectRip.
    if (d.GraphicsOption == GraphicsRipWanted && d.LocalMode) d.GraphicsMode = GraphicsRip;
    if (d.GraphicsMode != GraphicsRip && DetectRip()) d.GraphicsMode = GraphicsRip;
    // The setters skip a colour that is already current. With status colours 7 on 1, the
    // foreground call sends nothing and the background call sends ESC[44m.
    d.CurrentForeground = 7;
    d.CurrentBackground = 0;
    if (d.GraphicsMode == GraphicsAnsi) {
        DoorSetForeground(d.StatusForeground);
        DoorSetBackground(d.StatusBackground);
    }
    d.TimeAdjustment = 0; d.MinimumMinutesLeft = 1; d.TimeoutText.Clear();
    d.UserFirstName = UpperText(d.UserFirstName);
    d.UserLastName = UpperText(d.UserLastName);
    d.CommandStacking = true;
    if (d.NodeNumber == 0) d.NodeNumber = 1;
    if (!d.SliceReleaseOption && d.Multitasker == MultitaskerDosNetwork) d.Multitasker = MultitaskerDos;
    ShowMultitasker();
}
