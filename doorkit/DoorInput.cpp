// Keys from the caller's line and the local keyboard, the time account, the
// status line and the sysop's function keys.
#include "doorkit/Door.h"
#include "doorkit/Environment.h"
#include "doorkit/ErrorLog.h"
#include "serial/Port.h"
#include "pc/Screen.h"
#include "pc/Dos.h"
#include "base/Number.h"

namespace {
// Scan codes of the sysop's function keys.
enum : uint8_t {
    ScanF1 = 59, ScanF2 = 60, ScanF7 = 65, ScanF8 = 66, ScanF10 = 68,
};
enum : uint8_t { KeyBackspace = 8, KeyReturn = 13, KeyCtrlA = 1, KeyCtrlN = 14 };

const uint8_t StatusTimeColumn = 74;

// " F1=Help Toggel | F2=Chat | F7=+5Min | F8=-5Min | F10=Eject |" with CP437 bars.
const char HelpLine[] =
    " F1=Help Toggel \xB3 F2=Chat \xB3 F7=+5Min \xB3 F8=-5Min \xB3 F10=Eject \xB3";

// Codes a typed line never keeps as themselves.
bool InLineFilter(uint8_t c) {
    return (c >= 1 && c <= 7) || (c >= 10 && c <= 12) || (c >= 14 && c <= 31) || c >= 127;
}

int32_t SecondsOfDay(uint16_t h, uint16_t m, uint16_t s) {
    return (int32_t)h * 3600L + (int32_t)m * 60L + (int32_t)s;
}

int32_t GrantedMinutes() {
    return (int32_t)DoorState.MinutesAllowed + DoorState.TimeAdjustment;
}

// Seconds the call has lasted at the clock reading now. The clock gives only the
// time of day, so a reading earlier than the start is either the next day or a
// clock that was set back. A call still running more than an hour past its grant
// cannot have crossed midnight with the time limit watching, so such a reading
// means the clock went back to before the start: the call counts from zero again
// until the clock passes the start, and the caller gains exactly the step.
int32_t CallSeconds(const DosTime& now) {
    const DoorStateRecord& d = DoorState;
    uint16_t h, m, s;
    ElapsedTime(now.Hour, now.Minute, now.Second, d.StartHour, d.StartMinute, d.StartSecond, h, m, s);
    int32_t used = SecondsOfDay(h, m, s);
    bool beforeStart = SecondsOfDay(now.Hour, now.Minute, now.Second) <
                       SecondsOfDay(d.StartHour, d.StartMinute, d.StartSecond);
    if (beforeStart && used > GrantedMinutes() * 60L + 3600L) used = 0;
    return used;
}

int16_t MinutesLeftAt(const DosTime& now) {
    return (int16_t)(GrantedMinutes() - CallSeconds(now) / 60L);
}

// Status-row text goes straight into the cells: a write through the window would
// scroll the whole screen when it reached the bottom-right corner.
void PutStatusText(uint8_t column, const char* s, int len) {
    uint8_t attr = ScrGetAttr();
    uint8_t row = DoorState.ScreenLines;
    for (int i = 0; i < len && column + i <= 80; ++i)
        ScrPutCell((uint8_t)(column + i), row, (uint8_t)s[i], attr);
}
template <int N> void PutStatusText(uint8_t column, const Text<N>& t) { PutStatusText(column, t.Data, t.Len); }

void ClearStatusFrom(uint8_t column) {
    ScrGotoXY(column, DoorState.ScreenLines);
    ScrClearEol();
}

// What the status row's drawing saves of the caller's window and puts back. The
// attribute is kept as well as the two local colours: the local ANSI interpreter
// sets it without them, and the text after the refresh must keep its colour.
struct LocalView { uint8_t X, Y, Attr; int16_t Foreground, Background; };

LocalView EnterStatusRow() {
    LocalView v;
    v.X = ScrWhereX(); v.Y = ScrWhereY();
    v.Attr = ScrGetAttr();
    HideCursor();
    ScrWindow(1, 1, 80, DoorState.ScreenLines);
    v.Foreground = DoorState.LocalForeground;
    v.Background = DoorState.LocalBackground;
    LocalSetForeground(DoorState.StatusForeground);
    LocalSetBackground(DoorState.StatusBackground);
    return v;
}

void LeaveStatusRow(const LocalView& v) {
    LocalSetForeground(v.Foreground);
    LocalSetBackground(v.Background);
    ScrSetAttr(v.Attr);
    ScrWindow(1, 1, 80, (uint8_t)(DoorState.ScreenLines - 1));
    ScrGotoXY(v.X, v.Y);
    if (!DoorState.LocalScreenOff) NormalCursor();
}

void DrawNameAndTitle() {
    const DoorStateRecord& d = DoorState;
    ClearStatusFrom(1);
    Str name(d.UserFirstName);
    name.Append(' ');
    name.Append(d.UserLastName);
    PutStatusText(1, name);
    Str title(d.ProgramTitle);
    title.Append(" - Node ");
    title.Append(NumberText(d.NodeNumber));
    PutStatusText((uint8_t)(40 - title.Len / 2), title);
}

void DrawTimeLeft(int32_t secondsLeft) {
    Str t;
    if (secondsLeft < 0) { t.Append('-'); secondsLeft = -secondsLeft; }
    t.Append(DecimalText(secondsLeft / 60));
    t.Append(':');
    int32_t sec = secondsLeft % 60;
    if (sec < 10) t.Append('0');
    t.Append(DecimalText(sec));
    ClearStatusFrom(StatusTimeColumn);
    PutStatusText(StatusTimeColumn, t);
}

// The inactivity time-out looks at the clock on the first poll of a key wait and
// then every this many polls (a power of two: the poll counter may be negative).
const int16_t QuietCheckPolls = 64;
const int32_t SecondsPerDay = 86400L;

[[noreturn]] void EndForInactivity() {
    LocalWriteLine("");
    Str line(ExitReasonText(ExitInactivity));
    line.Append(", returning to BBS.");
    LocalWriteLine(line.Data, line.Len);
    DosHalt(0);
}

// Adds the time since the last reading to the time without a key. A reading that is
// more than half a day on is a clock set back, and counts nothing.
void CheckInactivity() {
    DoorStateRecord& d = DoorState;
    DosTime t = DosGetTime();
    int32_t now = SecondsOfDay(t.Hour, t.Minute, t.Second);
    if (d.QuietClock >= 0) {
        int32_t step = (now - d.QuietClock + SecondsPerDay) % SecondsPerDay;
        if (step < SecondsPerDay / 2) d.QuietSeconds += step;
    }
    d.QuietClock = now;
    if (d.QuietSeconds >= (int32_t)d.InactivityMinutes * 60L) EndForInactivity();
}

[[noreturn]] void EndForTime() {
    NormalCursor();
    if (!DoorState.TimeoutText.Empty()) DoorWriteLine("(*** Time limit exceeded ***)");
    DoorWriteLine("");
    DosHalt(0);
}
}  // namespace

