// LORD's player record and player.dat, the file of all of them.
#pragma once
#include <stdint.h>
#include "base/Text.h"
#include "base/LittleEndian.h"

// LORD's player.dat layout: a format owned by LORD and read by every node and by LORD
// itself. Never change a size or an offset here; the module only ever writes a whole
// record of this size back over the one it read. The test tools keep their own copy
// (tools/PlayerLayout.h, printed by `lordstub layout`); docs/ARCHITECTURE.md says how
// the module's own layouts may grow.
enum : int { PlayerRecordSize = 236 };

// One record of player.dat, kept as its bytes so that everything the module does
// not use passes through unchanged. The named fields are little-endian.
struct PlayerRecord {
    uint8_t Bytes[PlayerRecordSize];
};
enum PlayerField : int {
    OffHitPoints = 72,        // signed 16-bit
    OffMaxHitPoints = 78,     // signed 16-bit, never changed
    OffGold = 109,            // signed 32-bit, never below 0
    OffDefense = 117,         // signed 16-bit
    OffCharm = 121,           // signed 16-bit
    OffExperience = 158,      // signed 32-bit
    OffSex = 162,             // 5 = a woman
    OffDeathKnightSkill = 214,// 8-bit count, 40 = mastered
    OffMysticalSkill = 215,   // 8-bit count
    OffThievingSkill = 216,   // 8-bit count
};
inline int16_t HitPoints(const PlayerRecord& p) { return GetI16(p.Bytes, OffHitPoints); }
inline int16_t MaxHitPoints(const PlayerRecord& p) { return GetI16(p.Bytes, OffMaxHitPoints); }
inline int32_t Gold(const PlayerRecord& p) { return GetI32(p.Bytes, OffGold); }
inline int16_t Defense(const PlayerRecord& p) { return GetI16(p.Bytes, OffDefense); }
inline int16_t Charm(const PlayerRecord& p) { return GetI16(p.Bytes, OffCharm); }
inline int32_t Experience(const PlayerRecord& p) { return GetI32(p.Bytes, OffExperience); }
inline uint8_t Sex(const PlayerRecord& p) { return p.Bytes[OffSex]; }
inline uint8_t DeathKnightSkill(const PlayerRecord& p) { return p.Bytes[OffDeathKnightSkill]; }
inline uint8_t MysticalSkill(const PlayerRecord& p) { return p.Bytes[OffMysticalSkill]; }
inline uint8_t ThievingSkill(const PlayerRecord& p) { return p.Bytes[OffThievingSkill]; }
inline void SetHitPoints(PlayerRecord& p, int16_t v) { PutI16(p.Bytes, OffHitPoints, v); }
inline void SetGold(PlayerRecord& p, int32_t v) { PutI32(p.Bytes, OffGold, v); }
inline void SetDefense(PlayerRecord& p, int16_t v) { PutI16(p.Bytes, OffDefense, v); }
inline void SetCharm(PlayerRecord& p, int16_t v) { PutI16(p.Bytes, OffCharm, v); }
inline void SetExperience(PlayerRecord& p, int32_t v) { PutI32(p.Bytes, OffExperience, v); }
inline void SetSkill(PlayerRecord& p, int off, uint8_t v) { p.Bytes[off] = v; }

// ---- player.dat --------------------------------------------------------------------
// The visiting player's record (Player, record RecordNumber of player.dat, both in
// game/Game.h), read under the lock. A call whose record cannot be read ends here,
// reported to the sysop.
void LoadPlayer();
// Writes Player back under the lock over the record it was read from, and nowhere
// else; a run that never read it touches nothing of player.dat. The record is
// committed to the disk before this returns. A write that does not reach the disk
// is reported.
void SavePlayer();
// A new run starts with no record read (tests run the game more than once).
void ForgetPlayer();
bool PlayerIsLoaded();
