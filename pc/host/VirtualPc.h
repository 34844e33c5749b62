// The virtual PC's own controls: what tests, tools and the host main() use to set
// the machine up and look inside it. The program itself never includes this.
#pragma once
#include <stdint.h>
#include <functional>
#include <string>
#include <vector>
#include "pc/Cpu.h"

// Raised in test mode when the program ends (DosHalt after the exit chain).
struct ProgramEnded { int Code; };

// ---- Machine life ----------------------------------------------------------------
// Cold boot: clears the screen, keyboard, files' state, exit chain, vectors, handlers,
// devices registered with VpcOnReset, and the clock mode. testMode: DosHalt throws
// ProgramEnded instead of leaving the process.
void VpcReset(bool testMode = true);
// Runs body as the program (catching its end); returns the exit code. Test mode only.
int VpcRun(const std::function<void()>& body);
// Devices that must be reset with the machine (UART models, PICs, lines).
void VpcOnReset(const std::function<void()>& reset);

// ---- Program arguments and directories -----------------------------------------------
void VpcSetArgs(const std::vector<std::string>& args);   // ParamStr(1..n)
// Host directory the program is taken to live in (ParamStr(0) = C:<dir>\KORVELSQ.EXE).
void VpcSetProgramDir(const std::string& hostDir);
// DOS name to host path (separators, drive letter, case-blind lookup of existing names).
std::string VpcHostPath(const char* dosName);
// Host path to DOS form: "/tmp/lord" -> "C:\tmp\lord".
std::string VpcDosPath(const std::string& hostPath);

// ---- Clock ---------------------------------------------------------------------------
// Fake clock: DosGetDate/DosGetTime read it and DosDelay advances it at once.
void VpcSetClock(int year, int month, int day, int hour, int minute, int second, int hundredths = 0);
void VpcAdvanceClock(int64_t milliseconds);
void VpcUseRealClock();
bool VpcFakeClock();
int64_t VpcDelayedMs();          // total of all DosDelay calls since reset
int VpcMsToNextSecond();         // until the clock's seconds change (1 to 1000)

// ---- Keyboard and screen ---------------------------------------------------------------
void VpcTypeKeys(const std::string& keys);     // plain bytes into the BIOS buffer
// A test whose keys are all typed ahead: f runs when the program waits for a key with
// none left in the buffer (f should end the run, e.g. throw ProgramEnded, after saying
// what the program was waiting at), so a script short of keys fails at once. Cleared
// by the machine's reset.
void VpcOnKeysRanOut(const std::function<void()>& f);
void VpcTypeExtended(uint8_t scanCode);        // 0 then the scan code (F1 = 59 .. F10 = 68)
size_t VpcKeysWaiting();
std::string VpcScreenRow(int y);               // 80 characters of row y (1..25), CP437 bytes
uint8_t VpcAttrAt(int x, int y);
uint8_t VpcCharAt(int x, int y);
std::string VpcScreenText();                   // 25 rows joined with '\n', right blanks cut
int VpcBellCount();
uint32_t VpcScreenWrites();   // screen changes so far (cell writes, scrolls, clears)
uint8_t VpcCursorShapeStart();                 // CH of the last INT 10h AH=01h (bit 5 = hidden)
uint8_t VpcCursorShapeEnd();
// Draws the local screen on the sysop's terminal (ncurses) and reads its keys.
bool VpcTerminalOpen(int inFd, int outFd);
void VpcTerminalClose();
void VpcTerminalPump();                        // redraw changed cells, read keys
// A message of the host's own for the sysop (stderr); held back while the terminal is
// drawn and written after the last screen.
void HostTerminalMessage(const std::string& text);
// Rings the sysop's terminal bell (nothing when no terminal is drawn).
void HostTerminalBell();
// Keeps a copy of the screen (4000 bytes: character, attribute per cell) in a file.
void VpcSetScreenDump(const std::string& path);
// No local screen is drawn and nobody can type at it (the program's own start-up
// says so; a test that types keys leaves it off).
void VpcSetHeadless(bool on);

