// The square and its buildings: what they share (menu keys, typed numbers, the
// speakers' form of address, field arithmetic) and each building's way in.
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

// ---- The buildings --------------------------------------------------------------
// Each building's way in, one section per building, in the order of the square's
// menu. A building returns to the square when the player leaves it.

// The square (game/Square.cpp): the arrival and its menu; ends the program when
// the player returns to town.
[[noreturn]] void VisitSquare();
// The square's menu from D on. The clinic hands keys it does not know to the
// square: D opens the casino, E to I show a closed shop, anything else just goes
// back to the square's menu.
void SquareKeyFromD(uint8_t key);

// Saint Able's Basilica (game/Church.cpp). The priest, Mass and prayer serve once
// per visit; the arrival starts a new visit.
void VisitChurch();
void ResetChurchVisit();

// Red Dragon Community College (game/College.cpp).
void VisitCollege();

// Blood & Leeches Medical & Dental Clinic (game/Clinic.cpp).
void VisitClinic();

// Dragons Tooth Casino (game/Casino.cpp), with its bar and the old man's number.
void VisitCasino();
// Our own generator (xorshift32): small, no multiplication or division by 64-bit values.
void RandomSeed(uint32_t seed);
uint32_t RandomNext();
// Uniform in 1..n (n >= 1), without the bias of a plain modulo.
uint16_t RandomUpTo(uint16_t n);
// Seeds from the time of day and draws 1..1000; the game calls it through
// DrawHiddenNumber so that tests can put a number of their own in its place.
uint16_t DrawFromClock();
extern uint16_t (*DrawHiddenNumber)();

// The shops that are closed, keys E to I (game/ClosedShops.cpp): the sign on the
// door, then back to the square. Any other key shows nothing.
void ShowClosedShop(uint8_t key);
