// Placeholder bodies until the square lands.
#include "game/Game.h"
#include "doorkit/Door.h"
#include "pc/Dos.h"

void VisitSquare() { WriteLineColored("`2Korvel Square"); uint8_t k; DoorReadKey(k); DosHalt(0); }
void VisitClinic() {}
void ShowClosedShop(uint8_t) {}
void VisitCasino() {}
