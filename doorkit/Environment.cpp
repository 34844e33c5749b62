// Which multitasker the node runs under and how to give it idle time, the RIP
// probe of the caller's terminal, and the local cursor shape. Every query is a
// real software interrupt, so the DOS program asks DESQview, Windows, OS/2 and NT
// themselves.
#include "doorkit/Environment.h"
#include "doorkit/Door.h"
#include "serial/Port.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

EnvironmentRecord Environment;

namespace {
const uint8_t IntVideo = 0x10, IntEquipment = 0x11, IntSystem = 0x15, IntDos = 0x21,
              IntDosIdle = 0x28, IntMultiplex = 0x2F;

const uint16_t kRipPollLimit = 667;     // polls of 2 ms after the first 222 ms
const uint16_t kRipReplyLength = 14;    // "RIPSCRIP" and six version digits

Registers Call(uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r = {};
    r.AX = ax; r.BX = bx; r.CX = cx; r.DX = dx;
    CpuIntr(n, r);
    return r;
}

const char* StartupLine(uint8_t multitasker) {
    switch (multitasker) {
        case MultitaskerDesqview: return "DESQview Detected";
        case MultitaskerWindows: return "Windows 3.xx Detected";
        case MultitaskerOs2: return "OS/2 Detected";
        case MultitaskerWindowsNt: return "Win/NT Detected";
        case MultitaskerDosNetwork: return "Dos 5.0 with Network Detected";
        case MultitaskerDos: return "Dos 5.0+ Detected";
        default: return "No Multiplexer Detected";
    }
}
}  // namespace

// ---- The queries ------------------------------------------------------------------
// Plain DOS takes this for a set-date call with an impossible date and says AL = FFh.
bool DesqviewInstalled() { return Call(IntDos, 0x2B01, 0, 0x4445, 0x5351).AL != 0xFF; }

bool WindowsEnhanced() {
    uint8_t al = Call(IntMultiplex, 0x1600).AL;
    return al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
}

void DosVersion(uint16_t& major, uint16_t& minor, uint16_t& os2Kind) {
    Registers r = Call(IntDos, 0x3000);
    major = r.AL; minor = r.AH;
    os2Kind = major == 10 ? 1 : major == 20 ? 2 : 0;
}

// NT's DOS box reports 5.50 as its true version.
uint16_t TrueDosVersion(bool& windowsNt) {
    Registers r = Call(IntDos, 0x3306);
    windowsNt = r.BX == 0x3205;
    return r.BL;
}

void DosIdle() { Call(IntDosIdle, 0); }
void ReleaseTimeSlice() { Call(IntMultiplex, 0x1680); }

// Switch to DESQview's stack, give up the slice, switch back.
void DesqviewPause() {
    Call(IntSystem, 0x101A);
    Call(IntSystem, 0x1000);
    Call(IntSystem, 0x1025);
}

// ---- Detection and time slicing ------------------------------------------------------
void EnvironmentInit() { DetectMultitasker(); }

void DetectMultitasker() {
    EnvironmentRecord& e = Environment;
    e = EnvironmentRecord();
    e.DesqviewFound = DesqviewInstalled();
    if (!e.DesqviewFound) e.WindowsFound = WindowsEnhanced();
    if (!e.DesqviewFound && !e.WindowsFound) {
        DosVersion(e.DosMajor, e.DosMinor, e.Os2Kind);
        if (e.Os2Kind == 1 || e.Os2Kind == 2) e.Os2Found = true;
        else if (e.DosMajor >= 5 && e.DosMajor <= 9) e.TrueDosMajor = TrueDosVersion(e.WindowsNtFound);
    }
    uint8_t m = MultitaskerNone;
    if (e.DesqviewFound) m = MultitaskerDesqview;
    else if (e.WindowsFound) m = MultitaskerWindows;
    else if (e.Os2Found) m = MultitaskerOs2;
    else if (e.WindowsNtFound) m = MultitaskerWindowsNt;
    else if (e.TrueDosMajor >= 5) m = MultitaskerDosNetwork;
    DoorState.Multitasker = m;
}

void GiveUpTimeSlice() {
    uint8_t m = DoorState.Multitasker;
    if (m == MultitaskerDesqview) DesqviewPause();
    else if (m >= MultitaskerWindows && m <= MultitaskerDosNetwork) ReleaseTimeSlice();
    else DosIdle();
}

void ShowMultitasker() {
    DoorSetColors(2, 0);
    LocalWriteLine(StartupLine(DoorState.Multitasker));
    GiveUpTimeSlice();
}

// ---- RIP probe ---------------------------------------------------------------------------
bool DetectRip() {
    DoorStateRecord& d = DoorState;
    if (d.LocalMode) return false;
    // Black on the caller's side, so a terminal that does not understand the query
    // shows nothing of it.
    DoorSendRemote("\x1b[0;30m\r\n", 9);
    LocalWriteLine("");
    LocalWriteLine("Checking for RIP");
    DoorSendRemote("\x1b[!", 3);
    DosDelay(222);
    Text<kRipReplyLength> reply;
    uint16_t polls = 0, received = 0;
    d.LastKeyRemote = false;
    do {
        uint8_t c = 0;
        ++polls;
        if (!PortCarrier()) HandleCarrierLoss();
        if (ReadRemoteChar(c)) d.LastKeyRemote = true;
        if (c != 0) { reply.Append((char)c); ++received; }
        else if (polls % 50 == 0) GiveUpTimeSlice();
        DosDelay(2);
    } while (received < kRipReplyLength && polls < kRipPollLimit);
    bool rip = reply.Len >= 3 && reply[0] == 'R' && reply[1] == 'I' && reply[2] == 'P';
    if (rip) {
        LocalWriteLine("Rip Detected");
        uint8_t extra = 0;
        if (ReadRemoteChar(extra)) d.LastKeyRemote = true;
    }
    DoorWriteLine("", 0);
    return rip;
}

// ---- Video ------------------------------------------------------------------------------
uint8_t VideoAdapter() {
    Registers r = Call(IntVideo, 0x1200, 0x0010);
    if (r.BX != 0x0010) return r.BH == 0 ? 3 : 2;
    uint8_t initialMode = (uint8_t)((Call(IntEquipment, 0).AL >> 4) & 3);
    return initialMode == 3 ? 0 : 1;
}

uint16_t CharacterHeight() {
    switch (VideoAdapter()) {
        case 0: return 14;
        case 1: return 8;
        default: return Call(IntVideo, 0x1130).CX;
    }
}

void HideCursor() { Call(IntVideo, 0x0100, 0, 0x2000); }

// A two-line underline at the bottom of the character cell.
void NormalCursor() {
    uint16_t h = CharacterHeight();
    uint16_t cx = (uint16_t)(((h - 2) & 0xFF) << 8 | ((h - 1) & 0xFF));
    Call(IntVideo, 0x0100, 0, cx);
}
