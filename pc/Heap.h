// The one heap use of the program: the UART driver's receive and transmit rings.
#pragma once
#include <stdint.h>
// No room ends the program with run-time error 203 (heap overflow) at the caller,
// as on DOS; it never returns null.
void* HeapAlloc(uint16_t size);
void HeapFree(void* p);
