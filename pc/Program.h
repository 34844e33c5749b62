// The program's entry: the platform's start-up hands over to it once the machine
// is ready (pc/dos/Start.S after the runtime's start, the host main() inside its
// fault guard), and it ends through DosHalt. The module keeps it in game/Main.cpp;
// each DOS helper tool in pc/dos/tools/ has its own. C linkage, so the start-up
// code calls it by its plain name.
#pragma once

extern "C" void ProgramStart();
