// Multitasker detection, time slicing, the RIP probe and the local cursor.
#pragma once
#include <stdint.h>

// What DetectMultitasker found, kept for the error log and for tests.
struct EnvironmentRecord {
    bool DesqviewFound = false;
    bool WindowsFound = false;      // Windows in enhanced mode
    bool Os2Found = false;
    bool WindowsNtFound = false;
    uint16_t DosMajor = 0;          // INT 21h AX=3000h
    uint16_t DosMinor = 0;
    uint16_t Os2Kind = 0;           // 1 for DOS major 10, 2 for DOS major 20, else 0
    uint16_t TrueDosMajor = 0;      // INT 21h AX=3306h; 0 when not asked
};
extern EnvironmentRecord Environment;

// Multitasker values (DoorState.Multitasker).
enum : uint8_t {
    MultitaskerNone = 0, MultitaskerDesqview = 1, MultitaskerWindows = 2, MultitaskerOs2 = 3,
    MultitaskerWindowsNt = 4, MultitaskerDosNetwork = 5, MultitaskerDos = 6
};

void EnvironmentInit();
void DetectMultitasker();
void GiveUpTimeSlice();
void ShowMultitasker();
bool DetectRip();
void HideCursor();
void NormalCursor();
uint8_t VideoAdapter();
uint16_t CharacterHeight();

// The single queries, each one software interrupt.
bool DesqviewInstalled();
bool WindowsEnhanced();
void DosVersion(uint16_t& major, uint16_t& minor, uint16_t& os2Kind);
uint16_t TrueDosVersion(bool& windowsNt);
void DosIdle();
void ReleaseTimeSlice();
void DesqviewPause();
