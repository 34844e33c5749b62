// The few software interrupts the program calls, answered as plain DOS 5 or later
// on a VGA would answer them. Tests replace them with VpcSetIntHandler.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Screen.h"

namespace {
uint8_t gCursorStart = 6, gCursorEnd = 7;

// How long the program's idle calls wait for input. Input ends a wait at once,
// whatever its length; the length only sets how often the program looks at what
// no descriptor announces (its clock and time limit, a serial device's modem
// lines). A caller sitting at a menu is quiet for long stretches and each wake
// costs the hundred polls of a key wait, so the wait doubles while nothing comes,
// up to a bound, and any input, or a delay the program paces itself with (the RIP
// probe, the lock retries), brings it back to the short one.
const int kIdleShortMs = 5, kIdleLongMs = 40;
int gIdleWaitMs = kIdleShortMs;
int64_t gDelayedAtIdle = 0;

void ProgramIdle() {
    int64_t delayed = VpcDelayedMs();
    if (delayed != gDelayedAtIdle) { gDelayedAtIdle = delayed; gIdleWaitMs = kIdleShortMs; }
    VpcIdle(gIdleWaitMs);
    if (VpcIdleFoundInput()) gIdleWaitMs = kIdleShortMs;
    else if (gIdleWaitMs < kIdleLongMs) gIdleWaitMs = gIdleWaitMs * 2 > kIdleLongMs ? kIdleLongMs : gIdleWaitMs * 2;
}

bool Monochrome() { return ScrGetMode() == 7; }

void Video(Registers& r) {
    switch (r.AH) {
        case 0x00: ScrSetMode(r.AL & 0x7F); break;
        case 0x01: gCursorStart = r.CH; gCursorEnd = r.CL; break;
        case 0x0F: r.AL = ScrGetMode(); r.AH = 80; r.BH = 0; break;
        case 0x12:
            // Alternate select, EGA information: a VGA with 256K, colour or mono display.
            if (r.BL == 0x10) { r.BH = Monochrome() ? 1 : 0; r.BL = 3; r.CX = 0x0009; }
            break;
        case 0x11:
            // Font information: the 8x16 VGA font (8x14 in mode 7), 25 rows.
            if (r.AL == 0x30) { r.CX = Monochrome() ? 14 : 16; r.DL = 24; }
            break;
        default: break;
    }
}
// Equipment list: floppy, maths coprocessor, initial video mode in bits 4-5
// (10b 80x25 colour, 11b 80x25 monochrome).
void Equipment(Registers& r) { r.AX = (uint16_t)(0x0007 | (Monochrome() ? 0x0030 : 0x0020)); }

// MS-DOS 6.22 without any multitasker.
void Dos(Registers& r) {
    switch (r.AX) {
        case 0x2B01: r.AL = 0xFF; break;                       // set date: 2B01h-4445h-5351h is no date
        case 0x3000: r.AL = 6; r.AH = 22; r.BH = 0xFF; r.BL = 0; r.CX = 0; break;   // OEM Microsoft
        case 0x3306: r.BL = 6; r.BH = 22; r.DL = 0; r.DH = 0x10; break;   // true version, DOS in HMA
        default: break;
    }
}
// No Windows: the install check leaves AL at 00h. DOS 5 and later answer the time
// slice release with AL = 00h, and on the host it is one of the idle calls.
void Multiplex(Registers& r) {
    if (r.AX == 0x1600) r.AL = 0x00;
    else if (r.AX == 0x1680) { ProgramIdle(); r.AL = 0x00; }
}
// The BIOS has no function 10h (DESQview's API): carry and AH = 86h. The pause's
// middle call is still an idle call on the host.
void Bios15(Registers& r) {
    if (r.AH == 0x10) {
        if (r.AX == 0x1000) ProgramIdle();
        r.AH = 0x86; r.Flags |= FlagCarry;
    }
}
void DosIdle(Registers&) { ProgramIdle(); }
void BareSerialBios(Registers& r) {
    // No FOSSIL resident: the BIOS serial service answers status only.
    if (r.AH == 0x04) r.AX = 0x0000;
    else if (r.AH == 0x03) r.AX = 0x6000;
}
}  // namespace

void HostInstallDefaultInts() {
    gCursorStart = 6; gCursorEnd = 7;
    gIdleWaitMs = kIdleShortMs; gDelayedAtIdle = 0;
    VpcSetIntHandler(0x10, Video);
    VpcSetIntHandler(0x11, Equipment);
    VpcSetIntHandler(0x14, BareSerialBios);
    VpcSetIntHandler(0x15, Bios15);
    VpcSetIntHandler(0x21, Dos);
    VpcSetIntHandler(0x28, DosIdle);
    VpcSetIntHandler(0x2F, Multiplex);
}
// The length of the program's next idle wait (tests).
int HostIdleWaitMs() { return gIdleWaitMs; }
uint8_t VpcCursorShapeStart() { return gCursorStart; }
uint8_t VpcCursorShapeEnd() { return gCursorEnd; }
