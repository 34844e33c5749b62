// The exit chain and the run-time error record, the same on both platforms: one
// current exit step, run newest first until none is left, then the platform ends
// the program (PlatformEnd). An end asked for inside a step sets the new code and
// carries on with the rest of the chain.
#include "pc/Dos.h"
#include "pc/Platform.h"

namespace {
ExitStep gExitStep = nullptr;
int16_t gExitCode = 0;
bool gHasErrorAddr = false;
uint16_t gErrSeg = 0, gErrOff = 0;
bool gHalting = false;     // the exit chain is running
}  // namespace

ExitStep DosGetExitStep() { return gExitStep; }
void DosSetExitStep(ExitStep step) { gExitStep = step; }
int16_t DosExitCode() { return gExitCode; }
bool DosHasErrorAddress() { return gHasErrorAddr; }
void DosErrorAddress(uint16_t& s, uint16_t& o) { s = gErrSeg; o = gErrOff; }
void DosClearErrorAddress() { gHasErrorAddr = false; gErrSeg = gErrOff = 0; }

void DosHalt(int16_t code) {
    gExitCode = code;
    gHalting = true;
    // Each step is taken off the chain before it runs; a step that wants the chain
    // to go on puts the step it replaced back. An end requested inside a step lands
    // here again and simply carries on with whatever is current.
    while (ExitStep step = gExitStep) {
        gExitStep = nullptr;
        step();
    }
    PlatformEnd(gExitCode);
}

void DosRunError(int16_t code, uint16_t segment, uint16_t offset) {
    gHasErrorAddr = true; gErrSeg = segment; gErrOff = offset;
    DosHalt(code);
}

bool ExitChainRunning() { return gHalting; }

// Once the program is ending, the exit steps' own writes meet the same disk: the call
// just fails there and the chain goes on, so the error record is still shown, and an
// end that was clean so far ends with the error's code.
void ExitChainNoteError(int16_t code, uint16_t segment, uint16_t offset) {
    if (gExitCode != 0 || gHasErrorAddr) return;
    gHasErrorAddr = true; gErrSeg = segment; gErrOff = offset;
    gExitCode = code;
}

void ExitChainReset() {
    gExitStep = nullptr; gExitCode = 0; gHalting = false;
    DosClearErrorAddress();
}