// ---- Buses and interrupts --------------------------------------------------------------
using PortIn = std::function<uint8_t(uint16_t port)>;
using PortOut = std::function<void(uint16_t port, uint8_t value)>;
void VpcMapPorts(uint16_t first, uint16_t count, PortIn in, PortOut out);
// The interrupt controllers: returns the vector of the highest pending unmasked IRQ and
// puts it in service, or -1. Installed by the PIC model.
void VpcSetInterruptController(const std::function<int()>& acknowledge);
bool VpcInterruptsEnabled();
void VpcDeliverInterrupts();                   // at the well-defined points
// Software interrupt handlers (INT n from CpuIntr). Replacing one lets a test play
// DESQview, Windows, a FOSSIL driver...
using IntHandler = std::function<void(Registers&)>;
void VpcSetIntHandler(uint8_t n, IntHandler h);
IntHandler VpcGetIntHandler(uint8_t n);
// Calls into CpuIntr are recorded here (vector, registers in), once a test has
// switched the record on with VpcSetIntLogging(true); it stays on across resets.
// Off by default: the program records nothing.
struct IntCall { uint8_t Vector; Registers In; };
void VpcSetIntLogging(bool on);
const std::vector<IntCall>& VpcIntLog();
void VpcClearIntLog();

// ---- Idle ------------------------------------------------------------------------------
// The idle calls (INT 28h, INT 2Fh AX=1680h, DESQview pause) block in poll(2) on these
// descriptors and the terminal, for at most maxMs (up to the clock's next second).
void VpcAddIdleFd(int fd);
void VpcRemoveIdleFd(int fd);
void VpcIdle(int maxMs);
int VpcIdleCount();
void VpcSetIdleEnabled(bool on);               // off: idle calls return at once (benchmarks)
// Whether the last idle call found input (a key in the buffer, a descriptor ready)
// rather than running out its time.
bool VpcIdleFoundInput();
// Checked at every well-defined point: a pending SIGHUP/SIGTERM/SIGINT ends the program.
void VpcCheckSignals();
// A signal is waiting for the next VpcCheckSignals (for waits that must end on one).
bool VpcSignalPending();
void VpcInstallSignalHandlers();
// Called when SIGHUP arrives (lines drop their carrier); installed by the line layer.
void VpcOnHangup(const std::function<void()>& f);

// ---- Run-time errors from host faults (Faults.cpp) ------------------------------------------
// Runs body with the host's faults captured: SIGFPE becomes run-time error 200 (205 to
// 207 for floating point), SIGSEGV near the stack pointer 202, any other SIGSEGV,
// SIGBUS or SIGILL 216. The exit chain then runs from here, on the main line, and the
// program ends with the error's number; the location is the faulting instruction's
// offset in the program image, high word as segment, low word as offset. The host
// main() runs the program inside it; tests run a visit inside it.
void VpcGuardFaults(const std::function<void()>& body);
bool VpcFaultGuardActive();
// A run-time error located at where (an address in the program), as a fault gives.
[[noreturn]] void VpcRaiseRunError(int16_t code, const void* where);
// The most bytes HeapAlloc may hand out at once (-1: no limit, also after VpcReset);
// an allocation past it ends the program with run-time error 203.
void VpcSetHeapLimit(long bytes);
// Makes the disk under hostDir (an absolute host path) fail every
// change (create, open for writing, delete, rename) with the errno err: EROFS plays
// a write-protected disk (run-time error 150), EIO a failing device (160). Reads and
// files already open are untouched. Cleared by VpcReset; an empty hostDir clears it.
void VpcSetDiskFault(const std::string& hostDir, int err);
// Directory listings made so far to find a name in another spelling than asked.
long VpcCaseBlindSearches();
// Called as a file is opened for writing or created (host path), before the call
// acts: tests play another node acting at that very moment. Null: none. Cleared by
// VpcReset.
void VpcSetWriteOpenHook(const std::function<void(const std::string& hostPath)>& hook);

// ---- Settings ----------------------------------------------------------------------------
// The machine's wiring, read by the host main() from the file named by KORVELSQ_PC or
// from korvelsq.pc in the current directory: "key = value" lines, ";" or "#" comments.
void VpcLoadSettings(const std::string& path);
void VpcSetSetting(const std::string& key, const std::string& value);
std::string VpcSetting(const std::string& key, const std::string& fallback = "");
// Wires the COM ports and the FOSSIL driver to host lines as the settings say.
void HostWireLines();
