// The few software interrupts the program calls, answered as plain DOS 5 or later
// on a VGA would answer them. Tests replace them with VpcSetIntHandler.
#include "pc/host/VirtualPc.h"
#include "pc/Screen.h"

namespace {
uint8_t gCursorStart = 6, gCursorEnd = 7;

void Video(Registers& r) {
    switch (r.AH) {
        case 0x00: ScrSetMode(r.AL & 0x7F); break;
        case 0x01: gCursorStart = r.CH; gCursorEnd = r.CL; break;
        case 0x0F: r.AL = ScrGetMode(); r.AH = 80; r.BH = 0; break;
        case 0x12:
            if (r.BL == 0x10) { r.BH = 0; r.BL = 3; r.CX = 0x0009; }   // colour, 256K
            break;
        case 0x11:
            if (r.AL == 0x30) { r.CX = 16; r.DL = 24; }               // 8x16 font, 25 rows
            break;
        default: break;
    }
}
void Equipment(Registers& r) { r.AX = 0x0020 | 0x0001 | 0x0002 | 0x0004; }   // 80x25 colour
void Dos(Registers& r) {
    switch (r.AX) {
        case 0x2B01: r.AL = 0xFF; break;              // not DESQview: invalid date
        case 0x3000: r.AL = 5; r.AH = 0; r.BX = 0; break;
        case 0x3306: r.BL = 5; r.BH = 0; r.DX = 0; break;
        default: break;
    }
}
void Multiplex(Registers& r) {
    if (r.AX == 0x1600) r.AL = 0x00;                  // no Windows enhanced mode
    else if (r.AX == 0x1680) { VpcIdle(5); r.AL = 0x00; }
}
void Bios15(Registers& r) {
    if (r.AX == 0x1000) VpcIdle(5);                   // DESQview pause (harmless elsewhere)
}
void DosIdle(Registers&) { VpcIdle(5); }
void BareSerialBios(Registers& r) {
    // No FOSSIL resident: the BIOS serial service answers status only.
    if (r.AH == 0x04) r.AX = 0x0000;
    else if (r.AH == 0x03) r.AX = 0x6000;
}
}  // namespace

void HostInstallDefaultInts() {
    gCursorStart = 6; gCursorEnd = 7;
    VpcSetIntHandler(0x10, Video);
    VpcSetIntHandler(0x11, Equipment);
    VpcSetIntHandler(0x14, BareSerialBios);
    VpcSetIntHandler(0x15, Bios15);
    VpcSetIntHandler(0x21, Dos);
    VpcSetIntHandler(0x28, DosIdle);
    VpcSetIntHandler(0x2F, Multiplex);
}
uint8_t VpcCursorShapeStart() { return gCursorStart; }
uint8_t VpcCursorShapeEnd() { return gCursorEnd; }
