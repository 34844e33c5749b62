// Little-endian fields inside byte records (LORD's files are written by a 16-bit PC).
#pragma once
#include <stdint.h>

// Reads and writes 8-, 16- and 32-bit values at byte offsets in a record, one byte at a time, low
// byte first, so alignment and the machine's byte order don't matter. The signed forms cast around
// the unsigned ones. Callers must keep the whole field inside the buffer.
inline uint8_t GetU8(const uint8_t* p, int off) { return p[off]; }
inline uint16_t GetU16(const uint8_t* p, int off) { return (uint16_t)(p[off] | (p[off + 1] << 8)); }
inline int16_t GetI16(const uint8_t* p, int off) { return (int16_t)GetU16(p, off); }
inline uint32_t GetU32(const uint8_t* p, int off) {
    // Bytes are widened before shifting because a 16-bit int would lose the upper ones: 78 56 34
    // 12 reads as 0x12345678.
    return (uint32_t)p[off] | ((uint32_t)p[off + 1] << 8) | ((uint32_t)p[off + 2] << 16) | ((uint32_t)p[off + 3] << 24);
}
inline int32_t GetI32(const uint8_t* p, int off) { return (int32_t)GetU32(p, off); }
inline void PutU8(uint8_t* p, int off, uint8_t v) { p[off] = v; }
inline void PutU16(uint8_t* p, int off, uint16_t v) { p[off] = (uint8_t)v; p[off + 1] = (uint8_t)(v >> 8); }
inline void PutI16(uint8_t* p, int off, int16_t v) { PutU16(p, off, (uint16_t)v); }
inline void PutU32(uint8_t* p, int off, uint32_t v) {
    p[off] = (uint8_t)v; p[off + 1] = (uint8_t)(v >> 8); p[off + 2] = (uint8_t)(v >> 16); p[off + 3] = (uint8_t)(v >> 24);
}
inline void PutI32(uint8_t* p, int off, int32_t v) { PutU32(p, off, (uint32_t)v); }
