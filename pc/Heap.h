// The one heap use of the program: the UART driver's receive and transmit rings.
#pragma once
#include <stdint.h>
// Returns null when there is no room.
void* HeapAlloc(uint16_t size);
void HeapFree(void* p);
