// The file layouts as the test tools see them: LORD's player record (its size and
// the fields the module uses, at their byte offsets) and the square's korvelsq.dat.
// lordstub and the unit tests' visit harness read and write records through these
// tables only, and `lordstub layout` prints them for the end-to-end tests and the
// benchmarks, so that no script carries a record size of its own.
//
// It is kept apart from the game's own layout (game/PlayerRecord.h) on purpose and
// must not include it: the tools are the independent oracle. Were both to share one
// table, a wrong offset in the game would be agreed with by every test instead of
// showing up as a changed byte.
#pragma once
#include <cstdint>

namespace PlayerLayout {

constexpr int RecordSize = 236;

enum class Kind { I16, I32, U8 };
struct Field { const char* Name; int Offset; Kind Type; };

inline constexpr Field Fields[] = {
    {"HitPoints", 72, Kind::I16},
    {"MaxHitPoints", 78, Kind::I16},
    {"Gold", 109, Kind::I32},
    {"Defense", 117, Kind::I16},
    {"Charm", 121, Kind::I16},
    {"Experience", 158, Kind::I32},
    {"Sex", 162, Kind::U8},
    {"DeathKnightSkill", 214, Kind::U8},
    {"MysticalSkill", 215, Kind::U8},
    {"ThievingSkill", 216, Kind::U8},
};
constexpr int FieldCount = sizeof Fields / sizeof Fields[0];

constexpr int Width(Kind k) { return k == Kind::I16 ? 2 : k == Kind::I32 ? 4 : 1; }

// A field's value in a record of RecordSize bytes (little-endian, I16/I32 signed).
inline int64_t Get(const uint8_t* record, const Field& f) {
    const uint8_t* p = record + f.Offset;
    switch (f.Type) {
        case Kind::I16: return (int16_t)(p[0] | (p[1] << 8));
        case Kind::I32: return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
        case Kind::U8: return p[0];
    }
    return 0;
}
inline void Put(uint8_t* record, const Field& f, int64_t v) {
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < Width(f.Type); ++i) record[f.Offset + i] = (uint8_t)(u >> (8 * i));
}

}  // namespace PlayerLayout

// korvelsq.dat: one record, the LORD directory as a length byte and 255 characters,
// then one day flag per player record 0 to 149.
// Like every layout here it defines a file format: see docs/ARCHITECTURE.md ("File
// layouts and how one may grow") before changing it.
namespace SquareLayout {
constexpr int RecordSize = 406;
constexpr int LordDirectoryOffset = 0;     // length byte, then the characters
constexpr int LordDirectorySize = 256;
constexpr int VisitedTodayOffset = 256;    // 1 = visited since the last reset
constexpr int Players = 150;
}  // namespace SquareLayout