void DoorReadKey(uint8_t& key) {
    do { WaitForKey(key); } while (key == KeyCtrlA || key == KeyCtrlN);
}

bool ReadRemoteChar(uint8_t& ch) {
    if (!PortCharReady()) { ch = 0; return false; }
    PortReceiveChar(ch);
    return true;
}

void WaitForKey(uint8_t& key) {
    DoorStateRecord& d = DoorState;
    d.PollCounter = 0;
    key = 0;
    d.LastKeyRemote = false;
    while (key == 0) {
        uint8_t k = 0;
        bool remoteKey = false;
        if (!d.LocalMode) {
            if (!PortCarrier()) HandleCarrierLoss();
            if (ReadRemoteChar(k)) { d.LastKeyRemote = true; remoteKey = k != 0; }
        }
        // A local key waits for the next poll rather than overwrite the caller's
        // key taken in this one.
        if (!remoteKey && KbdKeyPressed()) {
            ReadLocalKey(k);
            if (k != 0) d.LastKeyRemote = false;
        }
        if (d.InactivityMinutes != 0) {
            if (k != 0) { d.QuietSeconds = 0; d.QuietClock = -1; }
            else if (d.QuietClock < 0 || (d.PollCounter & (QuietCheckPolls - 1)) == 0) CheckInactivity();
        }
        if (k != 0) key = k;
        else if (d.PollCounter % 100 == 99) GiveUpTimeSlice();
        // A 16-bit counter: with the status line off it wraps from 32767 to -32768,
        // and no idle call falls on a negative count.
        d.PollCounter = (int16_t)(uint16_t)((uint16_t)d.PollCounter + 1u);
        if (d.StatusLineEnabled) {
            if (d.PollCounter == 1) UpdateStatusLine();
            if (d.PollCounter > 1000) d.PollCounter = 0;
        }
    }
}

void ReadLocalKey(uint8_t& key) {
    key = KbdReadKey();
    if (key == 0 && KbdKeyPressed()) SysopKey(KbdReadKey(), key);
}

