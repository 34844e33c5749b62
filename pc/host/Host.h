// What one file of the virtual PC offers the others (pc/host only; tests reach the
// machine through VirtualPc.h). The serial models have their own, SerialDevices.h.
#pragma once
#include <stdint.h>
#include <string>

// ---- Cold boot (VpcReset, Machine.cpp) -------------------------------------------------
void HostResetScreen();          // Screen.cpp: blank cells, whole window, mode 3, no bells
void HostResetKeyboard();        // Screen.cpp: the BIOS buffer emptied
void HostResetClock();           // Clock.cpp: the real clock again
void HostResetFiles();           // Files.cpp: lock waits and counts forgotten
void HostInstallDefaultInts();   // Ints.cpp: the software interrupt handlers

// ---- Screen and keyboard (Screen.cpp) --------------------------------------------------
void HostPushKey(uint8_t k);     // one byte into the BIOS buffer (the terminal's keys)
// The cell at absolute x 1..80, y 1..25, unchecked (the terminal draws from it).
void HostCell(int x, int y, uint8_t& ch, uint8_t& attr);

// ---- The sysop's terminal (Terminal.cpp) -----------------------------------------------
void HostTerminalPump();         // redraws changed cells, reads keys
void HostTerminalShutdown();     // the last screen kept on the terminal, curses closed
int HostTerminalInFd();          // -1 while no terminal is drawn

// ---- A caller on standard I/O (RawTerminal.cpp) ------------------------------------------
// Standard input and output that are a terminal go to raw mode, their settings kept.
void HostStdioTerminalRaw();
// Puts those settings back (the program's end; also run at exit()).
void HostRestoreTerminals();

// ---- Idle (Machine.cpp, Ints.cpp) ------------------------------------------------------
// Sends what the lines gather (before the machine waits).
void HostFlushLines();
// Waits until a line or the terminal has input (true), or timeoutMs pass.
bool HostPollInputs(int timeoutMs);
// The same for timeoutNs nanoseconds, as one system call: a wait that finds nothing
// counts HostQuietWaits up, and a line read before the wait need not be read again
// until it ends (Lines.h).
bool HostWaitInputsNs(int64_t timeoutNs);
// The length of the program's next idle wait in milliseconds (Ints.cpp; tests).
int HostIdleWaitMs();
// Whether anything shows the local screen: the sysop's terminal, or a screen dump file.
bool HostLocalDisplay();

// ---- Files and disks (Files.cpp, Faults.cpp) -------------------------------------------
// A write-protected disk and a failing device are DOS critical errors: they end the
// program with 150 + the critical-error code at once, as the DOS runtime's INT 24h
// handler does. A full disk is not one: a write comes back short.
[[noreturn]] void HostCriticalError(int criticalCode);
// The same met while the exit chain runs: the call fails and the chain goes on
// (ExitChainNoteError keeps the code when the end was clean so far).
void HostNoteCriticalError(int criticalCode);
// Whether the exit chain is running, so a disk fault fails its call instead.
bool HostHalting();
// The errno a faulty disk gives a change under hostPath (VpcSetDiskFault), or 0.
int HostInjectedDiskError(const std::string& hostPath);
// The lock statistics written at the end when the settings ask for them.
void HostWriteLockStats();
