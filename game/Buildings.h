// What the square and its buildings share: menu keys, typed numbers, the
// speakers' form of address and the old man's number.
#pragma once
#include <stdint.h>
#include "base/Text.h"
#include "game/PlayerRecord.h"

// ---- Output and keys ----------------------------------------------------------
void EmptyLines(int count);
// text followed by the decimal value, on one line.
void WriteLineNumber(const char* text, int32_t value);
// The "hit points:" / "of " pair the clinic, casino and bar show.
void WriteHitPointLines();
// A menu key: read without prompt or echo, a..z taken as A..Z.
uint8_t ReadMenuKey();
// The Y[N] question: only Y or y is yes. The answer is shown as "Y" or "N".
bool ReadYesDefaultNo();
// The [Y] question: only N or n is no.
bool ReadNoDefaultYes();

// ---- Typed numbers ------------------------------------------------------------
// Blanks, then the whole-number rule (sign, decimal or $hex, nothing after, fits
// 32 bits). False, value 0, for anything else, an empty line included.
bool ParseTypedNumber(const Str& line, int32_t& value);
// Reads typed lines until one is a number from 1 to most.
int32_t ReadAmount(const Str& prompt, int32_t most);

// ---- Form of address ------------------------------------------------------------
enum SalutationPlace : uint8_t { SalutChurch, SalutCollege, SalutCharmSchool, SalutCasino };
const char* Salutation(SalutationPlace where);

// ---- Field arithmetic that never wraps ------------------------------------------
void AddGold(int32_t amount);
void AddHitPoints(int32_t amount);
void AddExperience(int32_t amount);
void AddCharm(int32_t amount);
void AddDefense(int32_t amount);
void AddSkill(int offset, int32_t amount);

// ---- The square's menu from D on ------------------------------------------------
// The clinic hands keys it does not know to the square: D opens the casino, E to I
// show a closed shop, anything else just goes back to the square's menu.
void SquareKeyFromD(uint8_t key);
void VisitChurch();
// The priest, Mass and prayer serve once per visit; the arrival starts a new visit.
void ResetChurchVisit();
void VisitCollege();

// ---- The old man's number ---------------------------------------------------------
// Our own generator (xorshift32): small, no multiplication or division by 64-bit values.
void RandomSeed(uint32_t seed);
uint32_t RandomNext();
// Uniform in 1..n (n >= 1), without the bias of a plain modulo.
uint16_t RandomUpTo(uint16_t n);
// Seeds from the time of day and draws 1..1000; the game calls it through
// DrawHiddenNumber so that tests can put a number of their own in its place.
uint16_t DrawFromClock();
extern uint16_t (*DrawHiddenNumber)();
