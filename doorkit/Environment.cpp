// Placeholder bodies until environment detection lands.
#include "doorkit/Environment.h"
#include "doorkit/DoorState.h"

void EnvironmentInit() { DetectMultitasker(); }
void DetectMultitasker() { DoorState.Multitasker = 5; }
void GiveUpTimeSlice() {}
void ShowMultitasker() {}
bool DetectRip() { return false; }
void HideCursor() {}
void NormalCursor() {}
uint8_t VideoAdapter() { return 3; }
uint16_t CharacterHeight() { return 16; }
