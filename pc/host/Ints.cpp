// The few software interrupts the program calls, answered as plain DOS 5 or later
// on a VGA would answer them. Tests replace them with VpcSetIntHandler.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Screen.h"

namespace {
uint8_t gCursorStart = 6, gCursorEnd = 7;

// How long the program's idle calls wait. Input ends a wait at once, whatever its
// length; the length only sets how often the program looks at what no descriptor
// announces. For a program waiting for a key that is its clock: the status line
// shows the time left to the second, and the kit's key wait draws it once in every
// ten of its idle calls. So while the program waits and the local screen is shown,
// one idle call in ten sleeps until the clock's next second and the nine after it
// return at once: whatever the phase of the key wait, its one status line drawing
// falls among those nine, a few polls after the second has changed, and the program
// wakes once a second. A headless node's status line is seen by nobody, and the
// nine calls that return at once are most of the processor time a waiting key costs
// (a hundred polls of the port each): there every idle call sleeps until the next
// second, so the time limit, counted in whole minutes, is looked at every ten
// seconds or at the next key. A program pacing itself with delays (the RIP probe,
// the lock retries) keeps short waits, so its own timing is not stretched.
const int kIdleShortMs = 5;
const int kIdleCallsPerDrawing = 10;   // the key wait's idle calls per status line drawing
const int kPastTheSecondMs = 1;    // wake just after the change, never just before
int gQuietCalls = 0;               // idle calls since the last wait to the second
int64_t gDelayedAtIdle = 0;

// The length of the next idle call's wait: 0 is none.
int NextIdleWaitMs() {
    if (VpcDelayedMs() != gDelayedAtIdle) return kIdleShortMs;
    if (gQuietCalls % kIdleCallsPerDrawing != 0 && HostLocalDisplay()) return 0;
    return VpcMsToNextSecond() + kPastTheSecondMs;
}

void ProgramIdle() {
    int wait = NextIdleWaitMs();
    int64_t delayed = VpcDelayedMs();
    if (delayed != gDelayedAtIdle) { gDelayedAtIdle = delayed; gQuietCalls = 0; }
    else ++gQuietCalls;
    VpcIdle(wait);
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
    gQuietCalls = 0; gDelayedAtIdle = 0;
    VpcSetIntHandler(0x10, Video);
    VpcSetIntHandler(0x11, Equipment);
    VpcSetIntHandler(0x14, BareSerialBios);
    VpcSetIntHandler(0x15, Bios15);
    VpcSetIntHandler(0x21, Dos);
    VpcSetIntHandler(0x28, DosIdle);
    VpcSetIntHandler(0x2F, Multiplex);
}
// The length of the program's next idle wait (tests).
int HostIdleWaitMs() { return NextIdleWaitMs(); }
uint8_t VpcCursorShapeStart() { return gCursorStart; }
uint8_t VpcCursorShapeEnd() { return gCursorEnd; }
