// DOS services as the program sees them. One implementation per platform:
// pc/host/ (the virtual PC on POSIX) and pc/dos/ (real DOS through INT 21h).
#pragma once
#include <stdint.h>
#include "base/Text.h"

// ---- Program, arguments, directories -------------------------------------
// Number of program arguments (ParamStr(1..n)). Called by the game and the kit's switch reader.
int DosParamCount();
// Argument n as typed; n = 0 is the program's full DOS path (e.g. C:\LORD\KORVELSQ.EXE).
Str DosParamStr(int n);
// Current directory of the current drive, e.g. "C:\LORD" (no trailing backslash
// unless it is the root "C:\").
Str DosCurrentDir();

// ---- Date, time, delay -------------------------------------------------------
struct DosDate { uint16_t Year; uint8_t Month, Day, DayOfWeek; };   // DayOfWeek 0 = Sunday
struct DosTime { uint8_t Hour, Minute, Second, Hundredths; };
DosDate DosGetDate();
DosTime DosGetTime();
// Waits about ms milliseconds (the lock steps need 50 ms, the RIP probe 2 ms steps).
void DosDelay(uint16_t ms);

// ---- Files ------------------------------------------------------------------
// Handles are >= 0; a failed call returns -(DOS error code), e.g. -2 file not found,
// -3 path not found, -5 access denied.
enum DosOpenMode : uint8_t { OpenRead = 0, OpenWrite = 1, OpenReadWrite = 2 };
int16_t DosOpen(const char* name, DosOpenMode mode);
int16_t DosCreate(const char* name);      // create or truncate
int16_t DosCreateNew(const char* name);   // create only when absent, in one step (-80 when it exists)
// Bytes moved, or -(DOS error code). A short write (disk full) returns the count written.
// A write of 0 bytes cuts the file at the current position (INT 21h 40h with CX = 0).
int32_t DosRead(int16_t h, void* buf, uint16_t n);
int32_t DosWrite(int16_t h, const void* buf, uint16_t n);
enum DosSeekFrom : uint8_t { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };
int32_t DosSeek(int16_t h, int32_t offset, DosSeekFrom from);   // new position or -(error)
int16_t DosClose(int16_t h);
// Commits what was written through h to the disk before the program goes on, so
// that a power cut after it cannot lose it (host: fsync; DOS 3.3 and later: INT 21h
// 68h; an older DOS has no such call, and closing the handle is what there is).
// 0, or -(error) when the disk did not take the data.
int16_t DosCommit(int16_t h);
int16_t DosDelete(const char* name);
// A directory made (INT 21h 39h) or removed (3Ah), 0 or -(error). Making one is the
// lock files' step: of several nodes (DOSBox processes and host programs alike, or
// machines sharing the directory over a network file system) that make the same
// name at once, exactly one succeeds. Removal fails while the directory holds entries.
int16_t DosMakeDir(const char* name);
int16_t DosRemoveDir(const char* name);
// Replaces target with source in one step where the platform can (host: rename(2),
// then the directory holding target is committed, so the new name survives a power
// cut). On DOS the target must not exist; returns -(error) otherwise.
int16_t DosRename(const char* from, const char* to);
int16_t DosGetAttributes(const char* name, uint16_t& attr);  // 0 or -(error)
enum : uint16_t { AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04,
                  AttrVolume = 0x08, AttrDirectory = 0x10, AttrArchive = 0x20 };
// Directory search (INT 21h 4Eh): true when an entry matching name with attributes
// within attrMask exists; its name is returned in found (may be null).
bool DosFindFirst(const char* name, uint16_t attrMask, Text<12>* found);
// Whether the drive that holds name (a drive letter in it, else the current drive;
// host: the file system of its directory) has given a critical error in this run:
// a write-protected disk, a read or write fault. Retrying there only costs time.
bool DosDriveFailed(const char* name);

// ---- A start-up error told outside the local screen ------------------------------
// The host's local screen goes away with the program, so there a start-up error is
// also written to stderr once the screen has been given back, with one more line
// naming fileName (a DOS name, as the program used it) and the directory it stands
// in: "looked for" it when detail is null, else the detail found in it (the line of
// a node file that was refused). DOS keeps its screen as the program left it, so the
// DOS program writes nothing more.
void DosStartupNote(const Str& text, const char* fileName, const char* detail);

// ---- Exit chain and run-time errors ----------------------------------------
// Exit steps in the Turbo style: one current step; a new step remembers the one it
// replaces and makes it current again when it runs, so the chain continues.
using ExitStep = void (*)();
ExitStep DosGetExitStep();
void DosSetExitStep(ExitStep step);
// Ends the program: runs the current exit step until none is left, then returns
// to the parent with the exit code. Called from inside an exit step, it sets the
// new code and carries on with the rest of the chain.
[[noreturn]] void DosHalt(int16_t code);
// A run-time error: records code and address (segment:offset), then ends as DosHalt.
[[noreturn]] void DosRunError(int16_t code, uint16_t segment, uint16_t offset);
int16_t DosExitCode();
bool DosHasErrorAddress();
void DosErrorAddress(uint16_t& segment, uint16_t& offset);
void DosClearErrorAddress();