void SysopKey(uint8_t scan, uint8_t& key) {
    DoorStateRecord& d = DoorState;
    key = 0;
    switch (scan) {
        case ScanF1: ToggleHelpLine(); break;
        case ScanF2:
            if (d.InChat) break;
            d.InChat = true;
            SysopChat();
            d.InChat = false;
            key = 3;
            break;
        case ScanF7: d.TimeAdjustment = (int16_t)(d.TimeAdjustment + 5); break;
        case ScanF8: d.TimeAdjustment = (int16_t)(d.TimeAdjustment - 5); break;
        case ScanF10: SysopEject(); DosHalt(0);
        default: break;   // F3..F6, F9 and every other extended key do nothing
    }
}

void DoorReadLine(Str& line) {
    DoorStateRecord& d = DoorState;
    // A stacked piece is handed out even when empty ("a;;b"), so that what is left
    // of the stacked line never comes after a line typed later.
    bool stacked = !d.StackedCommands.Empty();
    line.Clear();
    NextStackedCommand(line);
    if (stacked) {
        DoorWrite(line);
    } else {
        uint8_t c;
        do {
            DoorReadKey(c);
            if (InLineFilter(c)) c = '.';
            if (c != KeyReturn && c != KeyBackspace) {
                line.Append((char)c);
                DoorWrite((const char*)&c, 1);
            } else if (c == KeyBackspace && !line.Empty()) {
                line.Truncate(line.Len - 1);
                DoorWrite("\b \b", 3);
            }
        } while (c != KeyReturn);
        if (d.CommandStacking && line.Find(';') >= 0) {
            d.StackedCommands = line;
            NextStackedCommand(line);
        }
    }
    DoorWriteLine("");
}

void NextStackedCommand(Str& line) {
    Str& rest = DoorState.StackedCommands;
    if (rest.Empty()) { line.Clear(); return; }
    int at = rest.Find(';');
    if (at < 0) { line = rest; rest.Clear(); return; }
    line = rest.Sub(0, at);
    rest = rest.Sub(at + 1);
}

void ElapsedTime(uint16_t nh, uint16_t nm, uint16_t ns, uint16_t sh, uint16_t sm, uint16_t ss,
                 uint16_t& hours, uint16_t& minutes, uint16_t& seconds) {
    if (nh < sh) nh = (uint16_t)(nh + 24);   // the call crossed midnight
    int32_t d = SecondsOfDay(nh, nm, ns) - SecondsOfDay(sh, sm, ss);
    // Earlier in the start's own hour: the clock was set back; nothing has elapsed.
    if (d < 0) d = 0;
    hours = (uint16_t)(d / 3600L);
    d %= 3600L;
    minutes = (uint16_t)(d / 60L);
    seconds = (uint16_t)(d % 60L);
}

int16_t MinutesLeft() { return MinutesLeftAt(DosGetTime()); }

void UpdateStatusLine() {
    DoorStateRecord& d = DoorState;
    LocalView view = EnterStatusRow();
    if (d.StatusRedrawNeeded) {
        DrawNameAndTitle();
        d.StatusRedrawNeeded = false;
    }
    DosTime now = DosGetTime();
    if (MinutesLeftAt(now) < (int16_t)d.MinimumMinutesLeft) {
        // The notice goes where the caller's text goes, not over the status row.
        LeaveStatusRow(view);
        EndForTime();
    }
    DrawTimeLeft(GrantedMinutes() * 60L - CallSeconds(now));
    LeaveStatusRow(view);
}

void ToggleHelpLine() {
    DoorStateRecord& d = DoorState;
    LocalView view = EnterStatusRow();
    ClearStatusFrom(1);
    PutStatusText(1, HelpLine, (int)sizeof HelpLine - 1);
    LeaveStatusRow(view);
    if (d.HelpLineShown) {
        d.StatusRedrawNeeded = true;
        d.HelpLineShown = false;
    } else {
        d.HelpLineShown = true;
    }
}

void HandleCarrierLoss() {
    LocalWriteLine("");
    LocalWriteLine("Carrier Dropped, returning to BBS.");
    DosHalt(0);
}

void SysopEject() {
    DoorWriteLine("");
    DoorWriteLine("");
    DoorSetColors(15, 0);
    DoorWrite("The SYSOP has terminated the game and is returning you to the BBS!");
    GiveUpTimeSlice();
    DosDelay(500);
    GiveUpTimeSlice();
}
