// Multitasker detection, time slicing, the RIP probe and the local cursor.
#pragma once
#include <stdint.h>

void EnvironmentInit();
void DetectMultitasker();
void GiveUpTimeSlice();
void ShowMultitasker();
bool DetectRip();
void HideCursor();
void NormalCursor();
uint8_t VideoAdapter();
uint16_t CharacterHeight();
