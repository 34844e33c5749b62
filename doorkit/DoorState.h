// The door kit's one record of the current call.
#pragma once
#include <stdint.h>
#include "base/Text.h"
#include "pc/Dos.h"

// What the caller's terminal shows (DoorState.GraphicsMode).
enum GraphicsModeCode : uint8_t {
    GraphicsPlain = 1,         // plain text
    GraphicsBelowAnsi = 2,     // a level below ANSI (JUMPER.DAT, DORINFO)
    GraphicsAnsi = 3,          // ANSI in colour
    GraphicsAboveAnsi = 4,     // a DORINFO value one above ANSI
    GraphicsRip = 5,           // RIP
};
// DoorState.GraphicsOption: RIP asked for on the command line (the switch /R).
enum : uint8_t { GraphicsRipWanted = 4 };

struct DoorStateRecord {
    // Caller, BBS and call set-up (configuration, switches, drop files).
    uint8_t NodeNumber = 1;            // BBS node of this call, >= 1 after DoorStart
    uint8_t BbsType = 1;               // a BbsTypeCode (doorkit/BbsTypes.h)
    Str DropFilePath;                  // directory of the drop file, ends in a backslash, or empty
    bool LocalMode = false;            // no remote side at all
    uint8_t ComPort = 0;               // 1 = COM1 .. 4 = COM4, 0 = none
    int32_t BaudRate = 0;              // line speed the BBS reported
    int32_t LockedBaud = 0;            // speed to program instead of BaudRate; 0 = use BaudRate
    bool UseFossil = false;            // FOSSIL driver instead of the internal UART driver
    uint16_t PortBaseSetting[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};  // I/O base of COM1..COM4
    uint8_t PortIrqSetting[4] = {4, 3, 4, 3};                    // IRQ line of COM1..COM4
    Text<30> UserFirstName;            // upper case after DoorStart; the game replaces it
    Text<30> UserLastName;
    Text<30> SysopFirstName = "TERVIN";
    Text<30> SysopLastName = "WENDLE";
    Text<70> BbsName = "TERVINS WORLD BBS";
    Str PauseCode = "@PAUSE@";         // stored only
    uint16_t SecurityLevel = 0;
    uint8_t GraphicsMode = 0;          // a GraphicsModeCode; 0 until a reader sets it
    bool DorinfoGraphicsPlusOne = false;
    int16_t MinutesAllowed = 0;        // at most MaxTime after the drop-file reader
    uint16_t MaxTime = 1440;           // upper bound for MinutesAllowed
    uint8_t GraphicsOption = 0;        // GraphicsRipWanted or 0

    // Screen and behaviour settings.
    Text<60> ProgramTitle = "Another Quorin 7.0 Door Game";
    uint8_t StatusForeground = 7;
    uint8_t StatusBackground = 1;
    bool StatusLineEnabled = true;     // status refresh and time limit while waiting for keys
    bool LocalColor = true;            // colours reach the local screen
    bool LocalScreenOff = false;       // nothing drawn locally; output only moves the cursor
    bool AnsiLocalOutput = false;      // local output through the ANSI interpreter
    bool SliceReleaseOption = false;   // plain DOS 5+: release with INT 2Fh instead of INT 28h
    uint8_t ScreenLines = 25;          // last row is the status line
    uint16_t SavedTextMode = 3;        // video mode found at start, restored at exit

    // Run-time state of output and input.
    uint8_t CurrentForeground = 7;     // 0..31, what the remote terminal shows
    uint8_t CurrentBackground = 0;     // 0..7
    int16_t LocalForeground = 7;
    int16_t LocalBackground = 0;
    uint16_t StartHour = 0, StartMinute = 0, StartSecond = 0;   // local clock at call start
    int16_t TimeAdjustment = 0;        // minutes added (F7) or taken (F8)
    uint8_t MinimumMinutesLeft = 1;    // the call ends when fewer minutes are left
    // The inactivity time-out (INACTIVITY): the call ends after this many minutes
    // without a key; 0: never. QuietSeconds is the time without one so far, counted
    // from the clock readings of the key waits (QuietClock, seconds into the day;
    // -1: the next wait starts a fresh reading).
    uint16_t InactivityMinutes = 0;
    int32_t QuietSeconds = 0;
    int32_t QuietClock = -1;
    Str TimeoutText;                   // non-empty: show the time-limit notice
    Str StackedCommands;               // rest of a ";"-separated line
    bool CommandStacking = true;
    bool LastKeyRemote = false;
    int16_t PollCounter = 0;           // polls of the current key wait
    bool HelpLineShown = false;
    bool StatusRedrawNeeded = true;
    bool InChat = false;
    bool PortOpenFlag = false;         // the kit opened the port and must flush and close it
    ExitStep SavedExitProc = nullptr;  // exit step current before DoorStart
    uint8_t Multitasker = 0;           // environment found at start (Multitasker* in doorkit/Environment.h)
};

extern DoorStateRecord DoorState;
